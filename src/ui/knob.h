// The skin knob: the kit's rotary control for one continuous parameter, and the value
// functions (sanitize, angles, arcs, value texts) the editor shares for its own drawing.
//
// One call per frame (SkinKnob::show_at) claims the dial, turns pointer drag, double-click or
// Ctrl-click reset, wheel, keys and assistive requests into a new normalized value, reports
// every change as a Begin/Set/End gesture, attaches the tooltip, adds a slider node to the
// accessibility tree and draws the knob into the current window's draw list. The knob holds
// no value: the caller passes it every frame and learns of edits through the sink.
//
// Input details the caller should know:
//  - drags use the pointer delta, or the raw motion fed with add_pointer_motion (ui/input.h);
//  - a used wheel delta is set to 0 so later widgets ignore it, but Dear ImGui 1.86 scrolls
//    windows in NewFrame, before any widget runs: give areas that hold knobs
//    ImGuiWindowFlags_NoScrollWithMouse;
//  - a reset (double-click, Ctrl-click, Ctrl+Space/Enter, assistive activation with Ctrl) that
//    lands during a drag ends the drag first, so gestures never nest;
//  - keys and focus follow the kit's own focus model (ui/interact.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ui/skin.h"

namespace skarnvel::ui {

// Non-finite values (NaN, +inf, -inf) become 0; anything else is clamped to [0, 1].
[[nodiscard]] float sanitize(float v) noexcept;
// sanitize(v), snapped to `steps` positions when stepped and steps >= 2.
[[nodiscard]] float quantize(float v, bool stepped, std::uint32_t steps) noexcept;
// Pointer angle in radians, 0 at 12 o'clock, clockwise: -3pi/4 at 0 to +3pi/4 at 1.
[[nodiscard]] float value_angle(float v) noexcept;
// Start and end value of the value arc.
[[nodiscard]] std::pair<float, float> arc_span(float v, bool bipolar) noexcept;
// Whether a value arc from a to b is drawn: only when it spans more than half a thousandth, so
// a knob at its start (or a bipolar knob at its centre) shows no sliver of value.
[[nodiscard]] bool arc_shown(float a, float b) noexcept;
// The point at angle a, radius r around c (y grows downward).
[[nodiscard]] ImVec2 angle_point(ImVec2 c, float a, float r) noexcept;
// One frame of vertical drag: 220 points for the full range (1320 with fine), times the scale
// (at least 0.01); moving up (negative dy) raises the value.
[[nodiscard]] float drag_value(float value, float dy, bool fine, float scale) noexcept;
// The value a navigation key (ImGuiKey_*) leads to: arrows one step, Page keys ten, Home 0,
// End 1, quantized; none for any other key.
[[nodiscard]] std::optional<float> key_target(float value, ImGuiKey key, bool fine, bool stepped,
                                              std::uint32_t steps) noexcept;
// Fixed-point text of x with `decimals` decimals, correctly rounded (ties to even), "." point.
[[nodiscard]] std::string fixed(double x, int decimals);
// |x| with `decimals` decimals, signed with "+" or "-" unless it rounds to zero; then a space
// and the unit when the unit is not empty. ('+40 %', '-3.5 dB', '0.0 dB')
[[nodiscard]] std::string signed_text(double x, int decimals, std::string_view unit);
// True for labels drawn in the monospace family: an ASCII digit, or a "Q" not followed by a
// letter ('EQ', 'Q', '1K'; not 'QUALITY'). UTF-8 text.
[[nodiscard]] bool technical_label(std::string_view text) noexcept;

// How a value is written as text.
struct ValueFormat {
    struct Percent {};
    struct BipolarPercent {};
    struct Linear {
        std::uint8_t decimals = 0;
        float min = 0.0f;
        float max = 1.0f;
        std::string unit;
    };
    struct Logarithmic {
        float min = 20.0f;
        float max = 20000.0f;
        std::string unit;
    };
    struct Choices {
        std::vector<std::string> labels;
    };
    struct Custom {
        // Receives the format record and the raw (not sanitized) value.
        std::function<std::string(const ValueFormat&, float)> function;
    };
    // Tags 0 to 5 in this order.
    using Variant = std::variant<Percent, BipolarPercent, Linear, Logarithmic, Choices, Custom>;
    Variant variant = Percent{};

    [[nodiscard]] std::uint8_t tag() const noexcept { return static_cast<std::uint8_t>(variant.index()); }
    [[nodiscard]] std::string format(float value) const;

    [[nodiscard]] static ValueFormat percent() { return {Percent{}}; }
    [[nodiscard]] static ValueFormat bipolar_percent() { return {BipolarPercent{}}; }
    [[nodiscard]] static ValueFormat linear(std::uint8_t decimals, float min, float max, std::string unit) {
        return {Linear{decimals, min, max, std::move(unit)}};
    }
    [[nodiscard]] static ValueFormat logarithmic(float min, float max, std::string unit) {
        return {Logarithmic{min, max, std::move(unit)}};
    }
    [[nodiscard]] static ValueFormat choices(std::vector<std::string> labels) { return {Choices{std::move(labels)}}; }
    [[nodiscard]] static ValueFormat custom(std::function<std::string(const ValueFormat&, float)> f) {
        return {Custom{std::move(f)}};
    }
};

// Three rectangles in screen points: the label band, the interactive dial square, the value band.
struct KnobGeometry {
    Rect label_rect;
    Rect dial_rect;
    Rect value_rect;
};

// The reset's modifier is named as the keyboard names it: Cmd only where there is a Command
// key (macOS builds); Windows and Linux keyboards have Ctrl, which is what resets there.
#if defined(__APPLE__)
inline constexpr std::string_view knob_tooltip_hint =
    ". Drag up/down (Shift = fine), scroll, or arrow keys. Double-click or Cmd-click resets.";
#else
inline constexpr std::string_view knob_tooltip_hint =
    ". Drag up/down (Shift = fine), scroll, or arrow keys. Double-click or Ctrl-click resets.";
#endif

// Sends one complete gesture for a programmatic edit: Begin, Set(value), End.
void automate(GestureSink& sink, std::uint32_t id, float value);

struct SkinKnob {
    bool stepped = false;
    std::uint32_t steps = 0;
    ValueFormat format;
    std::string_view name;   // borrowed
    std::string_view group;  // borrowed; may be empty
    std::optional<std::string_view> label;
    std::uint32_t id = 0;
    float value = 0.0f;
    float default_value = 0.0f;
    float min_font = 0.0f;
    float tracking = 0.0f;
    float art_brightness = 1.0f;
    bool bipolar = false;
    bool bypassed = false;
    std::uint8_t size_class = 2;

    // The widget's ImGuiID in the current window: the pair ("grumvex-skin-knob", id).
    [[nodiscard]] static ImGuiID widget_id(std::uint32_t id);

    // Runs the knob for this frame in the current window (see the header comment).
    Response show_at(const KnobGeometry& geometry, float scale, const Skin& skin, GestureSink& sink) const;

    // 'GROUP NAME, <value>[, bypassed]' (just 'NAME, <value>' without a group).
    [[nodiscard]] std::string accessible_label(float v) const;
    // The label without the value or the bypassed state: 'GROUP NAME', which stays while either
    // moves (bridges present the state apart, from the node's `status`).
    [[nodiscard]] std::string accessible_name() const;
    // 'NAME: <value>. Drag up/down ...'
    [[nodiscard]] std::string tooltip(float v) const;
    // Step of wheel, keys and assistive requests: 1/(steps-1) when snapping, else 0.01 (0.001 fine).
    [[nodiscard]] float step(bool fine) const noexcept;
    // The knob's own drawing for value v into `draw` (show_at calls it).
    void paint(ImDrawList* draw, const KnobGeometry& geometry, float scale, const Skin& skin, float v, bool hovered,
               bool focused) const;
};

}  // namespace skarnvel::ui
