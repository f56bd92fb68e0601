/*
 * Works out where each part of the face goes for a given window. Positions are written as fixed
 * coordinates of a 1080 by 720 face, and one scale serves both axes, so the face keeps its
 * proportions. FaceLayout::create sets the scale and origin before it asks for any rectangle, then
 * fills the header, side column and knob sections.
 */
#include "editor/editor_layout.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstddef>

namespace skarnvel::editor {
namespace {

struct KnobPlace {
    float x;
    float radius;
};

// Rows with fewer than six knobs leave zeroed entries at the end, so loops must stop at count.
struct RowPlace {
    std::array<KnobPlace, 6> knobs;
    std::size_t count;
    float dial_line;
    float label_line;
    float pitch;
};

// Centre, label band and value band of every knob, row by row, in control order.
const RowPlace& row_place(std::size_t section) {
    // The index must be 0 to 2; nothing checks it.
    static const RowPlace rows[3] = {
        {{{{368, 38}, {506, 32}, {642, 32}, {780, 32}}}, 4, 196.0f, 138.5f, 137.0f},
        {{{{110, 32}, {273, 32}, {437, 32}, {601, 32}, {764, 32}}}, 5, 408.0f, 356.5f, 163.6f},
        {{{{96, 30}, {232, 30}, {369, 30}, {505, 30}, {642, 30}, {778, 30}}}, 6, 620.0f, 570.5f, 136.3f},
    };
    return rows[section];
}

ui::Rect centred(const FaceLayout& l, float cx, float cy, float w, float h) {
    return l.rect(cx - w / 2, cy - h / 2, cx + w / 2, cy + h / 2);
}

SectionLayout section(const FaceLayout& l, std::size_t index) {
    // Top and bottom of each panel: all are 204 high with gaps of 8.
    static constexpr float panels[3][2] = {{72, 276}, {284, 488}, {496, 700}};
    SectionLayout out;
    out.scale = l.scale;
    const float top = panels[index][0];
    out.panel = l.rect(18, top, 856, panels[index][1]);
    out.title_band = l.rect(46, top + 11.8f, 828, top + 31.8f);
    // Only the first section has a selector; the others keep the default rectangle.
    if (index == 0) out.selector = l.rect(38, 178, 272, 214);
    const RowPlace& row = row_place(index);
    for (std::size_t i = 0; i < row.count; ++i) {
        const KnobPlace& k = row.knobs[i];
        ui::KnobGeometry g;
        g.label_rect = centred(l, k.x, row.label_line, row.pitch - 6, 17);
        // The dial's square reaches 0.3 radius beyond the knob on each side. For the first knob,
        // radius 38 gives a side of 98.8, and its value band is centred at 196 + 38 + 17 = 251.
        g.dial_rect = centred(l, k.x, row.dial_line, 2.6f * k.radius, 2.6f * k.radius);
        g.value_rect = centred(l, k.x, row.dial_line + k.radius + 17, row.pitch - 6, 17);
        out.knobs.push_back(g);
    }
    return out;
}

}  // namespace

float face_scale(float width, float height) noexcept {
    const float sx = width / reference_width;
    const float sy = height / reference_height;
    float s;
    // std::min gives a different answer depending on which argument is NaN, so each case is
    // handled by itself and the valid axis decides.
    if (std::isnan(sx)) {
        s = sy;
    } else if (std::isnan(sy)) {
        s = sx;
    } else {
        // The smaller quotient makes the face fit both ways: 1.5 and 1.0 give 1.0.
        s = std::min(sx, sy);
    }
    // max() with the NaN last keeps 0.01 when both quotients were NaN.
    return std::isnan(s) ? 0.01f : std::max(s, 0.01f);
}

FaceLayout FaceLayout::create(const ui::Rect& window) {
    FaceLayout l;
    l.available = window;
    l.scale = face_scale(window.width(), window.height());
    const ImVec2 c = window.center();
    // Spare room is split evenly: a face 1080 wide in a window 1620 wide starts 270 from its left
    // edge.
    l.origin = {c.x - reference_width * l.scale / 2, c.y - reference_height * l.scale / 2};
    // A NaN window leaves no meaningful centre; pin the face to the window's corner (or 0, 0).
    if (!std::isfinite(l.origin.x)) l.origin.x = std::isfinite(window.min.x) ? window.min.x : 0.0f;
    if (!std::isfinite(l.origin.y)) l.origin.y = std::isfinite(window.min.y) ? window.min.y : 0.0f;

    l.face = l.rect(0, 0, 1080, 720);
    l.header = l.rect(0, 0, 1080, 58);
    l.title_box = l.rect(350, 14, 730, 52);
    l.maker_pos = l.point(24, 16);
    l.preset_row = l.rect(790, 14, 1056, 46);
    l.preset_menu = l.rect(790, 50, 1056, 498);
    l.meter_in = l.rect(882, 308, 962, 638);
    l.meter_out = l.rect(970, 308, 1050, 638);
    l.contrast_row = l.rect(882, 650, 1050, 670);
    l.motion_row = l.rect(882, 674, 1050, 694);
    l.side_panel = l.rect(870, 72, 1062, 700);
    // This block encloses the lamp, footswitch and status strip below, which act as one click
    // region; keep them inside when moving any.
    l.bypass_block = l.rect(882, 84, 1050, 290);
    l.lamp = l.rect(949, 95, 983, 129);
    l.footswitch_rect = l.rect(920, 154, 1012, 246);
    l.status_strip = l.rect(882, 259, 1050, 285);
    // Sections copy the scale and map through this layout, so both scale and origin must be final
    // by now.
    for (std::size_t i = 0; i < l.sections.size(); ++i) l.sections[i] = section(l, i);
    return l;
}

}  // namespace skarnvel::editor
