// The segmented selector for a stepped parameter with a few named options, and the indicator
// lamp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/skin.h"

namespace skarnvel::ui {

// Option index of a normalized value for n options (0 when n < 2; non-finite gives 0).
[[nodiscard]] std::size_t selector_index(float value, std::size_t n) noexcept;
// Normalized value of option i of n (0 when n < 2).
[[nodiscard]] float selector_value(std::size_t i, std::size_t n) noexcept;
// n equal rectangles side by side filling `rect`, `gap` apart.
[[nodiscard]] std::vector<Rect> segment_rects(const Rect& rect, std::size_t n, float gap);
// The text without its upper-case vowels after the first character ('CLASSIC' -> 'CLSSC').
[[nodiscard]] std::string short_segment_label(std::string_view text);
// The label that fits `available` points at font size `size` in the proportional family: the
// whole name, else its short label with characters dropped from the end, down to one.
[[nodiscard]] std::string fit_segment_label(std::string_view name, float available, float size);

struct SelectorResponse {
    // Index newly chosen in this frame (the last one when there were several), or none.
    std::optional<std::size_t> chosen;
    // Segment holding keyboard focus after this frame's input, or none.
    std::optional<std::size_t> focused;
    // Segment under the pointer, or none.
    std::optional<std::size_t> hovered;

    [[nodiscard]] bool has_value() const noexcept { return chosen.has_value(); }
};

struct Selector {
    std::string_view label;                 // name of the choice, for the accessible texts
    std::vector<std::string_view> options;  // borrowed
    std::uint32_t id = 0;
    float value = 0.0f;
    bool bypassed = false;

    // ImGuiID of the selector (pair ("grumvex-selector", id)) and of its segment i, in the
    // current window.
    [[nodiscard]] static ImGuiID base_id(std::uint32_t id);
    [[nodiscard]] static ImGuiID segment_id(std::uint32_t id, std::size_t i);
    // The accessibility group that holds the segments.
    [[nodiscard]] static ImGuiID group_id(std::uint32_t id);

    // Lays out, handles input, describes and draws the selector in the current window.
    SelectorResponse show(const Rect& rect, float scale, const Skin& skin, GestureSink& sink) const;
};

// Draws the lamp on `draw`: image form when the skin has the lamp images, drawn shapes
// otherwise, flat in high contrast. Lit from level 0.5.
void paint_lamp(ImDrawList* draw, ImVec2 centre, float radius, float level, const Skin& skin);

}  // namespace skarnvel::ui
