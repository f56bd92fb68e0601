// Pointer and key events from a window system, queued and handed to one Dear ImGui context
// frame by frame. Dear ImGui 1.86 reads input as state (is the button down now?), so a press
// and a release that arrive between two frames would cancel out; the queue lets each button or
// key change at most once per frame, and one key press a frame, and keeps the rest for the
// following frames, so a quick click is still seen as a press frame followed by a release frame.
//
// A key press is one press, never a key held down: it is down for the one frame that applies
// it and up again in the next, whether or not its release ever comes. Hosts hand over presses
// without releases (a keyboard-focus mode that sends synthetic presses only, a grab that takes
// the release, the focus leaving in between), and Dear ImGui repeats a key it sees held across
// frames: one Tab would cycle the focus ring for ever and one arrow drive a knob to its end. A
// key really held repeats by the window system's own auto-repeat, a press each time.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <vector>

struct ImGuiIO;

namespace skarnvel::window {

struct InputEvent {
    enum class Kind : std::uint8_t { Move, Button, Wheel, Key, Text, Leave, FocusLost };
    Kind kind = Kind::Move;
    float x = 0.0f;  // Move: logical points; Wheel: horizontal and vertical steps
    float y = 0.0f;
    int index = 0;  // Button: 0 left, 1 right, 2 middle; Key: an ImGuiKey_ value
    bool down = false;
    std::uint32_t codepoint = 0;  // Text
    // Modifier state at the time of the event (not for Text).
    bool ctrl = false, shift = false, alt = false, super = false;
    // Key: the window system's own description, kept so a key no control used can be passed
    // on to the host as it came.
    // A zero code: the key came from the host (or is one no host should see) and never goes
    // back. The time is the window system's own (X11: the server's milliseconds).
    std::uint32_t native_code = 0;
    std::uint32_t native_state = 0;
    std::uint32_t native_time = 0;
};

class InputQueue {
  public:
    void push(const InputEvent& event);
    // Lets go of the keys the last call pressed, then applies queued events to `io` until one
    // would change a button or key a second time. Key presses applied go to `pressed` (if
    // given). Returns true if events remain for a later frame, or a key pressed now is to be let
    // go in the next one.
    bool apply(ImGuiIO& io, std::vector<InputEvent>* pressed = nullptr);
    [[nodiscard]] bool empty() const noexcept { return events_.empty(); }
    void clear() noexcept { events_.clear(); }

  private:
    std::deque<InputEvent> events_;
    std::bitset<512> pressed_last_;  // by key, as io.KeysDown (512 in Dear ImGui 1.86)
};

}  // namespace skarnvel::window
