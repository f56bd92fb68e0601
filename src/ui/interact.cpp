#include <imgui.h>
#include <imgui_internal.h>

#include "ui/input.h"
#include "ui/interact.h"
#include "ui/kit_state.h"

namespace skarnvel::ui {
namespace detail {

Claim claim(ImGuiID id, const Rect& rect, int flags) {
    register_focusable(id);
    // Dear ImGui 1.86 keeps an item's press alive only for ids made through GetID; the kit's ids
    // are often hashed by hand (a selector's segments), and without this a press held over more
    // than one frame, as every real click through a window is, would be dropped before its
    // release.
    ImGui::KeepAliveID(id);
    Claim c;
    const ImRect bb(rect.min, rect.max);
    if (!ImGui::ItemAdd(bb, id)) return c;
    c.live = true;
    c.pressed = ImGui::ButtonBehavior(bb, id, &c.hovered, &c.held, flags);
    ImGuiContext& g = *GImGui;
    if (c.hovered && g.IO.MouseClicked[0]) {
        auto& k = kit();
        k.focused = id;
        k.pointer_claimed = true;
    }
    // A secondary click asks for the context menu, unless a control holds the pointer: a drag
    // in progress keeps its gesture and no menu comes up over it. The button behaviour above
    // reacts to the primary button only, so nothing else changes.
    if (c.hovered && g.IO.MouseClicked[1] && g.ActiveId == 0 && kit().drags.empty()) c.menu = g.IO.MousePos;
    // The keyboard's way to the same menu, shown at the control; a held key opens it once.
    if (has_focus(id) && !ctrl_or_command_held() && !g.IO.KeyAlt &&
        (key_pressed_once(key_menu) || (g.IO.KeyShift && key_pressed_once(key_f10)))) {
        c.menu = rect.center();
        consume_key();
    }
    return c;
}

bool activation_key_pressed() noexcept {
    return key_pressed(ImGuiKey_Space) || key_pressed(ImGuiKey_Enter) || key_pressed(ImGuiKey_KeyPadEnter);
}

}  // namespace detail

Response activatable(ImGuiID id, const Rect& rect, a11y::Role role, std::string_view text, std::optional<bool> state) {
    const detail::Claim c = detail::claim(id, rect, 0);
    Response r;
    r.id = id;
    r.rect = rect;
    r.hovered = c.hovered;
    r.active = c.held;
    r.clicked = c.pressed;
    r.activated = c.pressed;
    r.menu = c.menu;
    if (has_focus(id) && !ctrl_or_command_held() && detail::activation_key_pressed()) {
        r.activated = true;
        consume_key();
    }
    for (const auto& q : a11y::requests_for(id)) {
        if (q.action == a11y::Action::Activate) r.activated = true;
    }
    r.focused = has_focus(id);

    a11y::Node& node = a11y::tree().add(id, role, std::string(text), rect);
    node.actions |= a11y::bit(a11y::Action::Activate);
    node.focused = r.focused;
    if (state) {
        if (role == a11y::Role::CheckBox) {
            node.checked = *state;
        } else {
            node.selected = *state;
        }
    }
    return r;
}

Response activatable(std::string_view str_id, const Rect& rect, a11y::Role role, std::string_view text,
                     std::optional<bool> state) {
    const ImGuiID id = ImGui::GetID(str_id.data(), str_id.data() + str_id.size());
    return activatable(id, rect, role, text, state);
}

}  // namespace skarnvel::ui
