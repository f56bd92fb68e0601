// Private: the kit's per-context state, kept inside the Dear ImGui context through context
// hooks (so it lives and dies with the context and never in a global).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/a11y.h"

namespace skarnvel::ui::detail {

struct KitState {
    int frame = -1;              // ImGui frame count the per-frame data belongs to
    ImGuiID focused = 0;         // keyboard focus, persistent
    std::vector<ImGuiID> order;  // tab stops of this frame, in registration order
    bool key_used = false;
    bool pointer_claimed = false;  // a focusable widget took a primary press this frame
    std::string tooltip;
    // The soonest a widget of this frame wants the next one without any input, in seconds
    // (see wake_after); negative for none.
    double wake = -1.0;
    int invisible = 0;  // depth of InvisibleScope
    // Knob drags with an open gesture (end_gestures closes them). No sink is kept: the
    // editor's sink may live for one frame only.
    struct OpenDrag {
        ImGuiID widget = 0;
        std::uint32_t id = 0;
        ImGuiStorage* storage = nullptr;
        ImGuiID key = 0;
    };
    std::vector<OpenDrag> drags;
    ImVec2 motion_pending{0.0f, 0.0f};  // raw pointer motion added since the last frame
    bool motion_pending_valid = false;
    ImVec2 motion{0.0f, 0.0f};  // raw motion of this frame
    bool motion_valid = false;
    a11y::Tree tree;
    std::vector<a11y::Request> pending;  // arrive between frames, served next frame
    std::vector<a11y::Request> current;  // served in this frame
};

// The state of the current context, created on first use; per-frame data belongs to the
// frame in progress (or the last one, between frames).
KitState& kit();

}  // namespace skarnvel::ui::detail

namespace skarnvel::ui::detail {

// A widget's claim on a rectangle of the current window for this frame.
struct Claim {
    bool live = false;  // the item was added (not clipped away)
    bool hovered = false;
    bool held = false;           // pointer press in progress on it
    bool pressed = false;        // Dear ImGui's "pressed" for the button flags used
    std::optional<ImVec2> menu;  // a context menu asked for on the item (see Response::menu)
};

// Adds `id` as an item over `rect`, runs Dear ImGui's button behaviour with `flags`, registers
// it as a tab stop, gives it focus on a primary press and notices a context-menu request.
Claim claim(ImGuiID id, const Rect& rect, int flags);

// Bookkeeping of open knob drags (see KitState::drags).
void drag_opened(ImGuiID widget, std::uint32_t id, ImGuiStorage* storage, ImGuiID key);
void drag_closed(ImGuiID widget) noexcept;

// Vertical pointer motion of this frame: the raw motion when the host supplied it, else
// Dear ImGui's pointer delta.
float pointer_dy() noexcept;

// Space, Enter or keypad Enter pressed this frame.
bool activation_key_pressed() noexcept;

// Whether `key` went down this frame, auto-repeat not counted (keys that open something).
bool key_pressed_once(ImGuiKey key) noexcept;

}  // namespace skarnvel::ui::detail
