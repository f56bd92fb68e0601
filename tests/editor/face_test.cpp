/*
 * Drives the whole editor without a window or a host and checks what comes out of it. A test sets
 * parameters, meters or view flags on its own Harness, draws frames with a simulated pointer or
 * keys, then reads three records: the host edits in ctx.edits, the accessibility nodes, and the
 * vertices and textures of the root draw list. Nodes and vertices belong to the last frame drawn,
 * so a frame has to run between a change and its check. A click or key takes two frames, one with
 * the button down and one with it up. Edits pile up across frames until a test clears them.
 */
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "access/changes.h"
#include "editor/bypass_column.h"
#include "editor/face_parts.h"
#include "editor/header.h"
#include "editor/host_sink.h"
#include "editor/sections.h"
#include "face_fixture.h"
#include "plugin/factory_presets.h"
#include "ui/input.h"
#include "ui/interact.h"
#include "ui/knob.h"

namespace skarnvel::editor {
namespace {

using fake::Edit;
using fake::FakeContext;
using fake::Harness;
namespace pid = plugin::param_id;

// The edits of one complete change, compared exactly, values included. Begin and End carry the
// default value 0.0; v must be the very double the editor sends, which for a float source means
// the float widened to double.
std::vector<Edit> gesture(std::uint32_t id, double v) {
    return {{Edit::Kind::Begin, id}, {Edit::Kind::Perform, id, v}, {Edit::Kind::End, id}};
}

// The fake context just records perform_edit and leaves the parameter alone, so the value that
// changes in the second half was written by the sink. Without write permission the Perform is
// dropped but Begin and End still arrive as a pair, so a host that saw a gesture open also sees it
// close.
TEST(HostSink, ForwardsGesturesAndDropsSetWhenTheEditorMayNotWrite) {
    FakeContext ctx;
    HostSink sink(ctx);
    const double before = ctx.normalized(pid::distortion);
    ctx.writable = false;
    ui::automate(sink, pid::distortion, 0.25f);
    EXPECT_EQ(ctx.edits, (std::vector<Edit>{{Edit::Kind::Begin, pid::distortion}, {Edit::Kind::End, pid::distortion}}));
    EXPECT_EQ(ctx.normalized(pid::distortion), before);

    // Starts the record afresh, so that the comparison below sees the second gesture alone.
    ctx.edits.clear();
    ctx.writable = true;
    ui::automate(sink, pid::distortion, 0.25f);
    EXPECT_EQ(ctx.edits, gesture(pid::distortion, 0.25));
    EXPECT_DOUBLE_EQ(ctx.normalized(pid::distortion), 0.25);
}

TEST(Face, DrawsAtAnyWindowSizeWithoutCrashing) {
    // An empty window, the 1080 x 720 face at 0.75 and 1.5 times its size, and a window far too
    // wide for its height.
    for (const ImVec2 size : {ImVec2{0, 0}, ImVec2{810, 540}, ImVec2{1620, 1080}, ImVec2{3000, 200}}) {
        Harness h(size);
        h.frame();
        // The second frame draws with the title font baked into the atlas; the first still uses
        // the proportional fallback.
        h.frame();
        EXPECT_TRUE(h.ctx.edits.empty());
    }
}

TEST(Face, EveryControlIsDescribedWithItsText) {
    Harness h;
    // The middle of three voicings: 0.0, 0.5 and 1.0 select CLASSIC, SWEDISH and RUPTURE.
    h.ctx.params().set_normalized(pid::mode, 0.5);
    h.frame();
    const ui::a11y::Node* mode = h.node("Skarnvel mode: SWEDISH");
    ASSERT_NE(mode, nullptr);
    EXPECT_TRUE(mode->selected);
    // Names that stay put: the voicing's buttons by their option inside one named group, the
    // footswitch by the plug-in's name with its state as the checked state, the preset selector
    // by its label with the preset as its value.
    EXPECT_EQ(mode->name, "SWEDISH");
    const ui::a11y::Node* group = ui::a11y::tree().find(mode->owner);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->role, ui::a11y::Role::Group);
    EXPECT_EQ(group->text, "Skarnvel mode");
    // The group is there to hold the buttons and to name them; it offers no action of its own.
    EXPECT_EQ(group->actions, 0u);
    int in_group = 0;
    for (const auto& n : ui::a11y::nodes()) in_group += n.owner == group->id ? 1 : 0;
    EXPECT_EQ(in_group, 3);
    const ui::a11y::Node* footswitch = h.node("Skarnvel engaged");
    ASSERT_NE(footswitch, nullptr);
    EXPECT_EQ(footswitch->name, "Skarnvel");
    EXPECT_EQ(footswitch->checked, true);
    const ui::a11y::Node* presets = h.node("Preset, Current settings");
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(presets->name, "Preset");
    EXPECT_EQ(presets->value_text, "Current settings");
    EXPECT_NE(h.node("HIGH CONTRAST"), nullptr);
    EXPECT_NE(h.node("REDUCED MOTION"), nullptr);
    int sliders = 0;
    for (const auto& n : ui::a11y::nodes()) sliders += n.role == ui::a11y::Role::Slider ? 1 : 0;
    // One slider for each continuous parameter.
    EXPECT_EQ(sliders, 15);
    EXPECT_EQ(h.node("Preset, Bone Saw"), nullptr);
}

TEST(Face, TabVisitsKnobsThenSelectorFootswitchPresetRowAndToggles) {
    Harness h;
    h.frame();
    std::vector<std::string> order;
    // Fifteen knobs, three voicing segments, then the footswitch, the preset row and the two
    // toggles: 22 stops.
    for (int i = 0; i < 15 + 3 + 4; ++i) {
        h.key(ImGuiKey_Tab);
        // Collects whatever is focused after each Tab. A press that leaves nothing focused makes
        // the list too short, and two nodes focused at once make it too long, so the size check
        // below covers both.
        for (const auto& n : ui::a11y::nodes()) {
            if (n.focused) order.push_back(n.text);
        }
    }
    ASSERT_EQ(order.size(), 22u);
    // rfind from position 0 is a prefix test: the text after the comma is the knob's value, which
    // this test leaves open.
    EXPECT_EQ(order[0].rfind("CHAIN DRIVE DISTORTION, ", 0), 0u) << order[0];
    EXPECT_EQ(order[14].rfind("DYNAMICS & FILTER MIX LIMIT, ", 0), 0u) << order[14];
    EXPECT_EQ(order[15], "Skarnvel mode: CLASSIC");
    EXPECT_EQ(order[17], "Skarnvel mode: RUPTURE");
    EXPECT_EQ(order[18], "Skarnvel engaged");
    EXPECT_EQ(order[19], "Preset, Current settings");
    EXPECT_EQ(order[20], "HIGH CONTRAST");
    EXPECT_EQ(order[21], "REDUCED MOTION");
}

// click() ends with the release frame and no further frame is drawn, so the vertices read below
// come from that same frame. A selector that waited for the next frame to show its new state would
// fail here.
TEST(VoicingSelector, ClickingRuptureSendsOneGestureAndShowsItInTheSameFrame) {
    Harness h;
    h.ctx.params().set_normalized(pid::mode, 0.0);
    h.frame();
    // Segments of (38, 178)-(272, 214), 3 with a 2-point gap: RUPTURE spans x 195.3 to 272.
    h.click({233.0f, 196.0f});
    EXPECT_EQ(h.ctx.edits, gesture(pid::mode, 1.0));
    // The selected segment's gradient bottom colour lies in the RUPTURE segment.
    int in_rupture = 0;
    // The segment width is (234 - 2 * 2) / 3 = 76.67, so the third one starts at 38 + 2 * 78.67 =
    // 195.33. The bounds in the loop leave at most half a point of slack around it, less than the
    // gap to the neighbouring segment.
    int elsewhere = 0;
    for (const ImDrawVert& v : h.root_list().VtxBuffer) {
        if (v.col != im(ui::hex(0x0E131A))) continue;
        (v.pos.x >= 195.0f && v.pos.x <= 272.5f ? in_rupture : elsewhere)++;
    }
    EXPECT_GT(in_rupture, 0);
    EXPECT_EQ(elsewhere, 0);
}

TEST(Sections, BypassDimsTitlesArcsAndPanelsButNotTheSidePanel) {
    Harness h;
    h.frame();
    const ImU32 dim_title = im(ui::rgb(120, 117, 114));
    const ImU32 dim_arc = im(ui::hex(0x363C42));
    const ImU32 shade = im(black(128));
    // None of the three colours may occur while engaged; otherwise finding them after the bypass
    // would prove nothing.
    EXPECT_EQ(h.vertices_of(dim_title), 0);
    EXPECT_EQ(h.vertices_of(dim_arc), 0);
    EXPECT_EQ(h.vertices_of(shade), 0);

    h.ctx.params().set_normalized(pid::bypass, 1.0);
    h.frame();
    EXPECT_GT(h.vertices_of(dim_title), 0);
    EXPECT_GT(h.vertices_of(dim_arc), 0);
    // The shading covers the three section panels only.
    float right = 0.0f;
    // Finds the right edge of the shading. If nothing was shaded it stays 0 and the lower bound
    // below fails.
    for (const ImDrawVert& v : h.root_list().VtxBuffer) {
        if (v.col == shade) right = std::max(right, v.pos.x);
    }
    // The side panel's input meter starts at x 911, so an edge between 850 and 870 reaches across
    // the last section and stops short of that panel.
    EXPECT_GT(right, 850.0f);
    EXPECT_LT(right, 870.0f);
}

TEST(Sections, LevelReadsDecibels) {
    const Control& level = sections()[0].controls[3];
    EXPECT_EQ(level.id, pid::level);
    // Both points lie on the line -12 + 18 * v dB: v = 2/3 gives -12 + 12 = 0.
    EXPECT_EQ(level.format.format(2.0f / 3.0f), "0.0 dB");
    EXPECT_EQ(level.format.format(0.0f), "-12.0 dB");
}

// A parameter added to the table without a knob, or without a face label, shows up here.
TEST(Sections, EveryContinuousParameterHasOneKnobLabelledFromTheTable) {
    for (const plugin::ParamInfo& info : plugin::param_infos()) {
        // Counted over all sections, so a parameter with two knobs fails just as one without a
        // knob does. Parameters of another kind must have none.
        int knobs = 0;
        for (const Section& section : sections()) {
            for (const Control& c : section.controls) {
                if (c.id != info.id) continue;
                ++knobs;
                EXPECT_EQ(c.label, info.face_label);
                EXPECT_EQ(c.short_label, info.face_short_label);
            }
        }
        const bool continuous = info.kind == plugin::ParamKind::Continuous;
        EXPECT_EQ(knobs, continuous ? 1 : 0) << info.name;
        if (continuous) {
            EXPECT_FALSE(info.face_label.empty()) << info.name;
        }
    }
}

TEST(Sections, RowLabelsShortenSmallestFirstAndShareOneSize) {
    Harness h;
    // After one frame the title family is still served by the proportional fallback, so the width
    // measured further down comes from that font.
    h.frame();
    const Section& chain = sections()[0];
    std::vector<const Control*> controls;
    for (const Control& c : chain.controls) controls.push_back(&c);
    const float s = 1.0f;
    const float t = 11.5f;
    // The part of a label rectangle that is not available to its text. row_of_width adds it back,
    // so its argument is the net text width: 400 makes a rectangle 414 wide.
    const float pad = 4.0f + 10.0f;
    // Lays out the first section's labels as if each knob had the same room, which leaves the text
    // lengths as the one difference between them.
    auto row_of_width = [&](float available) {
        std::vector<ui::KnobGeometry> knobs(controls.size());
        for (auto& k : knobs) k.label_rect = {{0, 0}, {available + pad, 17}};
        return fit_row(controls, knobs, s);
    };
    auto texts = [](const std::vector<LabelFit>& fits) {
        std::vector<std::string> out;
        for (const auto& f : fits) out.emplace_back(f.text);
        return out;
    };
    // Exact comparison works because the sizes asked for, 11.5 and 10, have exact float values.
    auto all_at = [](const std::vector<LabelFit>& fits, float size) {
        for (const auto& f : fits) {
            if (f.size != size) return false;
        }
        return true;
    };

    // Wide enough for everything: full labels at T.
    auto wide = row_of_width(400.0f);
    EXPECT_EQ(texts(wide), (std::vector<std::string>{"DISTORTION", "CHAINSAW MIX", "LOW MIX", "LEVEL"}));
    EXPECT_TRUE(all_at(wide, t));

    // DISTORTION fits at T - 1 but CHAINSAW MIX does not: only the latter shortens.
    const float distortion = text_width("DISTORTION", family_font(t - 1.0f));
    // The limit is measured from the font instead of written as a number, so it follows the font
    // in use. The extra half point keeps rounding from pushing DISTORTION over the edge.
    auto one = row_of_width(distortion + 0.5f);
    EXPECT_EQ(texts(one), (std::vector<std::string>{"DISTORTION", "SAW MIX", "LOW MIX", "LEVEL"}));

    // Nothing fits even at 10: both long labels shorten, the row ends at size 10.
    auto narrow = row_of_width(5.0f);
    // LOW MIX and LEVEL stay whole although they do not fit in 5 points either.
    EXPECT_EQ(texts(narrow), (std::vector<std::string>{"DIST", "SAW MIX", "LOW MIX", "LEVEL"}));
    EXPECT_TRUE(all_at(narrow, 10.0f));
}

// ---- header, presets, toggles ------------------------------------------------------------

const ImVec2 preset_row_centre{923.0f, 30.0f};
// Menu rows are 28 high and start at y 50, just below the preset row. Row 2 has its centre at 50 +
// 56 + 14 = 120, the height at which the footswitch's block lies underneath.
ImVec2 menu_row_centre(int j) { return {923.0f, 50.0f + 28.0f * static_cast<float>(j) + 14.0f}; }

TEST(PresetMenu, LoadsModeFirstThenFifteenParametersAndLeavesBypass) {
    Harness h;
    // Bypass is switched on first, so that a preset load that reset it, or a click that fell
    // through to the footswitch, would show.
    h.ctx.params().set_normalized(pid::bypass, 1.0);
    h.frame();
    h.click(preset_row_centre);
    ASSERT_TRUE(h.face().preset_menu_open);
    EXPECT_TRUE(h.ctx.edits.empty());

    // "Bone Saw" is row 2; the menu lies over the footswitch, which must not see the click.
    h.click(menu_row_centre(2));
    EXPECT_FALSE(h.face().preset_menu_open);
    std::vector<Edit> expected;
    for (const auto& t : plugin::targets(plugin::factory_presets[2])) {
        // The round trip through float repeats the rounding of the value on its way through the
        // editor. Edit compares doubles exactly, and 0.1, for one, differs from 0.1f in the ninth
        // decimal.
        const auto g = gesture(t.id, static_cast<double>(static_cast<float>(t.normalized)));
        expected.insert(expected.end(), g.begin(), g.end());
    }
    // Mode and fifteen parameters make 16 gestures of three edits each. An assertion rather than
    // an expectation, as front() below needs a non-empty list.
    ASSERT_EQ(h.ctx.edits.size(), 48u);
    EXPECT_EQ(h.ctx.edits, expected);
    EXPECT_EQ(h.ctx.edits.front().id, pid::mode);
    EXPECT_TRUE(h.ctx.params().bypass());

    h.frame();
    // The name appears although bypass is still on, so bypass takes no part in matching a preset.
    EXPECT_NE(h.node("Preset, Bone Saw"), nullptr);
    // The name follows from the parameter values and not from the last choice in the menu: a
    // change of 0.001 in one of them is enough to lose it.
    h.ctx.params().set_normalized(pid::level, h.ctx.normalized(pid::level) + 0.001);
    h.frame();
    EXPECT_NE(h.node("Preset, Current settings"), nullptr);
}

TEST(PresetMenu, ClosesOnOutsideClickEscapeAndSecondClick) {
    struct Case {
        const char* name;
        std::function<void(Harness&)> close;
    };
    const Case cases[] = {
        {"outside click",
         [](Harness& h) {
             h.click({450.0f, 40.0f});
         }},
        {"escape", [](Harness& h) { h.key(ImGuiKey_Escape); }},
        {"row again", [](Harness& h) { h.click(preset_row_centre); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Harness h;
        h.frame();
        h.click(preset_row_centre);
        ASSERT_TRUE(h.face().preset_menu_open);
        // Draws the open menu at rest, so that the row found below proves it is on screen and its
        // absence after closing means something.
        h.frame();
        ASSERT_NE(h.node("Full Chainsaw"), nullptr);
        c.close(h);
        EXPECT_FALSE(h.face().preset_menu_open);
        EXPECT_TRUE(h.ctx.edits.empty());
        // The flag drops at once, but the nodes are those of the last frame, so one more is needed
        // before the rows are gone from the tree.
        h.frame();
        EXPECT_EQ(h.node("Full Chainsaw"), nullptr);
    }
}

TEST(ViewOptions, TogglesFlipTheirFlagAndReadOnOrOff) {
    EXPECT_EQ(view_toggle_text("HIGH CONTRAST", false), "HIGH CONTRAST  OFF");
    EXPECT_EQ(view_toggle_text("HIGH CONTRAST", true), "HIGH CONTRAST  ON");
    Harness h;
    h.frame();
    ASSERT_NE(h.node("HIGH CONTRAST"), nullptr);
    // An optional, because a node without a checked state is something else than one that is off.
    EXPECT_EQ(h.node("HIGH CONTRAST")->checked, std::optional<bool>(false));
    h.click({950.0f, 660.0f});
    EXPECT_TRUE(h.face().high_contrast);
    EXPECT_FALSE(h.face().reduced_motion);
    h.frame();
    EXPECT_EQ(h.node("HIGH CONTRAST")->checked, std::optional<bool>(true));
    h.click({950.0f, 684.0f});
    EXPECT_TRUE(h.face().reduced_motion);
    // Both toggles belong to the view and not to the sound, so the host hears nothing of them.
    EXPECT_TRUE(h.ctx.edits.empty());
}

// ---- bypass column -----------------------------------------------------------------------

TEST(Footswitch, ClickOnTheLampOrSpaceTogglesBypass) {
    Harness h;
    h.frame();
    h.click({966.0f, 112.0f});  // the lamp, inside the footswitch's block
    EXPECT_EQ(h.ctx.edits, gesture(pid::bypass, 1.0));
    h.frame();
    ASSERT_NE(h.node("Skarnvel bypassed"), nullptr);

    EXPECT_EQ(h.node("Skarnvel bypassed")->name, "Skarnvel");
    EXPECT_EQ(h.node("Skarnvel bypassed")->checked, false);

    h.ctx.edits.clear();
    // Key presses go to the focused node. The node was asserted above, so the pointer can be used
    // here.
    ui::set_focus(h.node("Skarnvel bypassed")->id);
    h.key(ImGuiKey_Space);
    EXPECT_EQ(h.ctx.edits, gesture(pid::bypass, 0.0));

    // Refused writes: Begin and End reach the host, the value stays.
    h.ctx.edits.clear();
    // The focus is still on the footswitch and the plug-in is engaged again, so Enter asks for
    // bypass and the refusal shows in the value staying off.
    h.ctx.writable = false;
    h.key(ImGuiKey_Enter);
    EXPECT_EQ(h.ctx.edits, (std::vector<Edit>{{Edit::Kind::Begin, pid::bypass}, {Edit::Kind::End, pid::bypass}}));
    EXPECT_FALSE(h.ctx.params().bypass());
}

TEST(Footswitch, LampFadesOverATenthAndAHalfOrJumpsWithReducedMotion) {
    // A bare context is enough here, because lamp_level needs a frame time, a current window for
    // the id and no face. The font atlas has to be built before NewFrame, which asserts on an
    // unbuilt one.
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = {100, 100};
    unsigned char* pixels = nullptr;
    int w = 0, hgt = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &hgt);
    // A quarter of the 0.12 s fade, so each call moves the level by 0.25. Every call advances the
    // fade once, which lets one ImGui frame stand for a whole series.
    io.DeltaTime = 0.03f;
    ImGui::NewFrame();
    ImGui::Begin("lamp");
    const ImGuiID id = ImGui::GetID("switch");
    EXPECT_FLOAT_EQ(lamp_level(id, true, false), 1.0f);  // a new window starts where it is
    EXPECT_FLOAT_EQ(lamp_level(id, false, false), 0.75f);
    EXPECT_FLOAT_EQ(lamp_level(id, false, false), 0.5f);
    // Reversed halfway, the fade turns round from the level it had reached instead of jumping to
    // an end.
    EXPECT_FLOAT_EQ(lamp_level(id, true, false), 0.75f);
    EXPECT_NEAR(lamp_level(id, false, false), 0.5f, 1e-6f);
    EXPECT_NEAR(lamp_level(id, false, false), 0.25f, 1e-6f);
    EXPECT_FLOAT_EQ(lamp_level(id, false, false), 0.0f);
    // The level stops at 0 instead of running on below it.
    EXPECT_FLOAT_EQ(lamp_level(id, false, false), 0.0f);
    // With reduced motion the level goes to its target in a single call, in both directions.
    EXPECT_FLOAT_EQ(lamp_level(id, true, true), 1.0f);
    EXPECT_FLOAT_EQ(lamp_level(id, false, true), 0.0f);
    ImGui::End();
    ImGui::EndFrame();
    ImGui::DestroyContext(context);
}

TEST(Meters, FillFraction) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float level, fill;
    };
    // The scale runs from -60 to +6 dB, 66 dB in all. Level 1 is 0 dB and fills 60/66 = 10/11;
    // 0.01 is -40 dB and fills 20/66; 2 is +6.02 dB and is held at 1. At or below -60 dB the bar
    // is empty, as it is for zero, negative and non-finite levels, infinity included.
    const Case cases[] = {
        {1.0f, 10.0f / 11.0f}, {2.0f, 1.0f}, {0.01f, 20.0f / 66.0f}, {0.001f, 0.0f}, {0.0f, 0.0f}, {-1.0f, 0.0f},
        {nan, 0.0f},           {inf, 0.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(meter_fill(c.level), c.fill, 1e-5f) << c.level;
}

TEST(Meters, ClipLightHoldsForOneAndAHalfSecondsAndMonoRightBarsStayEmpty) {
    Harness h;
    const ImU32 lit = im(ui::hex(0xF02C1E));
    const ImU32 fill_top = im(ui::rgb(244, 124, 60));
    // Twice full scale: enough to clip and to fill the bar to its top. The right channel is not
    // set.
    h.ctx.set_meter(plugin::meter_id::input_left, 2.0f);
    h.frame();
    EXPECT_GT(h.vertices_of(lit), 0);
    // The left input bar fills completely; the right bars (mono: 0) draw no fill.
    float left_edge = 1e9f;
    // The two edges start out of range on opposite sides. If no fill was drawn, left_edge stays at
    // 1e9 and its check fails.
    float right_edge = 0.0f;
    for (const ImDrawVert& v : h.root_list().VtxBuffer) {
        if (v.col != fill_top) continue;
        left_edge = std::min(left_edge, v.pos.x);
        right_edge = std::max(right_edge, v.pos.x);
    }
    EXPECT_NEAR(left_edge, 911.0f, 0.01f);
    EXPECT_LT(right_edge, 934.0f);

    h.ctx.set_meter(plugin::meter_id::input_left, 0.5f);
    // Time here is the frame time handed to ImGui, so nothing waits. The level is already below
    // full scale, and what keeps the light on is the hold alone.
    for (int i = 0; i < 14; ++i) h.frame(0.1f);  // 1.4 s after the clip
    EXPECT_GT(h.vertices_of(lit), 0);
    // 1.4 + 0.15 = 1.55 s, just past the hold of 1.5 s.
    h.frame(0.15f);
    EXPECT_EQ(h.vertices_of(lit), 0);

    // Infinity is no clip.
    h.ctx.set_meter(plugin::meter_id::input_left, std::numeric_limits<float>::infinity());
    h.frame();
    EXPECT_EQ(h.vertices_of(lit), 0);
}

}  // namespace
}  // namespace skarnvel::editor

namespace skarnvel::editor {
namespace {

TEST(Art, UploadsOncePerContextInOrderAndReleasesThroughItsRenderer) {
    fake::Harness h;
    h.frame();
    // A second frame in the same context must add no uploads to the list checked below.
    h.frame();
    std::vector<std::string> names;
    for (const auto& u : h.textures.uploads) {
        names.push_back(u.name);
        EXPECT_TRUE(u.pixels);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"skarnvel-plate-0", "skarnvel-plate-1", "skarnvel-knob",
                                               "skarnvel-lamp-on", "skarnvel-lamp-off", "skarnvel-foot-up"}));
    ASSERT_EQ(h.textures.uploads.size(), 6u);
    EXPECT_EQ(h.textures.uploads[0].width, 1080);
    EXPECT_EQ(h.textures.uploads[0].height, 1440);
    ASSERT_TRUE(h.face().art.has_value());
    EXPECT_FLOAT_EQ(h.face().art->plate_tiles[1].u0, 0.5f);
    EXPECT_EQ(h.face().art_context, ImGui::GetCurrentContext());

    // After the release the face holds no art, so the next frame uploads a full set again: 6 + 6 =
    // 12.
    h.face().release_art(h.textures);
    EXPECT_EQ(h.textures.released.size(), 6u);
    h.frame();
    EXPECT_EQ(h.textures.uploads.size(), 12u);
}

}  // namespace
}  // namespace skarnvel::editor

namespace skarnvel::editor {
namespace {

// Top edge of what was drawn with `texture` in the root list, or NaN.
float top_of_texture(const ImDrawList& list, ImTextureID texture) {
    // NaN stands for nothing drawn. It equals no number, so a check for an expected height fails
    // when the texture is missing.
    float top = std::numeric_limits<float>::quiet_NaN();
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.TextureId != texture) continue;
        for (unsigned i = 0; i < cmd.ElemCount; ++i) {
            // Indices count from their command's own vertex offset: index 3 in a command with
            // VtxOffset 100 means vertex 103.
            const float y = list.VtxBuffer[cmd.VtxOffset + list.IdxBuffer[cmd.IdxOffset + i]].pos.y;
            top = std::isnan(top) ? y : std::min(top, y);
        }
    }
    return top;
}

TEST(Footswitch, TooltipAndPressedBody) {
    fake::Harness h;
    h.move({966.0f, 200.0f});
    h.frame();
    h.frame();
    EXPECT_EQ(ui::tooltip_text(), "Skarnvel is ENGAGED. Click, Space or Enter to bypass it.");
    const ImTextureID foot = h.face().art->footswitch_image;
    EXPECT_FLOAT_EQ(top_of_texture(h.root_list(), foot), 154.0f);
    // Taken as a baseline, because the colour is present before the press; what counts is the
    // increase.
    const int light_shadow = h.vertices_of(im(black(150)));  // the preset row uses it too

    ImGui::GetIO().MouseDown[0] = true;  // held: the body sinks by s and the shadow lightens
    h.frame();
    EXPECT_FLOAT_EQ(top_of_texture(h.root_list(), foot), 155.0f);
    EXPECT_GT(h.vertices_of(im(black(150))), light_shadow);
    // The press alone sends nothing; the gesture goes out on release.
    EXPECT_TRUE(h.ctx.edits.empty());
    ImGui::GetIO().MouseDown[0] = false;
    h.frame();
    EXPECT_EQ(h.ctx.edits, gesture(pid::bypass, 1.0));
    EXPECT_EQ(footswitch_tooltip(true), "Skarnvel is BYPASSED. Click, Space or Enter to engage it.");
}

}  // namespace
}  // namespace skarnvel::editor

namespace skarnvel::editor {
namespace {

TEST(TitleFont, InstalledOncePerContextWithProportionalFallbackUntilBaked) {
    fake::Harness h;
    // The constructor bakes the kit's fonts, while the title font is installed by the first draw.
    EXPECT_FALSE(h.face().font_context.has_value());
    h.frame();
    ASSERT_TRUE(h.face().font_context.has_value());
    EXPECT_EQ(*h.face().font_context, ImGui::GetCurrentContext());
    // Not baked yet: the proportional family stands in.
    EXPECT_EQ(family_font(20.0f).font, proportional_font(20.0f).font);
    h.frame();  // the host rebuilt the atlas before this frame
    EXPECT_NE(family_font(20.0f).font, proportional_font(20.0f).font);
    EXPECT_EQ(title_font(20.0f).font, family_font(20.0f).font);
}

TEST(Art, NewContextUploadsAnewAndReleasesOnlyThroughTheSameRenderer) {
    fake::Harness h;
    h.frame();
    ImGuiContext* first = ImGui::GetCurrentContext();
    auto frame_in_new_context = [&](TextureHost& host) {
        // With a context already current, CreateContext does not make the new one current, hence
        // the explicit switch. The face is drawn directly, since h.frame() would switch back to
        // the harness's own context.
        ImGuiContext* other = ImGui::CreateContext();
        ImGui::SetCurrentContext(other);
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {1080, 720};
        unsigned char* pixels = nullptr;
        int w = 0, hgt = 0;
        // The harness bakes its own atlas only, so this one has to be built here before NewFrame.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &hgt);
        ImGui::NewFrame();
        h.face().draw(h.ctx, host);
        EXPECT_EQ(h.face().art_context, other);
        ImGui::Render();
        ImGui::DestroyContext(other);
        // Destroying the current context leaves none current, and later ImGui calls need one.
        ImGui::SetCurrentContext(first);
    };
    frame_in_new_context(h.textures);
    // The same renderer got the second set, so the first six textures could be released through
    // it.
    EXPECT_EQ(h.textures.uploads.size(), 12u);
    EXPECT_EQ(h.textures.released.size(), 6u);

    // Another renderer: the old one took its textures with it, so nothing is released there.
    fake::FakeTextures other_host;
    frame_in_new_context(other_host);
    EXPECT_EQ(other_host.uploads.size(), 6u);
    EXPECT_TRUE(other_host.released.empty());
    EXPECT_EQ(h.textures.released.size(), 6u);
}

}  // namespace
}  // namespace skarnvel::editor

namespace skarnvel::editor {
namespace {

bool draws_texture(const ImDrawList& list, ImTextureID texture) {
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        // A command can carry a texture and yet have no elements; such a command draws nothing and
        // does not count.
        if (cmd.TextureId == texture && cmd.ElemCount > 0) return true;
    }
    return false;
}

TEST(Footswitch, LampFollowsTheClickInTheSameFrameOnlyWithReducedMotion) {
    for (const bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "animated");
        fake::Harness h;
        // Set before the first frame, so the whole run uses the same kind of motion.
        h.face().reduced_motion = reduced;
        h.frame();
        const Art& art = *h.face().art;
        EXPECT_TRUE(draws_texture(h.root_list(), art.lamp_on_image));
        h.click({966.0f, 272.0f});  // the status text is part of the footswitch too
        ASSERT_EQ(h.ctx.edits, gesture(pid::bypass, 1.0));
        // One 1/30 s frame into a 0.12 s fade the lamp is still above half.
        EXPECT_EQ(draws_texture(h.root_list(), art.lamp_off_image), reduced);
        // Four frames since the release make 4/30 = 0.133 s, past the end of the fade, so both
        // cases now show the lamp off.
        for (int i = 0; i < 3; ++i) h.frame();
        EXPECT_TRUE(draws_texture(h.root_list(), art.lamp_off_image));
        EXPECT_FALSE(draws_texture(h.root_list(), art.lamp_on_image));
    }
}

TEST(Header, TitleGlowsOnlyWhenEngagedAndGreysWhenBypassed) {
    struct Case {
        bool high_contrast, bypassed, glow, grey;
    };
    const Case cases[] = {
        {false, false, true, false},
        {false, true, false, true},
        {true, false, false, false},
        {true, true, false, false},
    };
    // The exact colour and alpha of the title's glow; the grey below is the bypassed title. High
    // contrast uses neither, whatever the bypass state.
    const ImU32 glow = im(ui::at_alpha(ui::rgb(236, 106, 36), 30));
    const ImU32 grey = im(ui::hex(0xA39F9B));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "high contrast " << c.high_contrast << ", bypassed " << c.bypassed);
        fake::Harness h;
        h.face().high_contrast = c.high_contrast;
        h.ctx.params().set_normalized(pid::bypass, c.bypassed ? 1.0 : 0.0);
        h.frame();
        EXPECT_EQ(h.vertices_of(glow) > 0, c.glow);
        EXPECT_EQ(h.vertices_of(grey) > 0, c.grey);
    }
}

}  // namespace
}  // namespace skarnvel::editor

namespace skarnvel::editor {
namespace {

TEST(PresetMenu, OperableByKeyboardAlone) {
    fake::Harness h;
    h.frame();
    ui::set_focus(h.node("Preset, Current settings")->id);
    h.key(ImGuiKey_Space);
    ASSERT_TRUE(h.face().preset_menu_open);
    h.key(ImGuiKey_Tab);  // the first menu row follows the preset row in the tab order
    ASSERT_TRUE(h.node("Full Chainsaw")->focused);
    h.key(ImGuiKey_Enter);
    EXPECT_FALSE(h.face().preset_menu_open);
    // As many edits as a choice made with the pointer: 16 gestures of three.
    EXPECT_EQ(h.ctx.edits.size(), 48u);
    h.frame();
    EXPECT_NE(h.node("Preset, Full Chainsaw"), nullptr);
}

// Escape or a chosen row, with the focus in the menu or on the selector: the menu closes, the
// focus is (back) on the selector, readers are told in the order they expect, and the next Tab
// goes on from the selector.
TEST(PresetMenu, ClosingFromTheKeyboardLeavesTheFocusOnTheSelector) {
    struct Case {
        const char* name;
        bool focus_in_menu;
        ImGuiKey key;
        const char* shown;  // the selector's value afterwards
    };
    const Case cases[] = {
        {"escape on a row", true, ImGuiKey_Escape, "Current settings"},
        {"enter on a row", true, ImGuiKey_Enter, "Full Chainsaw"},
        {"escape on the selector", false, ImGuiKey_Escape, "Current settings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake::Harness h;
        h.frame();
        // The selector is looked up by id later on, because its text changes with the preset while
        // the id stays.
        const ImGuiID selector = h.node("Preset, Current settings")->id;
        ui::set_focus(selector);
        h.key(ImGuiKey_Space);
        ASSERT_TRUE(h.face().preset_menu_open);
        if (c.focus_in_menu) {
            h.key(ImGuiKey_Tab);
            ASSERT_TRUE(h.node("Full Chainsaw")->focused);
        }
        // A copy, because the next frame replaces the nodes and both states are compared further
        // down.
        const std::vector<ui::a11y::Node> open = ui::a11y::nodes();
        ImGuiIO& io = ImGui::GetIO();
        // Fed by hand instead of through key(), which would draw the release frame too before
        // key_consumed() could be read for the press.
        ui::feed_key(io, c.key, true);
        h.frame();
        // Escape closes the menu and nothing else: the window passes no used key to the host.
        EXPECT_TRUE(ui::key_consumed());
        ui::feed_key(io, c.key, false);
        EXPECT_FALSE(h.face().preset_menu_open);
        h.frame();
        const std::vector<ui::a11y::Node> closed = ui::a11y::nodes();
        const ui::a11y::Node* now = ui::a11y::tree().find(selector);
        ASSERT_NE(now, nullptr);
        EXPECT_TRUE(now->focused);
        EXPECT_EQ(now->value_text, c.shown);
        EXPECT_EQ(now->expanded, false);

        // What readers are told: a row loses the focus while it still exists, the rows go, the
        // focus arrives on the selector after them, and the selector collapses once it has it.
        std::vector<std::string> told;
        for (const access::Change& ch : access::changes(open, closed)) {
            using Kind = access::Change::Kind;
            // A removed node has no present state, so its name has to come from the earlier one.
            const ui::a11y::Node* n = ch.now != nullptr ? ch.now : ch.before;
            if (ch.kind == Kind::FocusLost) told.push_back("focus lost: " + n->text);
            // One row speaks for all of them; the other removals are left out to keep the expected
            // list short.
            if (ch.kind == Kind::Removed && n->text == "Full Chainsaw") told.push_back("removed: Full Chainsaw");
            if (ch.kind == Kind::Expanded) told.push_back("collapsed: " + access::name_of(*n));
            if (ch.kind == Kind::FocusGained) told.push_back("focus: " + access::name_of(*n));
        }
        const std::vector<std::string> expected =
            c.focus_in_menu ? std::vector<std::string>{"focus lost: Full Chainsaw", "removed: Full Chainsaw",
                                                       "focus: Preset", "collapsed: Preset"}
                            : std::vector<std::string>{"removed: Full Chainsaw", "collapsed: Preset"};
        // Compares the order as well as the contents. With the focus on the selector from the
        // start, no focus change is reported at all.
        EXPECT_EQ(told, expected);

        // HIGH CONTRAST is the stop after the preset row, so Tab carries on from the selector and
        // does not begin again at the first knob.
        h.key(ImGuiKey_Tab);
        EXPECT_TRUE(h.node("HIGH CONTRAST")->focused);
    }
}

}  // namespace
}  // namespace skarnvel::editor
