// Drawing helpers of the kit's widgets and of the editor's face: one set, one argument order
// (draw list, geometry, rounding, colour, width). Colours are the kit's premultiplied Color.
#pragma once

#include <imgui.h>

#include <cmath>
#include <string_view>

#include "ui/color.h"
#include "ui/skin.h"

namespace skarnvel::ui {

// The draw colour of a premultiplied colour, faded by the style's alpha like Dear ImGui's own
// widgets, so a widget inside an area of zero opacity draws nothing. At full opacity (and
// without a current context) it is to_imgui(c) unchanged.
[[nodiscard]] inline ImU32 im(Color c) {
    return ImGui::GetCurrentContext() != nullptr ? ImGui::GetColorU32(to_imgui(c)) : to_imgui(c);
}

// Rounding half away from zero of a pixel constant.
[[nodiscard]] inline float round_px(float x) noexcept { return std::round(x); }

// Open polyline through `count` values a .. b placed by value_angle at radius r around c.
void arc(ImDrawList* draw, ImVec2 c, float r, float a, float b, int count, Color color, float width);
// A rounded rectangle outline of width w drawn entirely inside `rect` (rounding of the outer edge).
void stroke_inside(ImDrawList* draw, const Rect& rect, float rounding, Color color, float w);
// A rounded rectangle outline of width w drawn entirely outside `rect`.
void stroke_outside(ImDrawList* draw, const Rect& rect, float rounding, Color color, float w);
void fill_rect(ImDrawList* draw, const Rect& rect, float rounding, Color color);
// The rectangle as two triangles whose colour runs from `top` (upper corners) to `bottom`.
void fill_gradient(ImDrawList* draw, const Rect& rect, Color top, Color bottom);
void disc(ImDrawList* draw, ImVec2 c, float r, Color color);
void ring(ImDrawList* draw, ImVec2 c, float r, Color color, float w);

// Text of `family` at `size` points, centred on `centre`; `tracking` adds that many points
// after each character (the block is centred without the trailing spacing).
void centred_text(ImDrawList* draw, std::string_view family, float size, ImVec2 centre, Color color,
                  std::string_view text, float tracking = 0.0f);
// Width of `text` in points, with the same fallbacks as centred_text.
[[nodiscard]] float measure(std::string_view family, float size, std::string_view text);

}  // namespace skarnvel::ui
