// The control table of the three knob sections and the label fitting of a knob row.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/knob.h"

namespace skarnvel::editor {

struct Control {
    ui::ValueFormat format;
    std::string_view label;        // full label, also the knob's name for tooltips and access
    std::string_view short_label;  // used when the row's labels do not fit
    std::uint32_t id;              // parameter identifier
};

struct Section {
    std::string_view title;
    std::vector<Control> controls;  // in drawing order
};

// The three sections in drawing order.
[[nodiscard]] const std::array<Section, 3>& sections();

// The label of one knob of a row as drawn: text, font size, laid-out width.
struct LabelFit {
    std::string_view text;
    float size;
    float width;
};

// Fits the labels of a row: full labels while they fit at the row's size less one point,
// otherwise the knob with the smallest fitted size switches to its short label first, until
// they fit or no short label is left. Every label of the row ends at one size, at least 10.
[[nodiscard]] std::vector<LabelFit> fit_row(const std::vector<const Control*>& controls,
                                            const std::vector<ui::KnobGeometry>& knobs, float s);

}  // namespace skarnvel::editor
