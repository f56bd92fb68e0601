// Off-screen screenshots of the real face: letterboxing with the background bars, and the art
// where the layout puts it, at the sizes the window policy allows.
#include <gtest/gtest.h>

#include <cstdio>

#include "editor/editor.h"
#include "editor/face.h"
#include "window/offscreen_egl.h"
#include "plugin/params.h"

namespace {

using namespace skarnvel;

constexpr std::uint32_t background = 0x07090BFFu;

class FakeContext final : public editor::EditorContext {
  public:
    plugin::SkarnvelParams& params() noexcept override { return params_; }
    float meter(std::uint32_t) const noexcept override { return 0.0f; }
    void begin_edit(std::uint32_t) noexcept override { ++edits; }
    void perform_edit(std::uint32_t, double) noexcept override { ++edits; }
    void end_edit(std::uint32_t) noexcept override { ++edits; }
    plugin::SkarnvelParams params_;
    int edits = 0;
};

int red(std::uint32_t p) { return static_cast<int>(p >> 24); }
int green(std::uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
int blue(std::uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
int brightness(std::uint32_t p) { return red(p) + green(p) + blue(p); }

// Mean colour over a square of side 2 r around (x, y), as 0xRRGGBBAA with alpha 255.
std::uint32_t mean(const window::Image& image, double x, double y, double r) {
    long sum[3] = {0, 0, 0};
    long n = 0;
    for (int j = static_cast<int>(y - r); j < static_cast<int>(y + r); ++j) {
        for (int i = static_cast<int>(x - r); i < static_cast<int>(x + r); ++i) {
            const auto p = image.pixel(i, j);
            sum[0] += red(p);
            sum[1] += green(p);
            sum[2] += blue(p);
            ++n;
        }
    }
    if (n == 0) return 0;
    return (static_cast<std::uint32_t>(sum[0] / n) << 24) | (static_cast<std::uint32_t>(sum[1] / n) << 16) |
           (static_cast<std::uint32_t>(sum[2] / n) << 8) | 0xFFu;
}

window::Image shoot(FakeContext& context, int width, int height, bool bypassed = false) {
    if (bypassed) context.params_.set_plain(plugin::param_id::bypass, 1.0);
    editor::Editor editor = editor::create(context.params_);
    auto result = window::render_offscreen(*editor.face, context, width, height);
    EXPECT_EQ(result.error, "");
    return std::move(result.image);
}

struct Shot {
    int width, height;
    float scale, origin_x, origin_y;
};

class Screenshot : public testing::TestWithParam<Shot> {};

TEST_P(Screenshot, FaceIsLetterboxedAndTheArtSitsWhereTheLayoutSaysEngaged) {
    const Shot s = GetParam();
    FakeContext context;
    const window::Image image = shoot(context, s.width, s.height);
    ASSERT_EQ(image.width, s.width);
    ASSERT_EQ(image.height, s.height);
    auto at = [&](double rx, double ry) {
        const double scale = s.scale;
        return image.pixel(static_cast<int>(static_cast<double>(s.origin_x) + rx * scale),
                           static_cast<int>(static_cast<double>(s.origin_y) + ry * scale));
    };

    // Bars (where there are any) are the background colour; the plate is not.
    if (s.origin_x > 2) {
        EXPECT_EQ(image.pixel(1, s.height / 2), background);
        EXPECT_EQ(image.pixel(s.width - 2, s.height / 2), background);
        EXPECT_EQ(image.pixel(static_cast<int>(s.origin_x) - 2, s.height / 2), background);
    }
    EXPECT_NE(at(30, 710), background) << "plate inside the face's bottom-left corner";
    EXPECT_NE(at(1050, 10), background) << "plate inside the face's top-right corner";

    // The knob image at the first dial's centre is far brighter than the plate beside it.
    const auto knob = at(368 - 10, 196);
    const auto plate = at(300, 120);
    EXPECT_GT(brightness(knob), brightness(plate) + 60) << std::hex << knob << " vs " << plate;

    // The lit lamp is orange: strongly red over its whole disc.
    const auto lamp = mean(image, s.origin_x + 966 * s.scale, s.origin_y + 112 * s.scale, 12 * s.scale);
    EXPECT_GT(red(lamp), 120) << std::hex << lamp;
    EXPECT_GT(red(lamp), blue(lamp) + 60) << std::hex << lamp;
}

INSTANTIATE_TEST_SUITE_P(Sizes, Screenshot,
                         testing::Values(Shot{1080, 720, 1.0f, 0.0f, 0.0f}, Shot{810, 540, 0.75f, 0.0f, 0.0f},
                                         Shot{1620, 720, 1.0f, 270.0f, 0.0f}),
                         [](const auto& shot) {
                             return std::to_string(shot.param.width) + "x" + std::to_string(shot.param.height);
                         });

TEST(Screenshot, BypassDimsTheLamp) {
    FakeContext engaged_context, bypassed_context;
    const window::Image engaged = shoot(engaged_context, 810, 540);
    const window::Image bypassed = shoot(bypassed_context, 810, 540, true);
    const auto lit = mean(engaged, 966 * 0.75, 112 * 0.75, 9);
    const auto unlit = mean(bypassed, 966 * 0.75, 112 * 0.75, 9);
    EXPECT_GT(red(lit), red(unlit) + 60) << std::hex << lit << " vs " << unlit;
    EXPECT_EQ(engaged_context.edits, 0) << "drawing alone never edits";
}

TEST(Screenshot, RejectsSizesOutsideTheRenderableRange) {
    FakeContext context;
    editor::Editor editor = editor::create(context.params_);
    for (const auto& [w, h, scale] : {std::tuple{0, 720, 1.0f}, std::tuple{1080, -1, 1.0f}, std::tuple{9000, 720, 1.0f},
                                      std::tuple{1080, 720, 0.0f}, std::tuple{1080, 720, 100.0f}}) {
        const auto result = window::render_offscreen(*editor.face, context, w, h, scale);
        EXPECT_NE(result.error, "") << w << "x" << h << " @" << scale;
        EXPECT_TRUE(result.image.rgba.empty());
    }
}

TEST(Screenshot, OneFaceDrawnInTwoContextsInTurn) {
    // Each render is a new GL and Dear ImGui context: the face must upload its art again and
    // never draw with textures of a context that is gone.
    FakeContext context;
    editor::Editor editor = editor::create(context.params_);
    const auto first = window::render_offscreen(*editor.face, context, 540, 360, 1.0f, 2);
    const auto second = window::render_offscreen(*editor.face, context, 540, 360, 1.0f, 2);
    ASSERT_EQ(first.error, "");
    ASSERT_EQ(second.error, "");
    EXPECT_EQ(first.image.rgba, second.image.rgba);
}

// Frames that keep the still part of the face as an image and draw only the meters (and what
// lies over them) anew give the pixels of frames drawn whole, frame after frame while the
// meters move, with the preset menu open over the face, in high contrast at another scale.
class MovingMeters final : public editor::EditorContext {
  public:
    plugin::SkarnvelParams& params() noexcept override { return params_; }
    float meter(std::uint32_t id) const noexcept override {
        return levels[static_cast<std::size_t>(frame)][id - plugin::meter_ids[0]];
    }
    void begin_edit(std::uint32_t) noexcept override {}
    void perform_edit(std::uint32_t, double) noexcept override {}
    void end_edit(std::uint32_t) noexcept override {}
    plugin::SkarnvelParams params_;
    int frame = 0;
    static constexpr float levels[5][4] = {{0.0f, 0.0f, 0.0f, 0.0f},
                                           {0.1f, 0.2f, 0.5f, 0.6f},
                                           {0.3f, 0.05f, 0.9f, 0.4f},
                                           {0.002f, 0.7f, 0.25f, 1.5f},
                                           {0.8f, 0.8f, 0.01f, 0.0f}};
};

TEST(Screenshot, TheCachedFaceGivesThePixelsOfTheWholeFace) {
    struct Case {
        const char* what;
        bool menu_open;
        bool high_contrast;
        float scale;
    };
    for (const Case& c : {Case{"plain", false, false, 1.0f}, Case{"preset menu open", true, false, 1.0f},
                          Case{"high contrast at 1.5", false, true, 1.5f}}) {
        SCOPED_TRACE(c.what);
        std::vector<window::Image> shots[2];
        std::uint64_t still_draws[2] = {0, 0};
        for (int cached = 0; cached < 2; ++cached) {
            for (int frames = 1; frames <= 5; ++frames) {
                MovingMeters context;
                editor::Editor editor = editor::create(context.params_);
                editor.face->preset_menu_open = c.menu_open;
                editor.face->high_contrast = c.high_contrast;
                window::OffscreenOptions options;
                options.cached = cached == 1;
                options.before_frame = [&](int i) { context.frame = i; };
                auto result = window::render_offscreen(*editor.face, context, 900, 600, c.scale, frames, options);
                ASSERT_EQ(result.error, "");
                shots[cached].push_back(std::move(result.image));
                still_draws[cached] = result.still_draws;
            }
        }
        for (std::size_t i = 0; i < shots[0].size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            EXPECT_TRUE(shots[0][i].rgba == shots[1][i].rgba);
        }
        // Whole frames never draw the image; cached ones drew it once the art and fonts had
        // settled, and not again for the meters.
        EXPECT_EQ(still_draws[0], 0u);
        EXPECT_GE(still_draws[1], 1u);
        EXPECT_LE(still_draws[1], 3u);
    }
}

}  // namespace
