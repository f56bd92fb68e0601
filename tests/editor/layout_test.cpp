/*
 * Checks how the 1080 by 720 reference face is fitted into a window. The scale is the smaller of
 * the two size ratios, the leftover space is split evenly to give the origin, and rectangles
 * follow as origin plus scale times reference position. The tests work on plain numbers and need
 * no ImGui context.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "editor/editor_layout.h"

namespace skarnvel::editor {
namespace {

// Compares corners, minimum first, with a small tolerance because scaled float coordinates are
// rarely exact.
void expect_rect(const ui::Rect& r, float x0, float y0, float x1, float y1) {
    EXPECT_NEAR(r.min.x, x0, 1e-3f);
    EXPECT_NEAR(r.min.y, y0, 1e-3f);
    EXPECT_NEAR(r.max.x, x1, 1e-3f);
    EXPECT_NEAR(r.max.y, y1, 1e-3f);
}

TEST(FaceLayout, ScaleAndLetterboxedOrigin) {
    struct Case {
        float w, h, scale, ox, oy;
    };
    // For 810 by 600 the ratios are 0.75 and 0.833, so 0.75 wins; the face is then 540 high and
    // the remaining 60 splits into 30 above and below.
    const Case cases[] = {
        {1080, 720, 1.0f, 0, 0},    // reference size
        {2160, 1440, 2.0f, 0, 0},   // twice
        {1620, 720, 1.0f, 270, 0},  // too wide: bars left and right
        {810, 600, 0.75f, 0, 30},   // too tall: bars above and below
        {810, 540, 0.75f, 0, 0},    // smallest window
        {1620, 1080, 1.5f, 0, 0},   // largest window
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        const FaceLayout l = FaceLayout::create({{0, 0}, {c.w, c.h}});
        EXPECT_FLOAT_EQ(l.scale, c.scale);
        EXPECT_NEAR(l.origin.x, c.ox, 1e-3f);
        EXPECT_NEAR(l.origin.y, c.oy, 1e-3f);
        EXPECT_NEAR(l.face.width(), 1080 * c.scale, 1e-2f);
        EXPECT_NEAR(l.face.height(), 720 * c.scale, 1e-2f);
    }
}

TEST(FaceLayout, RectanglesFollowOriginAndScale) {
    // Here the scale stays 1 and only x shifts, by 270; the next window doubles everything with no
    // shift.
    const FaceLayout l = FaceLayout::create({{0, 0}, {1620, 720}});
    expect_rect(l.preset_row, 270 + 790, 14, 270 + 1056, 46);
    expect_rect(l.footswitch_rect, 270 + 920, 154, 270 + 1012, 246);
    const FaceLayout big = FaceLayout::create({{0, 0}, {2160, 1440}});
    expect_rect(big.meter_out, 1940, 616, 2100, 1276);
    EXPECT_FLOAT_EQ(big.maker_pos.x, 48.0f);
    EXPECT_FLOAT_EQ(big.maker_pos.y, 32.0f);
}

TEST(FaceLayout, FirstKnobOfFirstSection) {
    const FaceLayout l = FaceLayout::create({{0, 0}, {1080, 720}});
    // The counts are asserted first because the knobs are indexed below.
    ASSERT_EQ(l.sections[0].knobs.size(), 4u);
    ASSERT_EQ(l.sections[1].knobs.size(), 5u);
    ASSERT_EQ(l.sections[2].knobs.size(), 6u);
    const ui::KnobGeometry& g = l.sections[0].knobs[0];
    // Dial, label and value share the centre x 368.
    expect_rect(g.dial_rect, 318.6f, 146.6f, 417.4f, 245.4f);
    expect_rect(g.label_rect, 302.5f, 130.0f, 433.5f, 147.0f);
    expect_rect(g.value_rect, 302.5f, 242.5f, 433.5f, 259.5f);
    // Only the first section holds the selector.
    ASSERT_TRUE(l.sections[0].selector.has_value());
    expect_rect(*l.sections[0].selector, 38, 178, 272, 214);
    EXPECT_FALSE(l.sections[1].selector.has_value());
    expect_rect(l.sections[2].title_band, 46, 507.8f, 828, 527.8f);
}

TEST(FaceLayout, DegenerateWindowsStillGiveAUsableLayout) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // An empty, a NaN and a negative size must all end at the minimum scale of 0.01.
    const ui::Rect windows[] = {
        {{0, 0}, {0, 0}},
        {{0, 0}, {nan, nan}},
        {{0, 0}, {-100, 50}},
    };
    for (const ui::Rect& w : windows) {
        const FaceLayout l = FaceLayout::create(w);
        EXPECT_FLOAT_EQ(l.scale, 0.01f);
        EXPECT_TRUE(std::isfinite(l.origin.x) && std::isfinite(l.origin.y));
        // The last knob of the last section.
        EXPECT_TRUE(std::isfinite(l.sections[2].knobs[5].dial_rect.max.x));
    }
    // One NaN quotient yields the other.
    EXPECT_FLOAT_EQ(face_scale(nan, 1440), 2.0f);
    // Both argument orders are tried, since a plain minimum with NaN depends on which side the NaN
    // is: 540 / 1080 = 0.5.
    EXPECT_FLOAT_EQ(face_scale(540, nan), 0.5f);
}

}  // namespace
}  // namespace skarnvel::editor
