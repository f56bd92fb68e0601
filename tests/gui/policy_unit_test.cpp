// Pure parts of the window host: the size policy between pixels and points, the input queue
// that spreads quick clicks over frames, and the screenshot tool's command line.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "window/face_renderer.h"
#include "window/input_queue.h"
#include "window/size_policy.h"
#include "options.h"
#include "plugin/params.h"

namespace {

using namespace skarnvel;
using window::InputEvent;
using window::PixelSize;

TEST(SizePolicy, ProposalsAreClampedPerAxisAtTheHostScale) {
    const editor::CreationValues values;
    struct Case {
        PixelSize proposed;
        double scale;
        PixelSize want;
    };
    for (const Case& c : {
             Case{{1080, 720}, 1.0, {1080, 720}}, Case{{10, 10}, 1.0, {810, 540}},
             Case{{99999, 99999}, 1.0, {1620, 1080}},
             Case{{1620, 720}, 1.0, {1620, 720}},  // no aspect ratio is forced: the face letterboxes
             Case{{1000, 1000}, 2.0, {1620, 1080}}, Case{{4000, 3000}, 2.0, {3240, 2160}},
             Case{{1000, 700}, 1.5, {1215, 810}},
             Case{{0, 0}, std::numeric_limits<double>::quiet_NaN(), {810, 540}},  // junk scale counts as 1
         }) {
        const PixelSize got = window::clamp_pixels(c.proposed, values, c.scale);
        EXPECT_EQ(got, c.want) << c.proposed.width << "x" << c.proposed.height << " @" << c.scale;
    }
    EXPECT_EQ(window::to_pixels(1080, 720, 1.25), (PixelSize{1350, 900}));
    EXPECT_EQ(window::sanitize_scale(0.0), 1.0);
    EXPECT_EQ(window::sanitize_scale(-2.0), 1.0);
    EXPECT_EQ(window::sanitize_scale(INFINITY), 1.0);
    EXPECT_EQ(window::sanitize_scale(2.0), 2.0);
}

// A Dear ImGui context of its own for the queue tests.
struct Context {
    Context() : context(ImGui::CreateContext()), scope(context) {}
    ~Context() { ImGui::DestroyContext(context); }
    ImGuiContext* context;
    window::ScopedContext scope;
};

TEST(InputQueue, AQuickClickBecomesHoverThenPressThenReleaseFrames) {
    Context c;
    ImGuiIO& io = ImGui::GetIO();
    window::InputQueue queue;
    queue.push({InputEvent::Kind::Move, 10, 20});
    queue.push({InputEvent::Kind::Move, 30, 40});  // consecutive moves collapse
    InputEvent press{InputEvent::Kind::Button};
    press.index = 0;
    press.down = true;
    queue.push(press);
    queue.push({InputEvent::Kind::Move, 30, 10});
    InputEvent release = press;
    release.down = false;
    queue.push(release);

    struct Frame {
        float x, y;
        bool down;
    };
    std::vector<Frame> frames;
    while (!queue.empty()) {
        queue.apply(io);
        frames.push_back({io.MousePos.x, io.MousePos.y, io.MouseDown[0]});
        ASSERT_LE(frames.size(), 10u);
    }
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].x, 30);
    EXPECT_FALSE(frames[0].down);
    EXPECT_TRUE(frames[1].down);
    EXPECT_EQ(frames[1].y, 40) << "the press lands where the pointer was";
    EXPECT_TRUE(frames[2].down);
    EXPECT_EQ(frames[2].y, 10) << "then the drag";
    EXPECT_FALSE(frames[3].down) << "then the release";
}

TEST(InputQueue, KeyPressesLastOneFrameAndFocusLossReleasesButtons) {
    Context c;
    ImGuiIO& io = ImGui::GetIO();
    window::InputQueue queue;
    InputEvent down{InputEvent::Kind::Key};
    down.index = ImGuiKey_Tab;
    down.down = true;
    down.shift = true;
    InputEvent up = down;
    up.down = false;
    queue.push(down);
    queue.push(up);
    std::vector<InputEvent> presses;
    EXPECT_TRUE(queue.apply(io, &presses));
    EXPECT_TRUE(io.KeysDown[ImGuiKey_Tab]);
    EXPECT_TRUE(io.KeyShift);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].index, ImGuiKey_Tab);
    presses.clear();
    EXPECT_FALSE(queue.apply(io, &presses));
    EXPECT_FALSE(io.KeysDown[ImGuiKey_Tab]);
    EXPECT_TRUE(presses.empty()) << "a release is no press";

    // Shift+Tab typed fast (or held back by a screen reader and then handed on at once): Shift
    // let go right after the Tab must not take the Shift off the frame that reads the Tab.
    InputEvent shift_up{InputEvent::Kind::Key};
    shift_up.index = 9999;  // the modifier key itself, which the kit has no key for
    shift_up.shift = false;
    queue.push(down);
    queue.push(up);
    queue.push(shift_up);
    EXPECT_TRUE(queue.apply(io, nullptr));
    EXPECT_TRUE(io.KeysDown[ImGuiKey_Tab]);
    EXPECT_TRUE(io.KeyShift) << "the Tab is read with the Shift it came with";
    EXPECT_FALSE(queue.apply(io, nullptr));
    EXPECT_FALSE(io.KeyShift);

    // A press whose release never comes is one press: down in one frame, up in the next, and a
    // second press (the window system's auto-repeat) waits for the frame after. Junk indices are
    // ignored.
    InputEvent junk{InputEvent::Kind::Key};
    junk.index = 9999;
    junk.down = true;
    queue.push(junk);
    InputEvent press{InputEvent::Kind::Key};
    press.index = ImGuiKey_Space;
    press.down = true;
    queue.push(press);
    queue.push(press);
    std::vector<bool> space;
    do {
        presses.clear();
        const bool more = queue.apply(io, &presses);
        space.push_back(io.KeysDown[ImGuiKey_Space]);
        EXPECT_EQ(presses.size(), space.back() ? 1u : 0u);
        if (!more) break;
    } while (space.size() < 10);
    EXPECT_EQ(space, (std::vector<bool>{true, false, true, false}));

    // One press a frame: Tab has moved the focus before Up is read.
    InputEvent tab{InputEvent::Kind::Key};
    tab.index = ImGuiKey_Tab;
    tab.down = true;
    queue.push(tab);
    tab.down = false;
    queue.push(tab);
    InputEvent arrow{InputEvent::Kind::Key};
    arrow.index = ImGuiKey_UpArrow;
    arrow.down = true;
    queue.push(arrow);
    std::vector<int> keys;
    for (int frame = 0; frame < 6; ++frame) {
        presses.clear();
        const bool more = queue.apply(io, &presses);
        for (const InputEvent& p : presses) keys.push_back(p.index);
        keys.push_back(-1);  // the frame's end
        if (!more) break;
    }
    EXPECT_EQ(keys, (std::vector<int>{ImGuiKey_Tab, -1, ImGuiKey_UpArrow, -1, -1}));

    // Focus loss lets go of held buttons and modifiers.
    InputEvent button{InputEvent::Kind::Button};
    button.index = 1;
    button.down = true;
    queue.push(button);
    while (queue.apply(io)) {}
    EXPECT_TRUE(io.MouseDown[1]);
    queue.push({InputEvent::Kind::FocusLost});
    queue.apply(io);
    EXPECT_FALSE(io.MouseDown[1]);
    EXPECT_FALSE(io.KeyShift);
}

// The braces select the iterator-pair constructor, as these iterators do not convert to
// std::string. The strings are copied, and no program name is put in front.
std::vector<std::string> args(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(ShotOptions, ParsesEveryOption) {
    const auto parsed = shot::parse(args({"--size",
                                          "1620x720",
                                          "--scale",
                                          "2",
                                          "--set",
                                          "Distortion=0.8",
                                          "--set",
                                          "Mode=Swedish",
                                          "--set",
                                          "Bypass=On",
                                          "--preset",
                                          "Bone Saw",
                                          "--bypass",
                                          "--high-contrast",
                                          "--reduced-motion",
                                          "--preset-menu",
                                          "--meters",
                                          "0.1,0.2,0.3,1.5",
                                          "-o",
                                          "out.png"}));
    ASSERT_EQ(parsed.error, "");
    const auto& o = parsed.options;
    EXPECT_EQ(o.width, 1620);
    EXPECT_EQ(o.height, 720);
    EXPECT_EQ(o.scale, 2.0f);
    ASSERT_EQ(o.values.size(), 3u);
    // Exact comparison of doubles: 0.8 must not pass through float on its way here. Entries keep
    // command-line order.
    EXPECT_EQ(o.values[0], (std::pair<std::uint32_t, double>{plugin::param_id::distortion, 0.8}));
    // Names are turned into plain numbers: Swedish becomes 1.0, and On becomes 1.0 in the next
    // entry.
    EXPECT_EQ(o.values[1], (std::pair<std::uint32_t, double>{plugin::param_id::mode, 1.0}));
    EXPECT_EQ(o.values[2], (std::pair<std::uint32_t, double>{plugin::param_id::bypass, 1.0}));
    ASSERT_TRUE(o.preset.has_value());
    // The --bypass flag is stored apart from the Bypass=On assignment, which only adds to values.
    EXPECT_TRUE(o.bypass && o.high_contrast && o.reduced_motion && o.preset_menu);
    // A meter may exceed 1; the failing cases below show that a negative one may not.
    EXPECT_EQ(o.meters[3], 1.5f);
    EXPECT_EQ(o.output, "out.png");
}

TEST(ShotOptions, BadArgumentsGiveOneLineErrors) {
    for (const auto& bad : {
             // Apart from the first two, each case supplies a valid output, so a missing one
             // cannot be what makes it fail. "0x100" is read as width 0 and height 100, not as
             // hexadecimal.
             args({}),                                        // no output
             args({"-o"}),                                    // missing value
             args({"-o", "x.png", "--size", "100"}),          // no x
             args({"-o", "x.png", "--size", "0x100"}),        // zero
             args({"-o", "x.png", "--size", "9000x100"}),     // too large
             args({"-o", "x.png", "--scale", "nan"}),         // not a number
             args({"-o", "x.png", "--set", "Distortion"}),    // no '='
             args({"-o", "x.png", "--set", "Nope=1"}),        // unknown parameter
             args({"-o", "x.png", "--set", "Distortion=2"}),  // out of range
             args({"-o", "x.png", "--set", "Mode=1.5"}),      // not a whole step
             args({"-o", "x.png", "--set", "Mode=Metal"}),    // unknown voicing
             args({"-o", "x.png", "--preset", "No Such Preset"}),
             args({"-o", "x.png", "--meters", "1,2,3"}),
             args({"-o", "x.png", "--meters", "1,2,3,-1"}),
             args({"-o", "x.png", "--frobnicate"}),
             args({"-o", "x.png", "--size", "4096x4096", "--scale", "4"}),
         }) {
        const auto parsed = shot::parse(bad);
        EXPECT_NE(parsed.error, "") << testing::PrintToString(bad);
        EXPECT_EQ(parsed.error.find('\n'), std::string::npos);
    }
}

}  // namespace
