// Face geometry: every rectangle of the pedal face, designed on a 1080 x 720 reference canvas
// and scaled uniformly into the window, letterboxed so the face keeps its 3:2 shape.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include <imgui.h>

#include "ui/knob.h"
#include "ui/skin.h"

namespace skarnvel::editor {

inline constexpr float reference_width = 1080.0f;
inline constexpr float reference_height = 720.0f;

// One knob section: its knobs (in control order), panel, title band and optional selector.
struct SectionLayout {
    std::vector<ui::KnobGeometry> knobs;
    ui::Rect panel;
    ui::Rect title_band;
    std::optional<ui::Rect> selector;
    float scale = 1.0f;
};

struct FaceLayout {
    std::array<SectionLayout, 3> sections;
    ui::Rect available;
    ui::Rect face;
    ui::Rect header;
    ui::Rect title_box;
    ImVec2 maker_pos;
    ui::Rect preset_row;
    ui::Rect preset_menu;
    ui::Rect meter_in;
    ui::Rect meter_out;
    ui::Rect contrast_row;
    ui::Rect motion_row;
    ui::Rect side_panel;
    ui::Rect bypass_block;
    ui::Rect lamp;
    ui::Rect footswitch_rect;
    ui::Rect status_strip;
    float scale = 1.0f;
    ImVec2 origin;

    // The layout for a window rectangle. Zero, negative or NaN sizes still give a usable
    // layout: the scale never drops below 0.01.
    [[nodiscard]] static FaceLayout create(const ui::Rect& window);

    // Reference coordinates to screen points.
    [[nodiscard]] ImVec2 point(float x, float y) const noexcept { return {origin.x + scale * x, origin.y + scale * y}; }
    [[nodiscard]] ui::Rect rect(float x0, float y0, float x1, float y1) const noexcept {
        return {point(x0, y0), point(x1, y1)};
    }
};

// s = min(W/1080, H/720) where a NaN quotient yields the other one, floored at 0.01.
[[nodiscard]] float face_scale(float width, float height) noexcept;

}  // namespace skarnvel::editor
