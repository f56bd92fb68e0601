// The header band (maker plate, glowing title), the preset row with its menu of factory
// presets, and the two view options.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>

#include "editor/face_parts.h"
#include "editor/header.h"
#include "plugin/factory_presets.h"
#include "ui/interact.h"
#include "ui/knob.h"

namespace skarnvel::editor {
namespace {

constexpr std::string_view title_text = "SKARNVEL";

// The fixed colour is premultiplied, so no channel may exceed its alpha: orange 236, 106, 36 at
// alpha 140 becomes 130, 58, 20.
Color outline_colour(bool hc) { return hc ? ui::hex(0xFFFFFF) : Color{130, 58, 20, 140}; }

}  // namespace

// Without a painter this only measures, which lets the caller centre the title before drawing it.
// The width includes the gap after the last letter.
ImVec2 paint_header(ImDrawList* painter, ImVec2 pos, float size, Color colour) {
    const Font font = family_font(size);
    const float spacing = 0.32f * size;
    if (painter != nullptr) spaced_text(painter, pos, title_text, font, spacing, colour);
    return {spaced_width(title_text, font, spacing), text_height(font)};
}

void paint_header(Frame& f) {
    ImDrawList* p = f.painter;
    const FaceLayout& l = f.layout;
    const float s = f.s;
    const bool hc = f.high_contrast();

    // Text sizes scale with the face but stop at 10 points: at s = 0.5 this would be 5.5 and
    // becomes 10.
    anchored_text(p, l.maker_pos, Anchor::LeftTop, "GRUMVEX AUDIO", family_font(std::max(11.0f * s, 10.0f)),
                  hc ? ui::hex(0xFFFFFF) : ui::at_alpha(ui::rgb(222, 218, 212), 170));

    const float size = 0.62f * l.title_box.height();
    const ImVec2 laid = paint_header(nullptr, {}, size, {});
    const ImVec2 c = l.title_box.center();
    // The measured width ends in an unseen gap of 0.32 size, so centring it alone would leave the
    // letters too far left. Half the gap is added back: at size 50 the gap is 16 and the shift 8.
    const ImVec2 at{c.x + 0.16f * size - laid.x / 2, c.y - laid.y / 2};
    // High contrast draws the title once in plain white, with no glow or shadow, and ignores
    // bypass.
    if (hc) {
        paint_header(p, at, size, ui::hex(0xFFFFFF));
        return;
    }
    if (!f.bypassed) {
        // Faint copies are stacked to imitate a glow: the wider, weaker ring goes down first, then
        // the tighter, stronger one, four copies each. Shadow and letters must follow, or the
        // orange would tint them.
        const std::array<std::pair<float, std::uint8_t>, 2> rings{{{2.5f * s, 30}, {1.5f * s, 52}}};
        for (const auto& [offset, a] : rings) {
            const Color glow = ui::at_alpha(ui::rgb(236, 106, 36), a);
            for (const ImVec2 d : {ImVec2{offset, 0}, ImVec2{-offset, 0}, ImVec2{0, offset}, ImVec2{0, -offset}}) {
                paint_header(p, {at.x + d.x, at.y + d.y}, size, glow);
            }
        }
    }
    paint_header(p, {at.x, at.y + 1.5f * s}, size, black(220));
    paint_header(p, at, size, f.bypassed ? ui::hex(0xA39F9B) : ui::hex(0xF0EAE4));
}

void paint_preset_row(ImDrawList* p, const ui::Rect& rect, std::string_view text, PresetRowFlags flags, float s,
                      const ui::Skin& skin) {
    const bool hc = skin.high_contrast;
    // The frame takes precedence over the highlight fill, so a framed row shows its highlight only
    // through the text colour, and in high contrast not at all.
    if (flags.framed) {
        p->AddRectFilled(rect.min, rect.max, im(black(150)), corner(2.0f * s));
        ui::stroke_inside(p, rect, corner(2.0f * s), outline_colour(hc), s);
    } else if (flags.highlighted) {
        p->AddRectFilled(rect.min, rect.max, im(Color{52, 23, 8, 56}));
    }
    const Color colour = hc ? ui::hex(0xFFFFFF) : flags.highlighted ? ui::hex(0xF0EAE4) : ui::hex(0xCCC7C2);
    const float cy = rect.center().y;
    anchored_text(p, {rect.min.x + 12.0f * s, cy}, Anchor::LeftCenter, text, family_font(std::max(13.0f * s, 10.0f)),
                  colour);
    if (flags.chevron) {
        // The chevron's tip is centred 16 s from the right edge; its arms reach 5 s to either side
        // and the whole mark is 5 s tall.
        const float m = rect.max.x - 16.0f * s;
        const std::array<ImVec2, 3> points{ImVec2{m - 5.0f * s, cy - 2.5f * s}, ImVec2{m, cy + 2.5f * s},
                                           ImVec2{m + 5.0f * s, cy - 2.5f * s}};
        p->AddPolyline(points.data(), 3, im(colour), 0, 1.5f * s);
    }
}

void load_preset(ui::GestureSink& sink, const plugin::FactoryPreset& preset) {
    // No chosen preset is stored anywhere: preset_selector works the name out from the parameter
    // values in each frame, so these gestures are the whole effect of a load.
    for (const plugin::PresetTarget& t : plugin::targets(preset)) {
        ui::automate(sink, t.id, static_cast<float>(t.normalized));
    }
}

namespace {

// Draws the open menu; true when one of its rows holds the keyboard focus.
bool preset_menu(Frame& f, std::string_view active, ImGuiID selector) {
    const ui::Rect& area = f.layout.preset_menu;
    const float s = f.s;
    ImGui::SetNextWindowPos(area.min);
    ImGui::SetNextWindowSize({area.width(), area.height()});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1.0f, 1.0f});
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                       ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoNav;
    ImGui::Begin("preset-menu", nullptr, flags);
    ImGui::PopStyleVar(4);
    // Above the face even when the face's window took focus last.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    ImDrawList* p = ImGui::GetWindowDrawList();

    p->AddRectFilled(area.min, area.max, im(ui::hex(0x07090B)));
    ui::stroke_inside(p, area, 0.0f, outline_colour(f.high_contrast()), s);

    const float h = area.height() / static_cast<float>(plugin::factory_preset_count);
    const plugin::FactoryPreset* chosen = nullptr;
    bool focus_inside = false;
    for (std::size_t j = 0; j < plugin::factory_presets.size(); ++j) {
        const plugin::FactoryPreset& preset = plugin::factory_presets[j];
        const ui::Rect row{{area.min.x, area.min.y + static_cast<float>(j) * h},
                           {area.max.x, area.min.y + static_cast<float>(j + 1) * h}};
        const bool is_active = preset.name == active;
        const ui::Response r = ui::activatable(preset.name, row, ui::a11y::Role::ListItem, preset.name, is_active);
        // The rows belong to the preset selector: readers find them in its list.
        if (ui::a11y::Node* node = ui::a11y::tree().edit(r.id)) node->owner = selector;
        paint_preset_row(p, row, preset.name, {false, is_active || r.hovered, false}, s, f.skin);
        if (r.focused) focus_rect(p, row, s, f.skin);
        focus_inside = focus_inside || r.focused;
        if (r.activated && chosen == nullptr) chosen = &preset;
    }
    ImGui::End();
    if (chosen != nullptr) {
        load_preset(f.sink, *chosen);
        f.face.preset_menu_open = false;
    }
    return focus_inside;
}

}  // namespace

void preset_selector(Frame& f) {
    const std::string_view name = plugin::active_name([&](std::uint32_t id) { return f.context.normalized(id); });
    const ui::Rect& row = f.layout.preset_row;
    const std::string text = std::string("Preset, ").append(name);
    const ui::Response r = ui::activatable("preset-selector", row, ui::a11y::Role::ComboBox, text);
    // A combo box's name is its label and its value the preset it shows.
    if (ui::a11y::Node* node = ui::a11y::tree().edit(r.id)) {
        node->name = "Preset";
        node->value_text = std::string(name);
    }
    const bool was_open = f.face.preset_menu_open;
    if (r.activated) f.face.preset_menu_open = !f.face.preset_menu_open;
    // Expanded while its rows are in the frame: a menu closed in this frame still drew them, and
    // collapses with their going in the next, where the focus is back on the selector.
    if (ui::a11y::Node* node = ui::a11y::tree().edit(r.id)) node->expanded = f.face.preset_menu_open;
    paint_preset_row(f.painter, row, name, {true, was_open || r.hovered, true}, f.s, f.skin);
    if (r.focused) focus_rect(f.painter, row, f.s, f.skin);
    if (!f.face.preset_menu_open) return;

    // A menu closed from the keyboard (or a row chosen) with the focus on one of its rows gives
    // the focus back to the selector, so the keyboard and readers go on from there: the rows
    // are gone from the next frame on, and the focus would go with them.
    const bool focus_inside = preset_menu(f, name, r.id);
    if (!f.face.preset_menu_open) {
        if (focus_inside) ui::set_focus(r.id);
        return;
    }
    // Closing rules: a press anywhere but on the row or in the menu, or Escape. Escape closes the
    // menu only: the focus stays in the editor.
    const ImGuiIO& io = ImGui::GetIO();
    bool pressed = false;
    for (int b = 0; b < IM_ARRAYSIZE(io.MouseClicked); ++b) pressed = pressed || io.MouseClicked[b];
    const ImVec2 mouse = io.MousePos;
    const bool inside = ImGui::IsMousePosValid(&mouse) && (row.contains(mouse) || f.layout.preset_menu.contains(mouse));
    if (ui::key_pressed(ImGuiKey_Escape)) {
        ui::consume_key();
        f.face.preset_menu_open = false;
        if (focus_inside) ui::set_focus(r.id);
    } else if (pressed && !inside) {
        f.face.preset_menu_open = false;
    }
}

std::string view_toggle_text(std::string_view label, bool checked) {
    return std::string(label).append(checked ? "  ON" : "  OFF");
}

bool view_toggle(const ui::Rect& rect, float s, const ui::Skin& skin, std::string_view label, bool checked) {
    // The id scope keeps these labels apart from equal ids elsewhere in the window.
    ImGui::PushID("skarnvel-view");
    const ui::Response r = ui::activatable(label, rect, ui::a11y::Role::CheckBox, label, checked);
    ImGui::PopID();
    ImDrawList* p = ImGui::GetWindowDrawList();

    // The box grows with the face above scale 1 but never shrinks below 11 points.
    const float b = std::max(11.0f * s, 11.0f);
    const float cy = rect.center().y;
    const ui::Rect box{{rect.min.x + 2.0f, cy - b / 2}, {rect.min.x + 2.0f + b, cy + b / 2}};
    p->AddRectFilled(box.min, box.max, im(black()), corner(1.5f * s));
    ui::stroke_inside(p, box, corner(1.5f * s), r.hovered ? skin.ink : skin.secondary, 1.0f);
    if (checked) {
        // Negative growth shrinks the mark by 2.5 s on each side: at s = 1 an 11 point box holds a
        // 6 point mark.
        const ui::Rect mark = box.grown(-2.5f * s);
        p->AddRectFilled(mark.min, mark.max, im(skin.accent), 1.0f);
    }
    const std::string text = view_toggle_text(label, checked);
    anchored_text(p, {box.max.x + 7.0f * s, cy}, Anchor::LeftCenter, text, proportional_font(std::max(9.5f * s, 10.0f)),
                  checked ? skin.ink : skin.secondary);
    if (r.focused) focus_rect(p, rect, s, skin);
    // Reports the activation, not the new state. The caller flips its flag, and this frame still
    // shows the old value.
    return r.activated;
}

// The flags live on Face because Frame and its Skin are rebuilt in each draw; make_skin copies
// them from there.
void view_options(Frame& f) {
    // Both take effect from the next frame: this frame's Skin is already built.
    if (view_toggle(f.layout.contrast_row, f.s, f.skin, "HIGH CONTRAST", f.face.high_contrast)) {
        f.face.high_contrast = !f.face.high_contrast;
    }
    if (view_toggle(f.layout.motion_row, f.s, f.skin, "REDUCED MOTION", f.face.reduced_motion)) {
        f.face.reduced_motion = !f.face.reduced_motion;
    }
}

}  // namespace skarnvel::editor
