// Value functions of the knob and the selector: sanitize, quantize, angles, drags, keys and
// value texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "ui/knob.h"
#include "ui/switch.h"

namespace skarnvel::ui {
namespace {

// Checks the value functions behind the knob and the selector against fixed numbers, without
// opening a Dear ImGui frame. Values run from 0 to 1; they are cleaned, snapped to steps, turned
// into angles, moved by drags or keys, and finally written as text or mapped to a segment. The
// functions get what they need as arguments, so the tests share only the two constants here and
// can run in any order. Non-finite input appears throughout because it must give a defined result
// instead of spreading.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(Values, SanitizeMapsNonFiniteToZeroAndClamps) {
    EXPECT_EQ(sanitize(nan), 0.0f);
    // Positive infinity gives 0, not 1, so the test for finite values has to come before the
    // clamp.
    EXPECT_EQ(sanitize(inf), 0.0f);
    EXPECT_EQ(sanitize(-inf), 0.0f);
    EXPECT_EQ(sanitize(1.5f), 1.0f);
    EXPECT_EQ(sanitize(-0.5f), 0.0f);
    EXPECT_EQ(sanitize(0.25f), 0.25f);
}

TEST(Values, QuantizeSnapsOnlyWhenSteppedWithTwoOrMoreSteps) {
    // Five steps lie 1/4 apart: 0.3 x 4 = 1.2 rounds to 1, which is 0.25.
    EXPECT_EQ(quantize(0.3f, true, 5), 0.25f);
    EXPECT_EQ(quantize(0.375f, true, 5), 0.5f);  // 1.5 rounds away from zero
    EXPECT_EQ(quantize(0.3f, false, 5), 0.3f);
    // A single step leaves no interval to divide by (steps - 1 is 0), so the value passes through
    // unsnapped.
    EXPECT_EQ(quantize(0.3f, true, 1), 0.3f);
    EXPECT_EQ(quantize(nan, true, 5), 0.0f);
}

TEST(Values, AnglesAndArcs) {
    // The dial sweeps 270 degrees, from -135 to +135 (3/4 of pi in radians), with 0 at the top.
    EXPECT_FLOAT_EQ(value_angle(0.0f), -2.3561945f);
    EXPECT_FLOAT_EQ(value_angle(1.0f), 2.3561945f);
    EXPECT_NEAR(value_angle(0.5f), 0.0f, 1e-6f);
    EXPECT_FLOAT_EQ(value_angle(nan), -2.3561945f);
    EXPECT_EQ(arc_span(0.7f, false), std::make_pair(0.0f, 0.7f));
    EXPECT_EQ(arc_span(0.7f, true), std::make_pair(0.5f, 0.7f));
    // The pair is ordered low to high. Below the centre the value becomes the start of the arc and
    // 0.5 its end.
    EXPECT_EQ(arc_span(0.2f, true), std::make_pair(0.2f, 0.5f));
    const ImVec2 top = angle_point({10, 10}, 0.0f, 5.0f);
    EXPECT_FLOAT_EQ(top.x, 10.0f);
    EXPECT_FLOAT_EQ(top.y, 5.0f);  // 12 o'clock is up on screen
}

TEST(Values, DragRates) {
    // Upward motion is negative and raises the value. The full range takes 220 points, so -110
    // adds 0.5. Shift makes that six times as long (660 of 1320), and a scale of 2 doubles it (220
    // of 440).
    EXPECT_FLOAT_EQ(drag_value(0.25f, -110.0f, false, 1.0f), 0.75f);
    EXPECT_FLOAT_EQ(drag_value(0.25f, -660.0f, true, 1.0f), 0.75f);
    EXPECT_FLOAT_EQ(drag_value(0.25f, -220.0f, false, 2.0f), 0.75f);
    // A scale of 0 or less counts as 0.01: 2.2 points cover the whole range.
    EXPECT_FLOAT_EQ(drag_value(0.0f, -1.1f, false, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(drag_value(0.0f, -1.1f, false, -3.0f), 0.5f);
    EXPECT_FLOAT_EQ(drag_value(0.0f, -1.1f, false, nan), 0.5f);
    EXPECT_EQ(drag_value(0.9f, -1000.0f, false, 1.0f), 1.0f);
    // A NaN distance leaves the value where it was, so one bad motion event cannot lose the
    // setting.
    EXPECT_EQ(drag_value(0.5f, nan, false, 1.0f), 0.5f);
}

TEST(Values, KeyTargets) {
    struct Case {
        ImGuiKey key;
        bool fine;
        bool stepped;
        float from;
        float to;
    };
    // Arrows move by 0.01 and page keys by 0.1, each a tenth of that when fine. A stepped knob
    // with 5 steps moves by whole steps of 0.25 instead and ignores fine. An arrow at the end
    // still returns a target, equal to the old value, which is how a key can be consumed without a
    // change.
    const Case cases[] = {
        {ImGuiKey_UpArrow, false, false, 0.5f, 0.51f},   {ImGuiKey_RightArrow, false, false, 0.5f, 0.51f},
        {ImGuiKey_DownArrow, false, false, 0.5f, 0.49f}, {ImGuiKey_LeftArrow, false, false, 0.5f, 0.49f},
        {ImGuiKey_UpArrow, true, false, 0.5f, 0.501f},   {ImGuiKey_PageUp, false, false, 0.5f, 0.6f},
        {ImGuiKey_PageDown, true, false, 0.5f, 0.49f},   {ImGuiKey_Home, false, false, 0.5f, 0.0f},
        {ImGuiKey_End, false, false, 0.5f, 1.0f},        {ImGuiKey_UpArrow, true, true, 0.5f, 0.75f},
        {ImGuiKey_PageDown, false, true, 0.5f, 0.0f},    {ImGuiKey_UpArrow, false, false, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        const auto t = key_target(c.from, c.key, c.fine, c.stepped, 5);
        ASSERT_TRUE(t.has_value()) << c.key;
        EXPECT_NEAR(*t, c.to, 1e-6f) << "key " << c.key << " fine " << c.fine << " stepped " << c.stepped;
    }
    // No target means that the key is not one of the knob's, which differs from a target equal to
    // the current value.
    EXPECT_FALSE(key_target(0.5f, ImGuiKey_Space, false, false, 0).has_value());
    EXPECT_FALSE(key_target(0.5f, ImGuiKey_Tab, false, false, 0).has_value());
}

TEST(Values, FixedRoundsExactValueWithTiesToEven) {
    EXPECT_EQ(fixed(0.5, 0), "0");
    EXPECT_EQ(fixed(1.5, 0), "2");
    EXPECT_EQ(fixed(2.5, 0), "2");
    EXPECT_EQ(fixed(12.5, 0), "12");
    EXPECT_EQ(fixed(0.125, 2), "0.12");           // exact binary tie
    EXPECT_EQ(fixed(0.15, 1), "0.1");             // 0.1499999... in binary
    EXPECT_EQ(fixed(1234567.0, 1), "1234567.0");  // no grouping
    // Negative zero keeps its sign here; signed_text is the one that removes it.
    EXPECT_EQ(fixed(-0.0, 1), "-0.0");
    EXPECT_EQ(fixed(std::nan(""), 1), "0.0");
}

TEST(Values, SignedText) {
    EXPECT_EQ(signed_text(40.0, 0, "%"), "+40 %");
    EXPECT_EQ(signed_text(-3.5, 1, "dB"), "-3.5 dB");
    // The sign is decided after rounding: -0.04 becomes -0.0 at one decimal and is shown without a
    // sign. A unit is set off by a space, and an empty unit adds no trailing space.
    EXPECT_EQ(signed_text(-0.04, 1, ""), "0.0");
    EXPECT_EQ(signed_text(-0.0, 1, "dB"), "0.0 dB");
    EXPECT_EQ(signed_text(0.05, 1, ""), "+0.1");   // 0.05000000000000000277 rounds up
    EXPECT_EQ(signed_text(-0.25, 1, ""), "-0.2");  // exact tie to even, still not zero
    EXPECT_EQ(signed_text(std::nan(""), 0, "%"), "0 %");
}

TEST(Values, FormatTable) {
    const ValueFormat percent = ValueFormat::percent();
    const ValueFormat bipolar = ValueFormat::bipolar_percent();
    // The range spans 18 dB, so 2/3 gives -12 + 12 = 0. Because it reaches below zero, positive
    // results carry a plus, unlike in the two ranges below that start at 0.
    const ValueFormat level = ValueFormat::linear(1, -12.0f, 6.0f, "dB");
    const ValueFormat plain = ValueFormat::linear(2, 0.0f, 10.0f, "");
    const ValueFormat ms = ValueFormat::linear(0, 0.0f, 100.0f, "ms");
    // The value is an exponent on the ratio of the ends: 20 x 1000^1 = 20000, which is shown as
    // 20.0 kHz.
    const ValueFormat hz = ValueFormat::logarithmic(20.0f, 20000.0f, "Hz");
    const ValueFormat ratio = ValueFormat::logarithmic(1.0f, 100.0f, "");
    // A lower end of 0 has no logarithm, yet the top of the range must still read 5.0.
    const ValueFormat lin_log = ValueFormat::logarithmic(0.0f, 5.0f, "x");
    const ValueFormat three = ValueFormat::choices({"A", "B", "C"});
    const ValueFormat one = ValueFormat::choices({"ONLY"});
    const ValueFormat none = ValueFormat::choices({});
    // The callback gets the raw value, so NaN reaches it, while the built-in formats turn NaN into
    // 0 first. A custom function has to handle such input itself.
    const ValueFormat custom = ValueFormat::custom(
        [](const ValueFormat& f, float raw) { return std::to_string(f.tag()) + (std::isnan(raw) ? " nan" : " ok"); });
    struct Case {
        const ValueFormat* format;
        float value;
        const char* text;
    };
    // The 0.125 row is a tie: 12.5 goes to the even 12. Bipolar maps 0.7 to (2 x 0.7 - 1) x 100 =
    // +40. Choices round the index as the selector does, so 0.74 x 2 = 1.48 gives B.
    const Case cases[] = {
        {&percent, 0.5f, "50 %"},
        {&percent, 0.333f, "33 %"},
        {&percent, 0.125f, "12 %"},
        {&percent, nan, "0 %"},
        {&percent, inf, "0 %"},
        {&percent, 2.0f, "100 %"},
        {&bipolar, 0.7f, "+40 %"},
        {&bipolar, 0.5f, "0 %"},
        {&bipolar, 0.0f, "-100 %"},
        {&level, 0.5f, "-3.0 dB"},
        {&level, 2.0f / 3.0f, "0.0 dB"},
        {&level, 0.0f, "-12.0 dB"},
        {&level, 1.0f, "+6.0 dB"},
        {&level, 0.75f, "+1.5 dB"},
        {&plain, 0.5f, "5.00"},
        {&ms, 0.25f, "25 ms"},
        {&hz, 1.0f, "20.0 kHz"},
        {&hz, 0.0f, "20 Hz"},
        {&ratio, 0.0f, "1.0"},
        {&ratio, 1.0f, "100"},
        {&lin_log, 1.0f, "5.0 x"},
        {&three, 0.0f, "A"},
        {&three, 0.74f, "B"},
        {&three, 0.75f, "C"},
        {&one, 0.9f, "ONLY"},
        {&none, 0.5f, ""},
        {&custom, nan, "5 nan"},
        {&custom, 0.3f, "5 ok"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.format->format(c.value), c.text) << "value " << c.value;
    // An empty function yields empty text; calling it would throw.
    EXPECT_EQ(ValueFormat::custom(nullptr).format(0.5f), "");
}

TEST(Values, TechnicalLabels) {
    struct Case {
        const char* text;
        bool technical;
    };
    // A Q followed by a plain letter, as in QUALITY or EQUAL, is not technical, but one that ends
    // a word is. The last row holds a byte that valid UTF-8 never contains, so malformed text must
    // also get an answer.
    const Case cases[] = {
        {"EQ", true},       {"Q", true},          {"1K", true},        {"QUALITY", false},
        {"LOW CUT", false}, {"Q FACTOR", true},   {"QQ", true},        {"EQUAL", false},
        {"", false},        {"Q\xC3\xA9", false}, {"Q\xC2\xAB", true}, {"Q\xE2\x80\x94", true},
        {"Q\xFF", true},
    };
    for (const Case& c : cases) EXPECT_EQ(technical_label(c.text), c.technical) << c.text;
}

TEST(Values, SelectorIndexAndValue) {
    EXPECT_EQ(selector_index(0.5f, 3), 1u);
    EXPECT_EQ(selector_index(0.74f, 3), 1u);
    EXPECT_EQ(selector_index(0.75f, 3), 2u);
    EXPECT_EQ(selector_index(nan, 3), 0u);
    EXPECT_EQ(selector_index(0.9f, 1), 0u);
    EXPECT_EQ(selector_value(1, 3), 0.5f);
    // An index past the end is clamped to the last option, 2 / 2 = 1.
    EXPECT_EQ(selector_value(7, 3), 1.0f);
    // With one option the divisor would be 0, so the result is fixed at 0.
    EXPECT_EQ(selector_value(0, 1), 0.0f);
}

TEST(Values, SegmentRects) {
    const auto r = segment_rects({{10, 0}, {114, 20}}, 3, 2.0f);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_FLOAT_EQ(r[0].min.x, 10.0f);
    // Two gaps of 2 leave 100 of the 104 points, 33.33 for each segment, so the first ends at 10 +
    // 33.33.
    EXPECT_FLOAT_EQ(r[0].max.x, 43.333332f);
    EXPECT_FLOAT_EQ(r[2].max.x, 114.0f);
    EXPECT_FLOAT_EQ(r[1].height(), 20.0f);
    EXPECT_TRUE(segment_rects({{0, 0}, {10, 10}}, 0, 2.0f).empty());
    // The gaps need 4 points and only 3 are there, so the width is held at 0 instead of going
    // negative.
    EXPECT_EQ(segment_rects({{0, 0}, {3, 10}}, 3, 2.0f)[1].width(), 0.0f);
}

TEST(Values, ShortSegmentLabels) {
    EXPECT_EQ(short_segment_label("CLASSIC"), "CLSSC");
    EXPECT_EQ(short_segment_label("SWEDISH"), "SWDSH");
    EXPECT_EQ(short_segment_label("RUPTURE"), "RPTR");
    // Only capital vowels are dropped; the lower-case word keeps its own.
    EXPECT_EQ(short_segment_label("AUTO mode"), "AT mode");
    EXPECT_EQ(short_segment_label(""), "");
}

}  // namespace
}  // namespace skarnvel::ui
