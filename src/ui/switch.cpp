#include "ui/switch.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/a11y.h"
#include "ui/fonts.h"
#include "ui/interact.h"
#include "ui/kit_state.h"
#include "ui/knob.h"
#include "ui/paint.h"

namespace skarnvel::ui {

std::size_t selector_index(float value, std::size_t n) noexcept {
    if (n < 2) return 0;
    const float i = std::round(sanitize(value) * static_cast<float>(n - 1));
    return std::min(static_cast<std::size_t>(i), n - 1);
}

// Inverse of selector_index: option 1 of 3 is 0.5, which maps back to 1. An index past the end
// counts as the last option.
float selector_value(std::size_t i, std::size_t n) noexcept {
    if (n < 2) return 0.0f;
    return static_cast<float>(std::min(i, n - 1)) / static_cast<float>(n - 1);
}

std::vector<Rect> segment_rects(const Rect& rect, std::size_t n, float gap) {
    std::vector<Rect> out;
    if (n == 0) return out;
    out.reserve(n);
    // A width of 100 with n 3 and gap 2 gives (100 - 4) / 3 = 32, so segments start at 0, 34 and
    // 68 and the last ends at 100. If the gaps alone exceed the width, the segments get zero
    // width.
    const float w = std::max((rect.width() - gap * static_cast<float>(n - 1)) / static_cast<float>(n), 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const float x0 = rect.min.x + static_cast<float>(i) * (w + gap);
        out.push_back({{x0, rect.min.y}, {x0 + w, rect.max.y}});
    }
    return out;
}

// Drops capital ASCII vowels after the first byte: 'OUTPUT' becomes 'OTPT'. Lower-case vowels
// stay, and the bytes of multi-byte UTF-8 characters never match.
std::string short_segment_label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        const bool vowel = ch == 'A' || ch == 'E' || ch == 'I' || ch == 'O' || ch == 'U';
        if (i == 0 || !vowel) out += ch;
    }
    return out;
}

namespace {

// Drops the last UTF-8 character.
void drop_last(std::string& s) {
    while (!s.empty()) {
        const auto b = static_cast<unsigned char>(s.back());
        s.pop_back();
        // Continuation bytes have the form 10xxxxxx; any other byte starts the character, so
        // removing it completes the drop.
        if ((b & 0xC0) != 0x80) break;
    }
}

std::size_t characters(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char ch) { return (static_cast<unsigned char>(ch) & 0xC0) != 0x80; }));
}

}  // namespace

// Tries the full name, then the name without vowels, then cuts characters from the end. The cut
// stops at one character, so the result can still be wider than available.
std::string fit_segment_label(std::string_view name, float available, float size) {
    if (measure(proportional_family, size, name) <= available) return std::string(name);
    std::string s = short_segment_label(name);
    while (measure(proportional_family, size, s) > available && characters(s) >= 2) drop_last(s);
    return s;
}

// The result also depends on the current window's ID stack, so a window must be current, and the
// same id in two windows gives different identifiers.
ImGuiID Selector::base_id(std::uint32_t id) {
    ImGui::PushID("grumvex-selector");
    // Dear ImGui hashes the pointer's value; nothing ever reads through it.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const ImGuiID out = ImGui::GetID(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(id)));
    ImGui::PopID();
    return out;
}

ImGuiID Selector::group_id(std::uint32_t id) {
    // The base identifier combined with a number no segment has.
    const int n = -1;
    return ImHashData(&n, sizeof(n), base_id(id));
}

ImGuiID Selector::segment_id(std::uint32_t id, std::size_t i) {
    // The base identifier combined with the number i, as PushID(int) would.
    const int n = static_cast<int>(i);
    return ImHashData(&n, sizeof(n), base_id(id));
}

SelectorResponse Selector::show(const Rect& rect, float scale, const Skin& skin, GestureSink& sink) const {
    SelectorResponse resp;
    const std::size_t n = options.size();
    if (n == 0) return resp;
    const float s = scale;
    const std::vector<Rect> segs = segment_rects(rect, n, 2.0f * s);
    std::size_t selected = selector_index(value, n);

    std::vector<ImGuiID> ids(n);
    for (std::size_t i = 0; i < n; ++i) ids[i] = segment_id(id, i);

    auto commit = [&](std::size_t j) {
        automate(sink, id, selector_value(j, n));
        selected = j;
        resp.chosen = j;
    };

    const bool keys_allowed = !ctrl_or_command_held();
    bool key_done = false;  // one key press per frame for the whole selector
    std::vector<bool> hovered(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        const detail::Claim c = detail::claim(ids[i], segs[i], 0);
        hovered[i] = c.hovered;
        if (c.hovered) resp.hovered = i;
        if (c.menu) sink.context_menu(id, *c.menu);

        bool handled_key = false;
        if (!key_done && keys_allowed && has_focus(ids[i])) {
            std::optional<std::size_t> to;
            if (key_pressed(ImGuiKey_Home)) {
                to = 0;
            } else if (key_pressed(ImGuiKey_End)) {
                to = n - 1;
            } else if (key_pressed(ImGuiKey_RightArrow) || key_pressed(ImGuiKey_DownArrow)) {
                to = std::min(i + 1, n - 1);
            } else if (key_pressed(ImGuiKey_LeftArrow) || key_pressed(ImGuiKey_UpArrow)) {
                to = i == 0 ? 0 : i - 1;
            }
            if (to) {
                handled_key = key_done = true;
                consume_key();
                set_focus(ids[*to]);
                if (*to != selected) commit(*to);
            }
        }
        if (handled_key) continue;

        bool activated = c.pressed;
        if (keys_allowed && has_focus(ids[i]) && detail::activation_key_pressed()) {
            activated = true;
            consume_key();
        }
        for (const auto& r : a11y::requests_for(ids[i])) activated |= r.action == a11y::Action::Activate;
        if (activated && i != selected) commit(i);
    }

    // Text size and labels.
    const float W0 = segs[0].width();
    const float H0 = segs[0].height();
    const float A = std::max(W0 - 2.0f * std::max(3.0f * s, 2.0f), 1.0f);
    float F = std::max(std::min(0.42f * H0, 10.5f * s), 8.0f);
    float M = 0.0f;
    for (std::string_view o : options) M = std::max(M, measure(proportional_family, F, o));
    if (M > A) F = std::clamp(F * A / M, 7.0f, F);

    // Accessibility: one group named by the label, holding a radio button per option named by
    // the option alone, so a reader says the label once on entering and only the option while
    // moving inside.
    const ImGuiID group = group_id(id);
    a11y::tree().add(group, a11y::Role::Group, std::string(label), rect).actions = 0;  // not a stop of its own
    for (std::size_t i = 0; i < n; ++i) {
        std::string text(label);
        text += ": ";
        text.append(options[i]);
        a11y::Node& node = a11y::tree().add(ids[i], a11y::Role::RadioButton, std::move(text), segs[i]);
        node.name = std::string(options[i]);
        node.owner = group;
        node.selected = i == selected;
        node.focused = has_focus(ids[i]);
        node.actions |= a11y::bit(a11y::Action::Activate);
        if (node.focused) resp.focused = i;
    }

    // Drawing (none when the editor draws the selector itself).
    if (widgets_invisible()) return resp;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const bool hc = skin.high_contrast;
    const Color accent = bypassed ? scaled(skin.accent, 0.5f) : skin.accent;
    fill_rect(draw, rect.grown(s), round_px(2.0f * s), rgb(6, 6, 8));
    for (std::size_t i = 0; i < n; ++i) {
        const Rect& r = segs[i];
        const bool sel = i == selected;
        if (hc) {
            fill_rect(draw, r, 0.0f, sel ? skin.ink : rgb(0, 0, 0));
            stroke_inside(draw, r, 0.0f, skin.ink, 1.5f * s);
        } else {
            const float radius = round_px(1.5f * s);
            fill_rect(draw, r, radius, sel ? scaled(accent, 0.45f) : hovered[i] ? rgb(26, 26, 26) : rgb(15, 15, 15));
            stroke_inside(draw, r, radius, sel ? skin.accent : skin.line, s);
            if (sel) {
                const float y = r.max.y - 2.5f * s;
                draw->AddLine({r.min.x + r.width() / 4.0f, y}, {r.max.x - r.width() / 4.0f, y}, im(accent), 1.5f * s);
            }
        }
        const Color text_color =
            hc ? (sel ? rgb(0, 0, 0) : skin.secondary)
               : (bypassed ? scaled(sel ? skin.ink : skin.secondary, 0.5f) : (sel ? skin.ink : skin.secondary));
        centred_text(draw, proportional_family, F, r.center(), text_color, fit_segment_label(options[i], A, F));
        if (has_focus(ids[i])) {
            stroke_outside(draw, r.grown(2.0f * s), round_px(2.0f * s), skin.ink, hc ? 2.0f * s : 1.5f * s);
        }
    }
    return resp;
}

void paint_lamp(ImDrawList* draw, ImVec2 c, float r, float level, const Skin& skin) {
    const bool lit = level >= 0.5f;
    if (skin.high_contrast) {
        disc(draw, c, r, lit ? skin.ink : rgb(0, 0, 0));
        ring(draw, c, r, skin.ink, 2.0f);
        return;
    }
    // Artwork has just two states, switched at level 0.5; the lamp drawn below fades continuously.
    if (ImTextureID image = lit ? skin.lamp_lit() : skin.lamp_unlit()) {
        draw->AddImage(image, {c.x - r, c.y - r}, {c.x + r, c.y + r}, {0, 0}, {1, 1}, im(rgb(255, 255, 255)));
        return;
    }
    // l keeps levels above 1 for the glow and the highlight, while m is limited to 0 to 1 for the
    // colour mix.
    const float l = std::isfinite(level) ? level : 0.0f;
    const float m = std::clamp(l, 0.0f, 1.0f);
    disc(draw, c, 1.18f * r, rgb(8, 8, 10));
    ring(draw, c, 1.18f * r, skin.line, 0.12f * r);
    // Base 30 and target 236 at m 0.5 give 30 + 103 = 133.
    auto mix = [m](float base, std::uint8_t target) {
        return static_cast<std::uint8_t>(
            std::clamp(std::round(base + m * (static_cast<float>(target) - base)), 0.0f, 255.0f));
    };
    // The accent as an opaque colour: its premultiplied channels over its own alpha.
    const ImU32 straight = ::skarnvel::ui::to_imgui(skin.accent);
    const auto ar = static_cast<std::uint8_t>(straight & 0xFF);
    const auto ag = static_cast<std::uint8_t>((straight >> 8) & 0xFF);
    const auto ab = static_cast<std::uint8_t>((straight >> 16) & 0xFF);
    disc(draw, c, r, rgb(mix(30.0f, ar), mix(28.0f, ag), mix(32.0f, ab)));
    if (l > 0.0f) {
        disc(draw, c, 1.9f * r, scaled(skin.accent, l * 0.12f));
        // Four equal channels make premultiplied white with alpha h: level 1 gives 90, and the cap
        // of 255 is reached at a level of about 2.8.
        const auto h = static_cast<std::uint8_t>(std::clamp(std::round(l * 90.0f), 0.0f, 255.0f));
        disc(draw, {c.x - 0.25f * r, c.y - 0.25f * r}, 0.35f * r, Color{h, h, h, h});
    }
}

}  // namespace skarnvel::ui
