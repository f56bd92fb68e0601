// Keyboard focus, activatable regions and the accessibility tree of the kit.
#include <gtest/gtest.h>

#include <array>

#include "ui/a11y.h"
#include "ui/input.h"
#include "ui/interact.h"
#include "ui/imgui_fixture.h"

namespace skarnvel::ui {
namespace {

// Lays out three activatable regions in every run() and keeps their latest responses and ids,
// while activations adds up over all frames. The constructor runs one frame, so ids are valid when
// a test body starts. Tests may change roles and states between runs; the next run() picks them
// up.
class Regions : public ::testing::Test {
  protected:
    Regions() { run(); }
    void run() {
        f.frame([&] {
            for (std::size_t i = 0; i < 3; ++i) {
                // Boxes 80 wide and 30 high with gaps of 20: region 1 spans x 110 to 190.
                const Rect r{{10.0f + 100.0f * static_cast<float>(i), 10},
                             {90.0f + 100.0f * static_cast<float>(i), 40}};
                responses[i] = activatable(names[i], r, roles[i], texts[i], states[i]);
                ids[i] = responses[i].id;
                if (responses[i].activated) ++activations[i];
            }
        });
    }
    // Index of the focused region in the last frame's responses, or -1 if none has focus.
    int focused() const {
        for (int i = 0; i < 3; ++i)
            if (responses[static_cast<std::size_t>(i)].focused) return i;
        return -1;
    }

    test::ImGuiFixture f;
    std::array<const char*, 3> names = {"preset-selector", "skarnvel-view-hc", "skarnvel-bypass-footswitch"};
    std::array<a11y::Role, 3> roles = {a11y::Role::ComboBox, a11y::Role::CheckBox, a11y::Role::CheckBox};
    std::array<const char*, 3> texts = {"Preset, Current settings", "HIGH CONTRAST", "Skarnvel engaged"};
    std::array<std::optional<bool>, 3> states = {std::nullopt, false, true};
    std::array<Response, 3> responses{};
    std::array<ImGuiID, 3> ids{};
    std::array<int, 3> activations{};
};

TEST_F(Regions, TabOrderIsRegistrationOrderAndWraps) {
    EXPECT_EQ(focused(), -1);
    // Three forward steps reach 0, 1 and 2, the fourth wraps to 0, then Shift+Tab wraps back to 2
    // and moves on to 1.
    const struct {
        bool shift;
        int focus;
    } steps[] = {{false, 0}, {false, 1}, {false, 2}, {false, 0}, {true, 2}, {true, 1}};
    for (const auto& s : steps) {
        f.shift(s.shift);
        f.tap(ImGuiKey_Tab);
        run();
        EXPECT_TRUE(key_consumed());
        // This frame also has Tab up again, so the next tap counts as a new press.
        run();  // the move shows from the next frame
        EXPECT_EQ(focused(), s.focus);
    }
    // Escape is consumed only while there is a focus to clear, which the second Escape below
    // relies on.
    f.shift(false);
    f.tap(ImGuiKey_Escape);
    run();
    EXPECT_TRUE(key_consumed());
    run();
    EXPECT_EQ(focused(), -1);
    f.tap(ImGuiKey_Escape);  // nothing to clear: Escape stays with the host
    run();
    EXPECT_FALSE(key_consumed());
    // Shift+Tab with no focus starts at the end.
    f.shift(true);
    f.tap(ImGuiKey_Tab);
    run();
    run();
    f.shift(false);
    EXPECT_EQ(focused(), 2);
}

TEST_F(Regions, ActivatedByClickKeysAndAssistiveRequests) {
    // Inside region 0, which spans 10 to 90 by 10 to 40.
    f.move_to({50, 25});
    run();
    f.press();
    run();
    EXPECT_EQ(activations[0], 0) << "a click completes on release";
    EXPECT_EQ(focused(), 0) << "a press focuses";
    f.release();
    run();
    EXPECT_EQ(activations[0], 1);

    // The press above left focus on region 0, so each key activates it once: 1 from the click plus
    // 3 makes 4.
    for (ImGuiKey k : {ImGuiKey_Space, ImGuiKey_Enter, ImGuiKey_KeyPadEnter}) {
        f.tap(k);
        run();
        EXPECT_TRUE(key_consumed());
    }
    EXPECT_EQ(activations[0], 4);
    // With Ctrl held, Enter neither activates the region nor is consumed.
    f.ctrl(true);
    f.tap(ImGuiKey_Enter);
    run();
    f.ctrl(false);
    EXPECT_EQ(activations[0], 4);
    EXPECT_FALSE(key_consumed());

    // The request addresses region 2 by id while focus is on region 0. It waits for the next
    // frame, and the second run() shows that it is not served again.
    a11y::request(ids[2], a11y::Action::Activate);
    EXPECT_EQ(activations[2], 0);
    run();
    run();
    EXPECT_EQ(activations[2], 1) << "served in exactly one frame";
    EXPECT_EQ(activations[1], 0);
}

TEST_F(Regions, TreeHoldsOneNodePerWidgetOfTheLastFrame) {
    run();
    const auto& nodes = a11y::nodes();
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].role, a11y::Role::ComboBox);
    EXPECT_EQ(nodes[0].text, "Preset, Current settings");
    // No value means the widget has no checked state, which differs from false. Comparing an empty
    // optional with false fails, so the next check also proves that a value is present.
    EXPECT_FALSE(nodes[0].checked.has_value());
    EXPECT_EQ(nodes[1].checked, false);
    EXPECT_EQ(nodes[2].checked, true);
    EXPECT_EQ(nodes[2].text, "Skarnvel engaged");
    EXPECT_TRUE(nodes[2].supports(a11y::Action::Activate));
    EXPECT_TRUE(nodes[2].supports(a11y::Action::Focus));
    EXPECT_FALSE(nodes[2].supports(a11y::Action::SetValue));
    // The root window sits at the origin without padding, so the bounds equal the rectangle passed
    // in: 10 + 100 * 1 = 110.
    EXPECT_FLOAT_EQ(nodes[1].bounds.min.x, 110.0f);

    // For a list item the same state argument is reported as selected.
    roles[1] = a11y::Role::ListItem;
    states[1] = true;
    run();
    EXPECT_TRUE(a11y::tree().find(ids[1])->selected);

    // A frame without widgets leaves an empty tree.
    f.frame([] {});
    EXPECT_TRUE(a11y::nodes().empty());
}

// frame() makes its fixture's context current and leaves it so; the kit calls between frames
// therefore act on whichever fixture ran last.
TEST(Contexts, KitStateIsPerContext) {
    test::ImGuiFixture a;
    test::ImGuiFixture b;
    ImGuiID in_a = 0;
    a.frame([&] { in_a = activatable("x", {{0, 0}, {10, 10}}, a11y::Role::Button, "in a").id; });
    // Goes to a, and must stay pending there through b's frame until a runs again.
    a11y::request(in_a, a11y::Action::Focus);
    b.frame([&] { activatable("y", {{0, 0}, {10, 10}}, a11y::Role::Button, "in b"); });
    EXPECT_EQ(a11y::nodes().size(), 1u);
    EXPECT_EQ(a11y::nodes()[0].text, "in b");
    EXPECT_EQ(focused_id(), 0u);
    a.frame([&] { activatable("x", {{0, 0}, {10, 10}}, a11y::Role::Button, "in a"); });
    EXPECT_EQ(focused_id(), in_a);
}

TEST(Contexts, CallsWithoutAContextDoNothing) {
    // The current context is global, so it is saved here and put back at the end for the tests
    // that follow.
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);
    a11y::request(1, a11y::Action::Activate);
    EXPECT_TRUE(a11y::nodes().empty());
    EXPECT_EQ(focused_id(), 0u);
    set_focus(5);
    EXPECT_FALSE(has_focus(5));
    EXPECT_FALSE(key_consumed());
    EXPECT_TRUE(tooltip_text().empty());
    add_pointer_motion(1.0f, 1.0f);
    ImGui::SetCurrentContext(previous);
}

TEST(Colours, PremultipliedToStraight) {
    EXPECT_EQ(to_imgui(rgb(10, 20, 30)), IM_COL32(10, 20, 30, 255));
    EXPECT_EQ(to_imgui(Color{0, 0, 0, 0}), 0u);
    // Colour channels are divided by alpha: 64 * 255 / 128 = 127.5 rounds to 128, and 32 gives
    // 63.75, so 64.
    EXPECT_EQ(to_imgui(Color{64, 32, 0, 128}), IM_COL32(128, 64, 0, 128));
    EXPECT_EQ(to_imgui(Color{255, 0, 0, 128}), IM_COL32(255, 0, 0, 128));  // invalid input clamps
    // Scaling includes alpha: 255 * 0.5 rounds to 128. A factor above 1 stops at 255, as the next
    // check shows.
    EXPECT_EQ(scaled(rgb(200, 100, 50), 0.5f), (Color{100, 50, 25, 128}));
    EXPECT_EQ(scaled(rgb(255, 255, 255), 2.0f), rgb(255, 255, 255));
    EXPECT_EQ(at_alpha(rgb(0, 0, 0), 170), (Color{0, 0, 0, 170}));
    EXPECT_EQ(at_alpha(rgb(255, 255, 255), 128), (Color{128, 128, 128, 128}));
    // Multiplying by alpha and dividing again must give back the colour despite rounding: 236
    // becomes 185 at alpha 200, then 235.9, so 236. The mask leaves alpha out of the comparison.
    EXPECT_EQ(to_imgui(at_alpha(hex(0xEC6A24), 200)) & 0xFFFFFFu, IM_COL32(0xEC, 0x6A, 0x24, 0) & 0xFFFFFFu);
    // Unlike scaled(), dim() keeps the colour opaque: 240, 234 and 228 halve while alpha stays
    // 255.
    EXPECT_EQ(dim(hex(0xF0EAE4), 0.5f), rgb(120, 117, 114));
    EXPECT_EQ(hex(0xEC6A24), rgb(236, 106, 36));
}

}  // namespace
}  // namespace skarnvel::ui
