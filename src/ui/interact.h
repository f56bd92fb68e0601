// Keyboard focus and generic activatable regions.
//
// Focus model. Dear ImGui 1.86's keyboard navigation moves focus with the arrow keys, which
// the knobs and the selector need for themselves, so the kit keeps its own simple model per
// context instead (leave ImGuiConfigFlags_NavEnableKeyboard off):
//  - every focusable widget registers in the frame; the tab order is the order of registration;
//  - a primary press on a widget focuses it; a primary press on no focusable widget clears focus;
//  - Tab moves focus to the next registered widget (wrapping), Shift+Tab to the previous one; with
//    no focus Tab goes to the first and Shift+Tab to the last. The move is computed at the end of
//    the frame over that frame's order and shows from the next frame on;
//  - Escape clears focus (and counts as consumed only when something had focus);
//  - while a widget has focus, arrow and page keys belong to it; Space and Enter activate it;
//  - an assistive "focus" request focuses its widget.
// Focus persists across frames under the widget's ImGuiID, even while that widget is not shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "ui/a11y.h"
#include "ui/skin.h"

namespace skarnvel::ui {

// The id holding keyboard focus in the current context, 0 for none.
[[nodiscard]] ImGuiID focused_id() noexcept;
[[nodiscard]] bool has_focus(ImGuiID id) noexcept;
void set_focus(ImGuiID id) noexcept;
void clear_focus() noexcept;

// Widgets: registers `id` as a tab stop of this frame.
void register_focusable(ImGuiID id) noexcept;
// Widgets: marks a key press of this frame as used (see key_consumed() in ui/input.h).
void consume_key() noexcept;
// Widgets: whether `key` (ImGuiKey_*) was pressed this frame, auto-repeat counted.
[[nodiscard]] bool key_pressed(ImGuiKey key) noexcept;

// Running widgets invisibly (the editor draws the visible controls itself). Dear ImGui 1.86
// skips every item of a window whose Begin ran with style alpha 0, so a child area of zero
// opacity would lose input, focus and tooltips too. Instead, run the widgets inside an
// InvisibleScope (or with ImGuiStyleVar_Alpha pushed to 0 around the widget calls, inside an
// ordinary window): they handle input, focus, gestures, tooltips and accessibility as usual and
// draw nothing. Tooltips stay visible.
class InvisibleScope {
  public:
    InvisibleScope() noexcept;
    ~InvisibleScope();
    InvisibleScope(const InvisibleScope&) = delete;
    InvisibleScope& operator=(const InvisibleScope&) = delete;
};
// Whether widgets draw nothing right now (inside an InvisibleScope, or style alpha 0).
[[nodiscard]] bool widgets_invisible() noexcept;

// Ends every edit gesture still open in the current context (a knob drag in progress) by
// sending End through `sink`, so a host never keeps a parameter "touched". Call it when an
// editor closes (before destroying its context). A drag whose knob is merely not shown for a
// while ends when the knob is shown again (the release is seen then).
void end_gestures(GestureSink& sink);

// Shows `text` as the hover tooltip of this frame and remembers it (tooltip_text()).
void tooltip(std::string_view text);
// The tooltip text shown in the last frame of the current context, empty when none.
[[nodiscard]] std::string_view tooltip_text() noexcept;

// A window draws a frame only when something on it changed. A widget that changes over time by
// itself (a fade, a light held for a while) asks for the next frame after `seconds` (0: the
// next tick), in every frame it still moves; the soonest request of a frame counts.
void wake_after(double seconds) noexcept;
// After a frame: the soonest request of that frame, none when nothing moves by itself.
[[nodiscard]] std::optional<double> wake_request() noexcept;

// Whether the command modifier is held: Ctrl, or Cmd (Super) with macOS behaviours.
[[nodiscard]] bool command_held() noexcept;
// Whether Ctrl or Cmd (Super) is held: such key presses are not the widgets'.
[[nodiscard]] bool ctrl_or_command_held() noexcept;

// A clickable, focusable region with an accessibility node: preset row, menu rows, view
// toggles, footswitch. It claims `rect` in the current window under `id`, takes focus by click
// and Tab, and is activated by a primary click, by Space or Enter while focused, or by an
// assistive "activate" request. `state` is the checked state for Role::CheckBox and the selected
// state for Role::RadioButton and Role::ListItem. Draws nothing; the caller draws the region and
// its focus ring (Response::focused).
Response activatable(ImGuiID id, const Rect& rect, a11y::Role role, std::string_view text,
                     std::optional<bool> state = std::nullopt);
// Same, with the id made from `str_id` in the current window's id stack (ImGui::GetID).
Response activatable(std::string_view str_id, const Rect& rect, a11y::Role role, std::string_view text,
                     std::optional<bool> state = std::nullopt);

}  // namespace skarnvel::ui
