// When the editor window draws. A frame costs the host's GUI thread (and, with software OpenGL,
// several cores) far more than the sound the plug-in makes, so the window draws only when
// something it shows changed, and never while it cannot be seen. Every source of change reports
// through changed(); the window asks due() on each tick of the host's run loop and draws only
// when it says so. Exposures the window system or host asks for are drawn by the window at
// once, whatever this says (they are reported too, for a window that cannot be seen yet).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace skarnvel::window {

// What changed. The face's own state (its view options, the preset menu opening, closing or
// scrolling, a control's hover or focus) changes only through input or a screen reader's
// action, and the frames after it settle (FramePolicy::drawn).
enum class Change : std::uint8_t {
    input,      // pointer, wheel, keys, focus
    parameter,  // a value from the host, automation or a preset load
    meter,      // a meter bar moved by a pixel or more, or a level began or stopped clipping
    resize,     // the window's size
    scale,      // pixels per point
    access,     // a screen reader's action
    expose,     // the window system or host asks for the picture again
};

class FramePolicy {
  public:
    using Clock = std::chrono::steady_clock;

    // [main-thread] Something the window shows changed: the next tick at which the window can
    // be seen draws.
    void changed(Change what) noexcept;

    // [main-thread] Whether the window can be seen: the host shows it (show/hide), the window
    // system has it mapped and not fully covered, and all its ancestors are mapped. Becoming
    // visible again asks for a frame at once.
    void set_shown(bool shown) noexcept { see(shown_, shown); }
    void set_mapped(bool mapped) noexcept { see(mapped_, mapped); }
    void set_viewable(bool viewable) noexcept { see(viewable_, viewable); }
    [[nodiscard]] bool seen() const noexcept { return shown_ && mapped_ && viewable_; }
    [[nodiscard]] bool viewable() const noexcept { return viewable_; }

    // [main-thread] Whether a tick at `now` draws a frame.
    [[nodiscard]] bool due(Clock::time_point now) const noexcept;

    // [main-thread] After each frame, drawn at `now`: whether it drew anything else than the
    // frame before it (what it shows may still be settling: one more frame follows), whether a
    // button or key is held (frames go on while it is), and when the face asked for the next
    // frame (ui::wake_after).
    void drawn(Clock::time_point now, bool changed, bool held, std::optional<double> wake) noexcept;

    // Whether the face was at rest since the last frame: nothing it eases by the frame was
    // moving (FaceRenderer::rested).
    [[nodiscard]] bool rested() const noexcept { return !easing_; }

    // The changes waiting for a frame, one bit per Change (for tests and diagnostics).
    [[nodiscard]] unsigned waiting() const noexcept { return waiting_; }

  private:
    void see(bool& flag, bool value) noexcept;

    unsigned waiting_ = 0;
    bool shown_ = false;
    bool mapped_ = true;  // until the window system says otherwise
    bool viewable_ = true;
    bool settling_ = false;
    bool held_ = false;
    bool easing_ = false;
    std::optional<Clock::time_point> wake_at_;
};

}  // namespace skarnvel::window
