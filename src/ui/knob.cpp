/*
 * Turns a normalised value from 0 to 1 into knob angles, display text and edits, and runs the knob
 * widget on top of these. SkinKnob::show_at claims the dial, then handles either a reset or, in
 * this order, drag, wheel, keys and assistive requests. Each change goes to the sink as a begin,
 * set, end gesture; the knob's own value is not written, so the caller has to apply what the sink
 * receives. A drag keeps its unrounded position in the window's state storage between frames, with
 * NaN for no drag. Accessibility node, tooltip and painting come last, so they show the edited
 * value.
 */
#include "ui/knob.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "ui/a11y.h"
#include "ui/fonts.h"
#include "ui/interact.h"
#include "ui/kit_state.h"
#include "ui/paint.h"

namespace skarnvel::ui {

// The finite test comes first because clamp lets NaN through. Infinity also becomes 0, not 1.
float sanitize(float v) noexcept {
    if (!std::isfinite(v)) return 0.0f;
    return std::clamp(v, 0.0f, 1.0f);
}

// The count includes both ends, so there are steps - 1 intervals. With 5 steps, 0.6 becomes 2.4,
// rounds to 2 and gives 0.5. Fewer than 2 steps means no grid, which also avoids dividing by zero.
float quantize(float v, bool stepped, std::uint32_t steps) noexcept {
    const float t = sanitize(v);
    if (!stepped || steps < 2) return t;
    const float n = static_cast<float>(steps - 1);
    return std::round(t * n) / n;
}

// Maps the range to a sweep of 270 degrees centred on straight up: 0 gives -135 degrees, 0.5 gives
// 0 and 1 gives +135, all in radians.
float value_angle(float v) noexcept { return sanitize(v) * 4.712389f - 2.3561945f; }

// A bipolar arc grows from the middle: 0.3 gives 0.3 to 0.5, and 0.8 gives 0.5 to 0.8. The smaller
// end comes first, as arc_shown expects.
std::pair<float, float> arc_span(float v, bool bipolar) noexcept {
    const float t = sanitize(v);
    if (bipolar) return {std::min(t, 0.5f), std::max(t, 0.5f)};
    return {0.0f, t};
}

// Hides arcs that are empty or nearly so, such as a bipolar knob at its centre. The limit is about
// 0.14 degrees of the sweep.
bool arc_shown(float a, float b) noexcept { return b - a > 0.0005f; }

// Angle 0 points up and angles grow clockwise, because screen y runs downward. Around (10, 10)
// with radius 5, angle 0 gives (10, 5).
ImVec2 angle_point(ImVec2 c, float a, float r) noexcept { return {c.x + r * std::sin(a), c.y - r * std::cos(a)}; }

float drag_value(float value, float dy, bool fine, float scale) noexcept {
    // A scale of 0, below 0 or NaN would divide by nothing: 0.01 is the floor.
    const float s = scale > 0.01f ? scale : 0.01f;
    const float motion = std::isfinite(dy) ? dy : 0.0f;
    return sanitize(value - motion / ((fine ? 1320.0f : 220.0f) * s));
}

namespace {

// A stepped knob moves by one grid interval and ignores fine, since less would round back to the
// same position.
float step_of(bool fine, bool stepped, std::uint32_t steps) noexcept {
    if (stepped && steps >= 2) return 1.0f / static_cast<float>(steps - 1);
    return fine ? 0.001f : 0.01f;
}

// Exact comparison without a tolerance: it decides whether an edit is sent, so even the smallest
// change gets through.
bool same_bits(float a, float b) noexcept { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

void edit(GestureSink& sink, std::uint32_t id, float value) { automate(sink, id, value); }

}  // namespace

// Returns nothing for keys that do not move a knob. The final quantize also clamps, so a page key
// near an end stops there: with 5 steps a page is 2.5, which reaches the end from anywhere. On a
// continuous knob PageUp takes 0.5 to 0.6, or to 0.51 when fine.
std::optional<float> key_target(float value, ImGuiKey key, bool fine, bool stepped, std::uint32_t steps) noexcept {
    const float v = sanitize(value);
    const float step = step_of(fine, stepped, steps);
    float t;
    switch (key) {
        case ImGuiKey_UpArrow:
        case ImGuiKey_RightArrow:
            t = v + step;
            break;
        case ImGuiKey_DownArrow:
        case ImGuiKey_LeftArrow:
            t = v - step;
            break;
        case ImGuiKey_PageUp:
            t = v + 10.0f * step;
            break;
        case ImGuiKey_PageDown:
            t = v - 10.0f * step;
            break;
        case ImGuiKey_Home:
            t = 0.0f;
            break;
        case ImGuiKey_End:
            t = 1.0f;
            break;
        default:
            return std::nullopt;
    }
    return quantize(t, stepped, steps);
}

std::string fixed(double x, int decimals) {
    // Texts are for display: a value that is not a number is shown as 0.
    if (!std::isfinite(x)) x = 0.0;
    // The limit keeps the text inside the buffer: a sign, 309 digits for the largest double, the
    // point and 17 decimals make 328 characters.
    decimals = std::clamp(decimals, 0, 17);
    std::array<char, 400> buf{};
    // to_chars with a precision rounds the exact binary value correctly (ties to even) and
    // never uses the locale: '.' is the decimal point and there is no grouping.
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), x, std::chars_format::fixed, decimals);
    if (res.ec != std::errc{}) return "0";
    return std::string(buf.data(), res.ptr);
}

std::string signed_text(double x, int decimals, std::string_view unit) {
    if (!std::isfinite(x)) x = 0.0;
    std::string mag = fixed(std::fabs(x), decimals);
    std::string out;
    out.reserve(mag.size() + unit.size() + 2);
    // The sign depends on the rounded digits, so a value that displays as zero gets none: -0.4
    // with no decimals is "0", while -3.2 with one decimal is "-3.2".
    if (mag.find_first_not_of("0.") != std::string::npos) out.push_back(x > 0.0 ? '+' : '-');
    out.append(mag);
    if (!unit.empty()) {
        out += ' ';
        out += unit;
    }
    return out;
}

namespace {

// Decodes one UTF-8 code point at text[i], advancing i; malformed bytes give U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& i) noexcept {
    const auto b0 = static_cast<unsigned char>(text[i]);
    // The high bits of the lead byte give the length; 0 marks a byte that cannot start a
    // character. The caller must pass an index inside the text.
    int len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + static_cast<std::size_t>(len) > text.size()) {
        ++i;
        return 0xFFFD;
    }
    // The mask keeps the payload bits of the lead byte, five for a length of 2, four for 3 and
    // three for 4. Bytes C3 A9 give 3, then 3 * 64 + 0x29 = 0xE9.
    char32_t cp = len == 1 ? b0 : (b0 & (0xFF >> (len + 1)));
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            // Only the lead byte is skipped, so the byte that broke the sequence is decoded next
            // in its own right and a digit there is not lost.
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    i += static_cast<std::size_t>(len);
    return cp;
}

// Alphabetic in the Unicode sense, to the precision labels need: ASCII and Latin-1 exactly;
// above that, everything except the main blocks of punctuation, symbols, marks, private use
// and emoji.
bool alphabetic(char32_t cp) noexcept {
    if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
    if (cp < 0xAA) return false;
    if (cp <= 0xFF) return cp == 0xAA || cp == 0xB5 || cp == 0xBA || (cp >= 0xC0 && cp != 0xD7 && cp != 0xF7);
    struct Range {
        char32_t lo, hi;
    };
    // U+FFFD falls in one of these ranges, so a malformed byte after a Q counts as not alphabetic.
    static constexpr Range not_alpha[] = {
        {0x02C2, 0x02C5}, {0x02D2, 0x02DF}, {0x0300, 0x036F}, {0x2000, 0x206F},   {0x2070, 0x2070},    {0x20A0, 0x20FF},
        {0x2190, 0x2BFF}, {0x3000, 0x3004}, {0x3008, 0x3020}, {0xD800, 0xF8FF},   {0xFE00, 0xFE6F},    {0xFF00, 0xFF20},
        {0xFF3B, 0xFF40}, {0xFF5B, 0xFF65}, {0xFFF0, 0xFFFF}, {0x1F000, 0x1FBFF}, {0xE0000, 0x10FFFF},
    };
    for (const Range& r : not_alpha)
        if (cp >= r.lo && cp <= r.hi) return false;
    return true;
}

}  // namespace

// True for text with an ASCII digit or a capital Q that no letter follows: "Q" and "Low Q" match,
// "Quality" does not. What stands before the Q is not looked at.
bool technical_label(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size()) {
        const char32_t cp = next_code_point(text, i);
        if (cp >= '0' && cp <= '9') return true;
        if (cp == 'Q') {
            std::size_t j = i;
            // The end of the text counts as not alphabetic; the next character is examined
            // again in its own right by the loop.
            if (j >= text.size() || !alphabetic(next_code_point(text, j))) return true;
        }
    }
    return false;
}

namespace {
// Appends instead of operator+ (which trips a false -Wrestrict in GCC 12).
std::string joined(std::string s, std::string_view separator, std::string_view tail) {
    s.append(separator);
    s.append(tail);
    return s;
}
}  // namespace

// The built-in formats work on the sanitized value; a custom function receives the raw one and
// must cope with NaN or values out of range itself.
std::string ValueFormat::format(float value) const {
    const float t = sanitize(value);
    struct Visitor {
        const ValueFormat& self;
        float raw;
        float t;
        std::string operator()(const Percent&) const {
            return joined(fixed(static_cast<double>(t * 100.0f), 0), " ", "%");
        }
        std::string operator()(const BipolarPercent&) const {
            return signed_text(static_cast<double>(t * 200.0f - 100.0f), 0, "%");
        }
        std::string operator()(const Linear& f) const {
            const float x = f.min + t * (f.max - f.min);
            // A range that starts below zero shows its sign: from -12 to 12 with one decimal, 0.75
            // gives "+6.0" before the unit.
            if (f.min < 0.0f) return signed_text(static_cast<double>(x), f.decimals, f.unit);
            std::string s = fixed(static_cast<double>(x), f.decimals);
            return f.unit.empty() ? s : joined(std::move(s), " ", f.unit);
        }
        std::string operator()(const Logarithmic& f) const {
            // Equal turns multiply by equal factors: from 20 to 20000, 0.5 gives 20 * sqrt(1000),
            // about 632. The ratio needs positive bounds, so other ranges fall back to linear.
            const float x =
                (f.min > 0.0f && f.max > 0.0f) ? f.min * std::pow(f.max / f.min, t) : f.min + t * (f.max - f.min);
            if (f.unit == "Hz" && x >= 1000.0f) return joined(fixed(static_cast<double>(x / 1000.0f), 1), " ", "kHz");
            std::string s = fixed(static_cast<double>(x), x < 10.0f ? 1 : 0);
            return f.unit.empty() ? s : joined(std::move(s), " ", f.unit);
        }
        std::string operator()(const Choices& f) const {
            const std::size_t n = f.labels.size();
            if (n == 0) return {};
            if (n == 1) return f.labels.front();
            // Picks the nearest label, so the first and last cover half as much travel as the
            // inner ones. With 4 labels, 0.5 becomes 1.5 and rounds up to index 2.
            const auto i = static_cast<std::size_t>(std::round(t * static_cast<float>(n - 1)));
            return f.labels[std::min(n - 1, i)];
        }
        std::string operator()(const Custom& f) const { return f.function ? f.function(self, raw) : std::string{}; }
    };
    return std::visit(Visitor{*this, value, t}, variant);
}

// A complete gesture in one call, for edits without a duration, so the parameter is not left open.
void automate(GestureSink& sink, std::uint32_t id, float value) {
    sink.gesture(id, GestureEvent::begin());
    sink.gesture(id, GestureEvent::set(value));
    sink.gesture(id, GestureEvent::end());
}

// The result depends on the current window's id stack, so it matches the id used by show_at only
// when called at the same place in that stack.
ImGuiID SkinKnob::widget_id(std::uint32_t id) {
    ImGui::PushID("grumvex-skin-knob");
    // Dear ImGui hashes the pointer's value; nothing ever reads through it.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const ImGuiID out = ImGui::GetID(reinterpret_cast<const void*>(static_cast<std::uintptr_t>(id)));
    ImGui::PopID();
    return out;
}

float SkinKnob::step(bool fine) const noexcept { return step_of(fine, stepped, steps); }

std::string SkinKnob::accessible_label(float v) const {
    std::string out;
    if (!group.empty()) {
        out.append(group);
        out += ' ';
    }
    out.append(name);
    out += ", ";
    out += format.format(v);
    if (bypassed) out += ", bypassed";
    return out;
}

std::string SkinKnob::accessible_name() const {
    std::string out;
    if (!group.empty()) {
        out.append(group);
        out += ' ';
    }
    out.append(name);
    return out;
}

std::string SkinKnob::tooltip(float v) const {
    std::string out(name);
    out += ": ";
    out += format.format(v);
    out.append(knob_tooltip_hint);
    return out;
}

// Needs a frame in progress and a current window. The local v carries the value through the
// stages, so each one starts from what the previous one left.
Response SkinKnob::show_at(const KnobGeometry& geometry, float scale, const Skin& skin, GestureSink& sink) const {
    ImGuiContext& g = *GImGui;
    ImGuiIO& io = g.IO;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImGuiID wid = widget_id(id);
    // PressedOnClick reports the press when the button goes down, not on release, so a drag can
    // begin at once.
    const detail::Claim c = detail::claim(wid, geometry.dial_rect, ImGuiButtonFlags_PressedOnClick);

    float v = sanitize(value);
    const bool fine = io.KeyShift;
    const bool command = command_held();
    // Read after the claim, so a press in this frame already counts as focus.
    const bool focused_before = has_focus(wid);

    ImGuiStorage* storage = window->DC.StateStorage;
    // Hashing with the widget id as seed gives each knob its own entry in the window's shared
    // storage.
    const ImGuiID acc_key = ImHashStr("accumulator", 0, wid);
    // Any ordinary number could be a drag position, so NaN marks the absence of a drag. It must be
    // tested with isnan, because NaN does not equal itself.
    constexpr float absent = std::numeric_limits<float>::quiet_NaN();
    float acc = storage->GetFloat(acc_key, absent);
    bool has_acc = !std::isnan(acc);

    const auto requests = a11y::requests_for(wid);
    bool assist_activate = false;
    for (const auto& r : requests) assist_activate |= r.action == a11y::Action::Activate;
    const bool key_activate = focused_before && detail::activation_key_pressed();

    // Three ways lead to a reset: a double click, a press with the command modifier, or activation
    // by key or assistive request with that modifier. Activation without it leaves the value alone
    // and is only reported.
    const bool reset = (c.hovered && io.MouseDoubleClicked[0]) || (c.pressed && command) ||
                       (command && (key_activate || assist_activate));
    if (reset) {
        // A reset ends any drag first, so gestures never nest: the press that caused it does
        // not start a new drag either.
        if (has_acc) {
            storage->SetFloat(acc_key, absent);
            has_acc = false;
            detail::drag_closed(wid);
            sink.gesture(id, GestureEvent::end());
        }
        // Lets go of the pointer in Dear ImGui too, so the following frames do not report the knob
        // as held while the button stays down.
        if (g.ActiveId == wid) ImGui::ClearActiveID();
        if (key_activate) consume_key();
        v = quantize(default_value, stepped, steps);
        edit(sink, id, v);
    } else {
        // Drag start, dragging and drag stop.
        if (c.pressed && !has_acc) {
            // Begin must reach the sink before the first Set. Registering the drag lets
            // end_gestures close it if the editor goes away first.
            sink.gesture(id, GestureEvent::begin());
            acc = v;
            has_acc = true;
            detail::drag_opened(wid, id, storage, acc_key);
        }
        if (has_acc && c.held) {
            // The unrounded position is kept so that small motions add up on a stepped knob. With
            // 5 steps at scale 1, moving up 11 points a frame from 0.5 gives 0.55, 0.6 and 0.65;
            // the third rounds to 0.75. Starting from the rounded value each time would stay at
            // 0.5.
            const float a = drag_value(acc, detail::pointer_dy(), fine, scale);
            storage->SetFloat(acc_key, a);
            const float q = quantize(a, stepped, steps);
            if (!same_bits(q, v)) {
                sink.gesture(id, GestureEvent::set(q));
                v = q;
            }
        } else if (has_acc) {
            // No longer held means released, so the drag is cleared and its gesture ended once,
            // even if the value did not change.
            storage->SetFloat(acc_key, absent);
            has_acc = false;
            detail::drag_closed(wid);
            sink.gesture(id, GestureEvent::end());
        }

        // Wheel: one step per frame with a non-zero delta, then the wheel is used up.
        if (c.hovered && !c.held && io.MouseWheel != 0.0f) {
            const float target = quantize(v + (io.MouseWheel > 0.0f ? step(fine) : -step(fine)), stepped, steps);
            // Cleared even when the knob is at its limit, so that a widget run later in this frame
            // does not react to the same wheel movement.
            io.MouseWheel = 0.0f;
            if (!same_bits(target, v)) {
                edit(sink, id, target);
                v = target;
            }
        }

        // Keys: the first navigation key pressed this frame, without Ctrl or Cmd.
        if (focused_before && !ctrl_or_command_held()) {
            static constexpr ImGuiKey keys[] = {ImGuiKey_UpArrow,   ImGuiKey_RightArrow, ImGuiKey_DownArrow,
                                                ImGuiKey_LeftArrow, ImGuiKey_PageUp,     ImGuiKey_PageDown,
                                                ImGuiKey_Home,      ImGuiKey_End};
            for (ImGuiKey k : keys) {
                if (!key_pressed(k)) continue;
                // Used even when the value cannot move further, so an arrow key at the end of the
                // range is not passed on to the host.
                consume_key();
                // The result is read without a check, so a key added to the list above also needs
                // a case in key_target.
                const float target = *key_target(v, k, fine, stepped, steps);
                if (!same_bits(target, v)) {
                    edit(sink, id, target);
                    v = target;
                }
                break;
            }
        }

        // Assistive requests: the last "set value" wins; increments and decrements net out.
        std::optional<float> target;
        int net = 0;
        for (const auto& r : requests) {
            if (r.action == a11y::Action::SetValue && r.value) {
                // Quantize also bounds the request: 2.0 becomes 1 and NaN becomes 0.
                target = quantize(static_cast<float>(*r.value), stepped, steps);
            } else if (r.action == a11y::Action::Increment) {
                ++net;
            } else if (r.action == a11y::Action::Decrement) {
                --net;
            }
        }
        // Only the sign of the net count matters: three increments and one decrement move one
        // step. They apply on top of a requested value in whatever order they came, so 0.3 with an
        // increment gives 0.31 on a continuous knob.
        if (net != 0) {
            const float base = target ? *target : v;
            target = quantize(base + (net > 0 ? step(false) : -step(false)), stepped, steps);
        }
        if (target && !same_bits(*target, v)) {
            edit(sink, id, *target);
            v = *target;
        }
    }

    Response resp;
    resp.id = wid;
    resp.rect = geometry.dial_rect;
    resp.hovered = c.hovered;
    // The claim was taken before the reset released the pointer, so its held flag is ignored in
    // that frame.
    resp.active = c.held && !reset;
    resp.clicked = c.pressed;
    resp.activated = c.pressed || key_activate || assist_activate;
    resp.focused = has_focus(wid);
    resp.menu = c.menu;
    if (c.menu) sink.context_menu(id, *c.menu);

    // Add clears the node, so the remaining fields have to be filled in after it.
    a11y::Node& node = a11y::tree().add(wid, a11y::Role::Slider, accessible_label(v), geometry.dial_rect);
    node.name = accessible_name();
    node.value_text = format.format(v);
    node.status = bypassed ? "bypassed" : "";
    node.value = v;
    node.min = 0.0;
    node.max = 1.0;
    node.step = step(false);
    node.focused = resp.focused;
    node.actions |=
        a11y::bit(a11y::Action::Increment) | a11y::bit(a11y::Action::Decrement) | a11y::bit(a11y::Action::SetValue);

    // The qualifier is needed because the member function tooltip hides the free one that displays
    // the text.
    if (c.hovered) ui::tooltip(tooltip(v));

    // Inside an area of zero opacity (the editor draws the visible knob) there is nothing to draw.
    if (!widgets_invisible()) paint(window->DrawList, geometry, scale, skin, v, c.hovered, resp.focused);
    return resp;
}

}  // namespace skarnvel::ui
