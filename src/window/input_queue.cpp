#include "window/input_queue.h"

#include <imgui.h>

#include <bitset>

#include "ui/input.h"

namespace skarnvel::window {

void InputQueue::push(const InputEvent& event) {
    // A host that floods motion while frames stall must not grow the queue without bound:
    // consecutive moves collapse into the latest position.
    if (event.kind == InputEvent::Kind::Move && !events_.empty() && events_.back().kind == InputEvent::Kind::Move) {
        events_.back() = event;
        return;
    }
    if (events_.size() >= 1024) events_.pop_front();
    events_.push_back(event);
}

bool InputQueue::apply(ImGuiIO& io, std::vector<InputEvent>* pressed) {
    static_assert(ui::kit_key_count <= 512 && sizeof(io.KeysDown) / sizeof(io.KeysDown[0]) == 512);
    std::bitset<5> buttons_changed;
    std::bitset<ui::kit_key_count> keys_changed;
    // The keys pressed in the last frame go up in this one; pressed again, they go down in the
    // next (a key down in two frames running is a key held).
    for (int k = 0; k < ui::kit_key_count; ++k) {
        if (!pressed_last_.test(static_cast<std::size_t>(k))) continue;
        ui::feed_key(io, static_cast<ImGuiKey>(k), false);
        keys_changed.set(static_cast<std::size_t>(k));
    }
    pressed_last_.reset();
    bool moved = false;
    const auto done = [&](bool more) { return more || pressed_last_.any(); };
    while (!events_.empty()) {
        const InputEvent& e = events_.front();
        // A key pressed in this frame is read with the modifiers it came with: anything after it
        // that changes them (Shift let go right after Shift+Tab) waits for the next frame.
        if (pressed_last_.any() &&
            (e.ctrl != io.KeyCtrl || e.shift != io.KeyShift || e.alt != io.KeyAlt || e.super != io.KeySuper))
            return done(true);
        auto modifiers = [&] {
            io.KeyCtrl = e.ctrl;
            io.KeyShift = e.shift;
            io.KeyAlt = e.alt;
            io.KeySuper = e.super;
        };
        switch (e.kind) {
            case InputEvent::Kind::Move:
                // Pointer motion and button changes go to separate frames, so a widget sees
                // the hover, then the press, then the drag, then the release.
                if (buttons_changed.any()) return done(true);
                moved = true;
                io.MousePos = ImVec2(e.x, e.y);
                modifiers();
                break;
            case InputEvent::Kind::Leave:
                if (buttons_changed.any()) return done(true);
                io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
                break;
            case InputEvent::Kind::Button:
                if (e.index < 0 || e.index >= 5) break;
                if (moved || buttons_changed.test(static_cast<std::size_t>(e.index))) return done(true);
                buttons_changed.set(static_cast<std::size_t>(e.index));
                io.MouseDown[e.index] = e.down;
                modifiers();
                break;
            case InputEvent::Kind::Wheel:
                io.MouseWheelH += e.x;
                io.MouseWheel += e.y;
                modifiers();
                break;
            case InputEvent::Kind::Key:
                if (e.index < 0 || e.index >= ui::kit_key_count) {
                    modifiers();
                    break;
                }
                if (!e.down) {
                    // The press was let go a frame after it went down: its release, if it comes
                    // at all, changes nothing.
                    modifiers();
                    break;
                }
                // One press a frame: a widget takes at most one key a frame, and a key that moves
                // the focus (Tab) must have moved it before the next key is read. A key let go at
                // the start of this frame goes down again only in the next.
                if (pressed_last_.any() || keys_changed.test(static_cast<std::size_t>(e.index))) return done(true);
                keys_changed.set(static_cast<std::size_t>(e.index));
                pressed_last_.set(static_cast<std::size_t>(e.index));
                ui::feed_key(io, static_cast<ImGuiKey>(e.index), true);
                modifiers();
                if (pressed != nullptr) pressed->push_back(e);
                break;
            case InputEvent::Kind::Text:
                if (e.codepoint >= 0x20 && e.codepoint != 0x7F) io.AddInputCharacter(e.codepoint);
                break;
            case InputEvent::Kind::FocusLost:
                if (buttons_changed.any() || keys_changed.any()) return done(true);
                // Buttons held when focus leaves never see their release: drop them all (keys
                // are never held; the modifiers go too).
                ui::release_keys(io);
                for (bool& b : io.MouseDown) b = false;
                break;
        }
        events_.pop_front();
    }
    return done(false);
}

}  // namespace skarnvel::window
