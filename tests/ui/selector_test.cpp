// The selector and the lamp in real Dear ImGui frames.
#include <gtest/gtest.h>

#include <limits>

#include "ui/a11y.h"
#include "ui/fonts.h"
#include "ui/input.h"
#include "ui/interact.h"
#include "ui/switch.h"
#include "ui/imgui_fixture.h"

namespace skarnvel::ui {
namespace {

using test::RecordingSink;
// Drives a three-segment selector and a lamp painter through real Dear ImGui frames, and checks
// the gestures, accessibility nodes, focus and colours that come out. A selector test sets up
// input on the fixture, runs a frame, then reads the sink or the response. After the frame, run()
// copies the last Set back into the widget, so the next frame starts from the edited value. The
// sink keeps its events until it is cleared, so steps that compare events exactly must start with
// an empty sink. The lamp tests paint one frame per level and inspect the draw list's colours and
// textures.
constexpr std::uint32_t mode = 66;

class SelectorWidget : public ::testing::Test {
  protected:
    SelectorWidget() {
        selector.label = "Skarnvel mode";
        selector.options = {"CLASSIC", "SWEDISH", "RUPTURE"};
        selector.id = mode;
        // This point lies outside the selector's rectangle, so no segment is hovered at first. The
        // frame that follows fills ids before a test uses them.
        f.move_to({900, 700});
        run();
    }
    // One frame; the value follows the last Set, as the editor's parameter would.
    void run() {
        f.frame([&] {
            for (std::size_t i = 0; i < 3; ++i) ids[i] = Selector::segment_id(mode, i);
            response = selector.show(rect, scale, skin, f.sink);
        });
        // An old Set stays in the sink until clear(), and it would overwrite a value that a test
        // assigned by hand. Such an assignment lasts beyond one frame only while the sink holds no
        // Set.
        const auto sets = f.sink.set_values();
        if (!sets.empty()) selector.value = sets.back();
    }
    void click(std::size_t segment) {
        // Without this, two clicks in quick succession could count as a double-click.
        f.forget_clicks();
        // The gap has to match the widget's own so that the centres fall on the drawn segments. At
        // scale 1 each segment is (300 - 2 x 2) / 3 = 98.67 wide, and the middle one is centred at
        // x = 250.
        const auto segs = segment_rects(rect, 3, 2.0f * scale);
        f.move_to(segs[segment].center());
        run();
        f.press();
        run();
        f.release();
        run();
    }
    std::optional<std::size_t> selected_node() const {
        for (std::size_t i = 0; i < 3; ++i) {
            const a11y::Node* n = a11y::tree().find(ids[i]);
            if (n != nullptr && n->selected) return i;
        }
        return std::nullopt;
    }

    test::ImGuiFixture f;
    Selector selector;
    Rect rect{{100, 300}, {400, 330}};
    float scale = 1.0f;
    Skin skin;
    SelectorResponse response;
    ImGuiID ids[3] = {};
};

TEST_F(SelectorWidget, ValueSelectsByRoundingAndNodesAreRadioButtons) {
    // With three options the index is the value times 2, rounded: 0.74 gives 1.48 and picks 1,
    // 0.75 gives 1.5 and picks 2. NaN falls back to the first segment.
    for (auto [value, index] :
         {std::pair{0.5f, 1u}, {0.74f, 1u}, {0.75f, 2u}, {0.0f, 0u}, {std::numeric_limits<float>::quiet_NaN(), 0u}}) {
        selector.value = value;
        run();
        EXPECT_EQ(selected_node(), index) << value;
    }
    const a11y::Node* n = a11y::tree().find(ids[1]);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->role, a11y::Role::RadioButton);
    EXPECT_EQ(n->text, "Skarnvel mode: SWEDISH");
    EXPECT_TRUE(n->supports(a11y::Action::Activate));
    // Showing a value that lies between two options, such as 0.74, must not send a Set that
    // corrects it.
    EXPECT_TRUE(f.sink.events.empty());
}

TEST_F(SelectorWidget, ClickChoosesOnceAndReclickDoesNothing) {
    std::optional<std::size_t> chosen;
    f.forget_clicks();
    f.move_to(segment_rects(rect, 3, 2.0f)[1].center());
    run();
    f.press();
    run();
    f.release();
    run();  // a click completes on release
    // The choice is reported by the frame that sees the release. Every run() replaces response, so
    // it has to be read before the next frame.
    chosen = response.chosen;
    EXPECT_EQ(chosen, 1u);
    EXPECT_EQ(f.sink.events, RecordingSink::complete(mode, 0.5f));
    // run() updates selector.value only after the frame, so the node can be selected here only if
    // the widget applies the choice before it publishes its nodes.
    EXPECT_EQ(selected_node(), 1u);
    EXPECT_EQ(response.focused, 1u);

    f.sink.clear();
    click(1);
    EXPECT_TRUE(f.sink.events.empty());
    EXPECT_FALSE(response.chosen.has_value());
}

TEST_F(SelectorWidget, ArrowKeysMoveFromTheFocusedSegment) {
    // First segment focused and selected: ArrowLeft keeps both and sends nothing.
    click(0);
    f.tap(ImGuiKey_LeftArrow);
    run();
    EXPECT_TRUE(f.sink.events.empty());
    EXPECT_EQ(response.focused, 0u);
    EXPECT_TRUE(key_consumed());

    // First focused while the last is selected: ArrowLeft chooses the first.
    selector.value = 1.0f;
    run();
    f.tap(ImGuiKey_LeftArrow);
    run();
    // Counting from the selected segment would go from 2 to 1 and send 0.5. Counting from the
    // focused one stops at 0 and sends 0.0.
    EXPECT_EQ(f.sink.events, RecordingSink::complete(mode, 0.0f));
    EXPECT_EQ(response.chosen, 0u);

    // End moves focus to the last segment and chooses it.
    f.sink.clear();
    f.tap(ImGuiKey_End);
    run();
    EXPECT_EQ(f.sink.events, RecordingSink::complete(mode, 1.0f));
    EXPECT_EQ(response.focused, 2u);

    // One key moves one segment, even though focus passes over later segments in the frame.
    f.sink.clear();
    f.tap(ImGuiKey_Home);
    run();
    f.tap(ImGuiKey_RightArrow);
    run();
    // Home sends 0.0 and ArrowRight sends 0.5. If segment 1 handled the same key press again after
    // receiving focus, a further Set of 1.0 would follow.
    EXPECT_EQ(f.sink.set_values(), (std::vector<float>{0.0f, 0.5f}));
    EXPECT_EQ(response.focused, 1u);

    // Ctrl+Arrow is not the selector's.
    f.sink.clear();
    f.ctrl(true);
    f.tap(ImGuiKey_RightArrow);
    run();
    f.ctrl(false);
    EXPECT_TRUE(f.sink.events.empty());
    // The key has to stay unconsumed so that the host can still use it.
    EXPECT_FALSE(key_consumed());
}

TEST_F(SelectorWidget, KeyboardAndAssistiveActivation) {
    a11y::request(ids[2], a11y::Action::Focus);
    run();
    EXPECT_EQ(response.focused, 2u);
    f.tap(ImGuiKey_Space);
    run();
    // The sink was not cleared after the focus request, so this exact match also proves that
    // moving focus alone chooses nothing.
    EXPECT_EQ(f.sink.events, RecordingSink::complete(mode, 1.0f));

    f.sink.clear();
    a11y::request(ids[1], a11y::Action::Activate);
    run();
    EXPECT_EQ(f.sink.events, RecordingSink::complete(mode, 0.5f));
    EXPECT_EQ(response.chosen, 1u);
    run();
    // The three events are Begin, Set and End of one gesture. The extra frame shows that a request
    // is served once and does not fire again.
    EXPECT_EQ(f.sink.events.size(), 3u);
}

TEST_F(SelectorWidget, NoOptionsAndOneOption) {
    selector.options.clear();
    run();
    EXPECT_FALSE(response.chosen.has_value());
    EXPECT_TRUE(a11y::nodes().empty());
    EXPECT_TRUE(f.draw_list()->VtxBuffer.empty());

    selector.options = {"ONLY"};
    // A single option has only index 0, so it counts as selected at 0.7 too. Clicking it is
    // therefore a reclick and must not send 0.0.
    selector.value = 0.7f;
    f.move_to(rect.center());
    run();
    f.press();
    run();
    f.release();
    run();
    EXPECT_TRUE(f.sink.events.empty());
}

TEST_F(SelectorWidget, DrawingFollowsSkinAndBypass) {
    skin.accent = rgb(200, 100, 40);
    selector.value = 0.5f;
    run();
    EXPECT_TRUE(f.has_colour(to_imgui(scaled(skin.accent, 0.45f))));
    EXPECT_TRUE(f.has_colour(to_imgui(rgb(6, 6, 8))));  // plate

    selector.bypassed = true;
    run();
    // Bypass halves the accent first and the fill factor of 0.45 is applied to that result, so the
    // order of the two scaled() calls matters if they round.
    EXPECT_TRUE(f.has_colour(to_imgui(scaled(scaled(skin.accent, 0.5f), 0.45f))));
    EXPECT_TRUE(f.has_colour(to_imgui(skin.accent)));  // the outline keeps the full accent

    skin.high_contrast = true;
    run();
    // The selector is still bypassed here, so high contrast has to show the full ink colour even
    // then.
    EXPECT_TRUE(f.has_colour(to_imgui(skin.ink)));
    EXPECT_TRUE(f.has_colour(to_imgui(rgb(0, 0, 0))));
    EXPECT_FALSE(f.has_colour(to_imgui(rgb(6, 6, 8))) && f.has_colour(to_imgui(rgb(15, 15, 15))));
}

TEST(SelectorLabels, ShortenDownToOneCharacter) {
    test::ImGuiFixture f;
    f.frame([] {
        const float size = 10.0f;
        EXPECT_EQ(fit_segment_label("SWEDISH", 1000.0f, size), "SWEDISH");
        const char* steps[] = {"SWDSH", "SWDS", "SWD", "SW", "S"};
        for (const char* expected : steps) {
            // The space offered is exactly the width of the expected text, so a label that just
            // fits must be accepted. A strict comparison would cut one character too many.
            EXPECT_EQ(fit_segment_label("SWEDISH", text_width(expected, proportional_family, size), size), expected);
        }
        // One character is the lower limit even where it does not fit, so a non-empty label never
        // disappears.
        EXPECT_EQ(fit_segment_label("SWEDISH", 0.5f, size), "S");
        EXPECT_EQ(fit_segment_label("", 0.0f, size), "");
    });
}

class Lamp : public ::testing::Test {
  protected:
    void paint(float level) {
        f.frame([&] { paint_lamp(ImGui::GetWindowDrawList(), {50, 50}, 10.0f, level, skin); });
    }
    test::ImGuiFixture f;
    Skin skin;
    // The handles are arbitrary distinct numbers, used only for comparison with the textures in
    // the draw list.
    ImTextureID lit = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0x11));
    ImTextureID unlit = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0x22));
};

TEST_F(Lamp, ImagesSwitchAtHalfWithoutBlending) {
    skin.images[Skin::lamp_lit_slot] = lit;
    skin.images[Skin::lamp_unlit_slot] = unlit;
    paint(0.4f);
    EXPECT_EQ(f.textures().back(), unlit);
    // Plain white means the image is drawn untinted: a level of 0.4 does not dim it.
    EXPECT_TRUE(f.has_colour(IM_COL32_WHITE));
    paint(0.5f);
    EXPECT_EQ(f.textures().back(), lit);
}

TEST_F(Lamp, DrawnShapes) {
    skin.accent = rgb(236, 106, 36);
    paint(0.0f);
    EXPECT_TRUE(f.has_colour(to_imgui(rgb(30, 28, 32))));
    EXPECT_TRUE(f.has_colour(to_imgui(rgb(8, 8, 10))));
    EXPECT_TRUE(f.has_colour(to_imgui(skin.line)));
    // The dark lamp's vertex count is the baseline: glow and highlight must add geometry when lit,
    // not just recolour the same shapes.
    const std::size_t dark_vertices = f.draw_list()->VtxBuffer.size();

    paint(1.0f);
    EXPECT_TRUE(f.has_colour(to_imgui(skin.accent)));                 // body
    EXPECT_TRUE(f.has_colour(to_imgui(scaled(skin.accent, 0.12f))));  // glow
    EXPECT_TRUE(f.has_colour(to_imgui(Color{90, 90, 90, 90})));       // highlight
    EXPECT_GT(f.draw_list()->VtxBuffer.size(), dark_vertices);

    paint(0.5f);  // body halfway: 30 + 0.5 x (236 - 30) = 133, 67, 34
    EXPECT_TRUE(f.has_colour(to_imgui(rgb(133, 67, 34))));
}

TEST_F(Lamp, HighContrastIsFlat) {
    skin.high_contrast = true;
    skin.images[Skin::lamp_lit_slot] = lit;
    paint(1.0f);
    EXPECT_TRUE(f.has_colour(to_imgui(skin.ink)));
    // Other drawing may still leave a texture in the list, so the check only demands that the lamp
    // image is not the last one, although its slot is filled.
    EXPECT_TRUE(f.textures().empty() || f.textures().back() != lit);
    paint(0.0f);
    EXPECT_TRUE(f.has_colour(to_imgui(rgb(0, 0, 0))));
}

}  // namespace
}  // namespace skarnvel::ui
