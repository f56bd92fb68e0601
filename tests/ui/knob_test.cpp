// The knob widget in real Dear ImGui frames: drags, resets, wheel, keys, assistive requests,
// tooltip, accessibility node and drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ui/a11y.h"
#include "ui/input.h"
#include "ui/interact.h"
#include "ui/knob.h"
#include "ui/imgui_fixture.h"

namespace skarnvel::ui {
namespace {

using test::RecordingSink;
using Kind = GestureEvent::Kind;

constexpr std::uint32_t pid = 67;

class Knob : public ::testing::Test {
  protected:
    Knob() {
        knob.format = ValueFormat::percent();
        knob.name = "DISTORTION";
        knob.group = "CHAIN DRIVE";
        knob.id = pid;
        knob.value = 0.25f;
        knob.default_value = 0.5f;
        f.move_to({500, 500});
        run();  // the window exists from now on, so it can be hovered
    }

    // One frame; the caller's value then follows the last Set, as the editor's would.
    void run(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            f.frame([&] {
                wid = SkinKnob::widget_id(pid);
                response = knob.show_at(geometry, scale, skin, f.sink);
            });
            const auto sets = f.sink.set_values();
            if (!sets.empty()) knob.value = sets.back();
        }
    }
    // Moves onto the dial and lets a frame pass, so the next frame's pointer delta is zero.
    void hover() {
        f.move_to(geometry.dial_rect.center());
        run();
    }
    void click() {
        hover();
        f.press();
        run();
        f.release();
        run();
    }
    // Drag from the dial centre by the given vertical steps, one frame each, then release.
    void drag(std::initializer_list<float> dys) {
        f.forget_clicks();
        hover();
        f.press();
        run();
        for (float dy : dys) {
            f.move_by({0, dy});
            run();
        }
        f.release();
        run();
    }
    const a11y::Node* node() const { return a11y::tree().find(wid); }

    test::ImGuiFixture f;
    SkinKnob knob;
    KnobGeometry geometry{{{100, 70}, {160, 90}}, {{100, 100}, {160, 160}}, {{100, 165}, {160, 185}}};
    Skin skin;
    float scale = 1.0f;
    Response response;
    ImGuiID wid = 0;
};

TEST_F(Knob, DragOf110PointsUpFromQuarterEndsAtThreeQuarters) {
    drag({-50, -60});
    ASSERT_EQ(f.sink.events.size(), 4u);
    EXPECT_EQ(f.sink.events.front().event.kind, Kind::Begin);
    EXPECT_EQ(f.sink.events.back().event.kind, Kind::End);
    EXPECT_FLOAT_EQ(knob.value, 0.75f);
    for (const auto& e : f.sink.events) EXPECT_EQ(e.id, pid);
    // The accumulator lives only while dragging.
    EXPECT_FALSE(response.active);
}

TEST_F(Knob, ShiftScaleAndMidDragChanges) {
    struct Case {
        bool shift;
        float scale;
        float dy;
    };
    for (const Case c : {Case{true, 1.0f, -660.0f}, Case{false, 2.0f, -220.0f}}) {
        knob.value = 0.25f;
        f.sink.clear();
        scale = c.scale;
        f.shift(c.shift);
        drag({c.dy});
        f.shift(false);
        EXPECT_FLOAT_EQ(knob.value, 0.75f)
            << "shift " << c.shift << " scale " << c.scale << ::testing::PrintToString(f.sink.events);
    }
    // Shift pressed during the drag changes the rate from that frame on.
    knob.value = 0.25f;
    scale = 1.0f;
    f.sink.clear();
    f.forget_clicks();
    hover();
    f.press();
    run();
    f.move_by({0, -55});  // +0.25
    run();
    f.shift(true);
    f.move_by({0, -330});  // +0.25 fine (1.5 of the range at the normal rate)
    run();
    f.shift(false);
    f.release();
    run();
    EXPECT_FLOAT_EQ(knob.value, 0.75f);
}

TEST_F(Knob, RawMotionKeepsSubPointDrags) {
    // Dear ImGui floors pointer positions; raw motion from the host keeps the fraction. At a
    // scale of 0 (treated as 0.01) 1.1 points are half the range.
    scale = 0.0f;
    f.forget_clicks();
    hover();
    f.press();
    run();
    add_pointer_motion(0.0f, -0.6f);
    add_pointer_motion(0.0f, -0.5f);
    f.move_by({0, -1});
    run();
    f.release();
    run();
    EXPECT_FLOAT_EQ(knob.value, 0.75f);
}

TEST_F(Knob, PinnedAtTheEndMovesBackAtOnce) {
    drag({-1000, 22});
    const auto sets = f.sink.set_values();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0], 1.0f);
    EXPECT_FLOAT_EQ(sets[1], 0.9f);
}

TEST_F(Knob, SteppedSlowDragCrossesEachSnapPointOnce) {
    knob.stepped = true;
    knob.steps = 5;
    knob.value = 0.0f;
    hover();
    f.press();
    run();
    for (int i = 0; i < 70; ++i) {  // 70 points = 0.318 of the range, one point per frame
        f.move_by({0, -1});
        run();
    }
    f.release();
    run();
    EXPECT_EQ(f.sink.set_values(), std::vector<float>{0.25f});
    EXPECT_EQ(f.sink.events.front().event.kind, Kind::Begin);
    EXPECT_EQ(f.sink.events.back().event.kind, Kind::End);
}

TEST_F(Knob, DoubleClickAndCtrlClickResetEvenAtDefault) {
    knob.value = 0.5f;
    click();
    hover();
    f.press();
    run();  // second press: a double-click
    f.release();
    run();
    // The first click is an empty drag; the double-click is one complete reset, not nested.
    const std::vector<test::RecordedGesture> expected = {{pid, GestureEvent::begin()},
                                                         {pid, GestureEvent::end()},
                                                         {pid, GestureEvent::begin()},
                                                         {pid, GestureEvent::set(0.5f)},
                                                         {pid, GestureEvent::end()}};
    EXPECT_EQ(f.sink.events, expected);

    f.sink.clear();
    knob.value = 0.9f;
    knob.stepped = true;
    knob.steps = 3;
    knob.default_value = 0.3f;  // reset goes through quantize: 0.5
    f.ctrl(true);
    f.forget_clicks();
    hover();
    f.press();
    run();
    f.move_by({0, -30});  // no drag after a reset
    run();
    f.release();
    run();
    f.ctrl(false);
    EXPECT_EQ(f.sink.events, RecordingSink::complete(pid, 0.5f));
}

TEST_F(Knob, WheelMovesOneStepPerFrameAndIsUsedUp) {
    hover();
    float left = -1.0f;
    for (float delta : {3.0f, 0.2f, 0.05f}) {  // one notch spread over several frames
        f.wheel(delta);
        f.frame([&] {
            knob.show_at(geometry, scale, skin, f.sink);
            left = ImGui::GetIO().MouseWheel;
        });
        EXPECT_EQ(left, 0.0f);
        knob.value = f.sink.set_values().back();
    }
    EXPECT_EQ(f.sink.events.size(), 9u);
    EXPECT_NEAR(knob.value, 0.28f, 1e-6f);
    run();  // no delta: nothing
    EXPECT_EQ(f.sink.events.size(), 9u);

    f.sink.clear();
    f.shift(true);
    f.wheel(-1.0f);
    run();
    f.shift(false);
    EXPECT_NEAR(f.sink.set_values().at(0), 0.279f, 1e-6f);

    // At the top the wheel changes nothing and sends nothing.
    f.sink.clear();
    knob.value = 1.0f;
    f.wheel(1.0f);
    run();
    EXPECT_TRUE(f.sink.events.empty());
}

TEST_F(Knob, KeysNeedFocusAndNoCtrl) {
    knob.value = 0.5f;
    f.tap(ImGuiKey_UpArrow);
    run();
    EXPECT_TRUE(f.sink.events.empty()) << "no focus yet";
    EXPECT_FALSE(key_consumed());

    click();  // focuses
    EXPECT_TRUE(response.focused);
    f.sink.clear();

    f.ctrl(true);
    f.tap(ImGuiKey_UpArrow);
    run();
    f.ctrl(false);
    EXPECT_TRUE(f.sink.events.empty());
    EXPECT_FALSE(key_consumed());

    f.shift(true);
    f.tap(ImGuiKey_UpArrow);
    run();
    f.shift(false);
    EXPECT_EQ(f.sink.events, RecordingSink::complete(pid, 0.501f));
    EXPECT_TRUE(key_consumed());

    // The first of the listed keys wins when several are pressed in one frame.
    f.sink.clear();
    f.tap(ImGuiKey_End);
    f.tap(ImGuiKey_DownArrow);
    run();
    EXPECT_EQ(f.sink.set_values(), std::vector<float>{0.491f});

    f.sink.clear();
    f.tap(ImGuiKey_End);
    run();
    f.tap(ImGuiKey_End);  // already there: consumed, nothing sent
    run();
    EXPECT_EQ(f.sink.events, RecordingSink::complete(pid, 1.0f));
    EXPECT_TRUE(key_consumed());

    // Held keys repeat.
    f.sink.clear();
    knob.value = 0.5f;
    f.key_down(ImGuiKey_LeftArrow);
    run(30);  // one second at 30 frames per second
    f.key_up(ImGuiKey_LeftArrow);
    EXPECT_GT(f.sink.set_values().size(), 3u);

    // Ctrl+Enter is a keyboard activation with the command flag: a reset.
    f.sink.clear();
    f.ctrl(true);
    f.tap(ImGuiKey_Enter);
    run();
    f.ctrl(false);
    EXPECT_EQ(f.sink.events, RecordingSink::complete(pid, 0.5f));

    // Space alone does nothing on a knob and stays with the host (transport).
    f.sink.clear();
    f.tap(ImGuiKey_Space);
    run();
    EXPECT_TRUE(f.sink.events.empty());
    EXPECT_FALSE(key_consumed());

    // Escape clears focus.
    f.tap(ImGuiKey_Escape);
    run(2);
    EXPECT_FALSE(response.focused);
}

TEST_F(Knob, AssistiveRequests) {
    knob.value = 0.5f;
    run();
    const a11y::Node* n = node();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->role, a11y::Role::Slider);
    EXPECT_EQ(n->text, "CHAIN DRIVE DISTORTION, 50 %");
    EXPECT_EQ(n->value, 0.5);
    EXPECT_EQ(n->min, 0.0);
    EXPECT_EQ(n->max, 1.0);
    EXPECT_NEAR(*n->step, 0.01, 1e-7);
    EXPECT_TRUE(n->supports(a11y::Action::Increment));
    EXPECT_TRUE(n->supports(a11y::Action::Decrement));
    EXPECT_TRUE(n->supports(a11y::Action::SetValue));

    struct Case {
        std::vector<a11y::Request> requests;
        std::optional<float> result;
    };
    const Case cases[] = {
        {{{wid, a11y::Action::SetValue, 0.3}, {wid, a11y::Action::SetValue, 0.6}}, 0.6f},
        {{{wid, a11y::Action::Increment, {}}, {wid, a11y::Action::Increment, {}}, {wid, a11y::Action::Decrement, {}}},
         0.51f},
        {{{wid, a11y::Action::SetValue, 0.2}, {wid, a11y::Action::Decrement, {}}}, 0.19f},
        {{{wid, a11y::Action::Increment, {}}, {wid, a11y::Action::Decrement, {}}}, std::nullopt},
        {{{wid, a11y::Action::SetValue, std::nullopt}}, std::nullopt},  // not numeric
        {{{wid, a11y::Action::SetValue, 0.5}}, std::nullopt},           // unchanged
        {{{wid + 1, a11y::Action::SetValue, 0.9}}, std::nullopt},       // someone else's
        {{{wid, a11y::Action::SetValue, 7.0}}, 1.0f},
    };
    for (const Case& c : cases) {
        knob.value = 0.5f;
        f.sink.clear();
        for (const auto& r : c.requests) a11y::request(r.id, r.action, r.value);
        EXPECT_TRUE(f.sink.events.empty()) << "requests wait for the next frame";
        run();
        if (c.result) {
            ASSERT_EQ(f.sink.events.size(), 3u);
            EXPECT_NEAR(f.sink.events[1].event.value, *c.result, 1e-6f);
        } else {
            EXPECT_TRUE(f.sink.events.empty());
        }
        run();  // served once only
        EXPECT_EQ(f.sink.events.size(), c.result ? 3u : 0u);
    }

    a11y::request(wid, a11y::Action::Focus);
    run();
    EXPECT_TRUE(node()->focused);
    EXPECT_EQ(focused_id(), wid);
}

TEST_F(Knob, LabelsAndTooltip) {
    knob.value = 0.5f;
    knob.bypassed = true;
    EXPECT_EQ(knob.accessible_label(0.5f), "CHAIN DRIVE DISTORTION, 50 %, bypassed");
    knob.group = "";
    knob.name = "DRIVE";
    knob.bypassed = false;
    EXPECT_EQ(knob.accessible_label(0.5f), "DRIVE, 50 %");

    knob.name = "DISTORTION";
    knob.group = "CHAIN DRIVE";
    knob.label = "DIST";
    run();
    EXPECT_EQ(tooltip_text(), "");
    hover();
    run(2);
    EXPECT_TRUE(response.hovered);
#if defined(__APPLE__)
    EXPECT_EQ(
        tooltip_text(),
        "DISTORTION: 50 %. Drag up/down (Shift = fine), scroll, or arrow keys. Double-click or Cmd-click resets.");
#else
    // No Command key on Windows and Linux keyboards: the reset there is a Ctrl-click.
    EXPECT_EQ(
        tooltip_text(),
        "DISTORTION: 50 %. Drag up/down (Shift = fine), scroll, or arrow keys. Double-click or Ctrl-click resets.");
#endif
}

// The node keeps the full label as its text, while the name stays the same engaged and bypassed:
// the bypassed state is the node's status alone.
TEST_F(Knob, BypassIsAStatusBesideAStableName) {
    knob.value = 0.5f;
    const struct {
        bool bypassed;
        const char* text;
        const char* status;
    } cases[] = {
        {false, "CHAIN DRIVE DISTORTION, 50 %", ""},
        {true, "CHAIN DRIVE DISTORTION, 50 %, bypassed", "bypassed"},
        {false, "CHAIN DRIVE DISTORTION, 50 %", ""},
    };
    for (const auto& c : cases) {
        knob.bypassed = c.bypassed;
        run();
        ASSERT_NE(node(), nullptr);
        EXPECT_EQ(node()->text, c.text);
        EXPECT_EQ(node()->name, "CHAIN DRIVE DISTORTION") << c.bypassed;
        EXPECT_EQ(node()->status, c.status);
        EXPECT_EQ(node()->value_text, "50 %");
    }
}

TEST_F(Knob, ValueArcOnlyAboveHalfAThousandth) {
    skin.accent = rgb(201, 101, 41);  // a colour nothing else uses
    for (auto [value, arc] : {std::pair{0.0f, false}, {0.0005f, false}, {0.001f, true}, {1.0f, true}}) {
        knob.value = value;
        run();
        EXPECT_EQ(f.has_colour(to_imgui(skin.accent)), arc) << value;
    }
    // Bipolar: the arc grows from the centre, so the centre value has none.
    knob.bipolar = true;
    knob.value = 0.5f;
    run();
    EXPECT_FALSE(f.has_colour(to_imgui(skin.accent)));
}

TEST_F(Knob, BypassDimsAndHighContrastIsFlat) {
    skin.accent = rgb(201, 101, 41);
    knob.value = 0.5f;
    knob.bypassed = true;
    run();
    EXPECT_FALSE(f.has_colour(to_imgui(skin.accent)));
    EXPECT_TRUE(f.has_colour(to_imgui(scaled(skin.accent, 0.5f))));
    EXPECT_TRUE(f.has_colour(to_imgui(scaled(skin.line, 0.5f))));
    EXPECT_TRUE(f.has_colour(to_imgui(Color{29, 29, 29, 128})));  // drawn dial body, dimmed
    EXPECT_TRUE(f.has_colour(to_imgui(scaled(skin.ink, 0.6f))));  // pointer

    skin.high_contrast = true;
    run();
    EXPECT_TRUE(f.has_colour(to_imgui(rgb(48, 48, 48))));     // track
    EXPECT_TRUE(f.has_colour(to_imgui(rgb(120, 120, 120))));  // arc, ring, pointer
    EXPECT_TRUE(f.has_colour(to_imgui(rgb(0, 0, 0))));        // dial
    EXPECT_FALSE(f.has_colour(to_imgui(scaled(skin.accent, 0.5f))));

    knob.bypassed = false;
    run();
    EXPECT_TRUE(f.has_colour(to_imgui(skin.line)));
    EXPECT_TRUE(f.has_colour(to_imgui(skin.ink)));
    EXPECT_FALSE(f.has_colour(to_imgui(rgb(58, 58, 58))));  // no drawn body in high contrast
}

TEST_F(Knob, ArtIsTintedByBrightnessAndBypass) {
    const auto art = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(0x33));
    skin.images[Skin::knob_art_slot] = art;
    struct Case {
        bool bypassed;
        float brightness;
        std::uint8_t grey;
    };
    for (const Case c : {Case{false, 1.0f, 255}, Case{true, 1.0f, 128}, Case{false, 0.5f, 128}, Case{false, 7.0f, 255},
                         Case{true, 0.5f, 64}}) {
        knob.bypassed = c.bypassed;
        knob.art_brightness = c.brightness;
        run();
        const auto textures = f.textures();
        EXPECT_NE(std::find(textures.begin(), textures.end(), art), textures.end());
        EXPECT_TRUE(f.has_colour(to_imgui(rgb(c.grey, c.grey, c.grey)))) << int(c.grey);
    }
}

TEST_F(Knob, FocusRingAroundTheDial) {
    skin.ink = rgb(241, 235, 229);
    auto ring_drawn = [&] {
        for (const ImDrawVert& v : f.draw_list()->VtxBuffer)
            if (v.col == to_imgui(skin.ink) && v.pos.x < geometry.dial_rect.min.x - 2.0f) return true;
        return false;
    };
    run();
    EXPECT_FALSE(ring_drawn());
    click();
    EXPECT_TRUE(ring_drawn());
    // A press on nothing focusable clears focus.
    f.move_to({900, 600});
    run();
    f.press();
    run();
    f.release();
    run();
    EXPECT_FALSE(ring_drawn());
}

TEST_F(Knob, InvisibleWidgetsKeepInputAndTooltip) {
    // The editor runs its widgets invisibly and draws them itself: in an InvisibleScope, or with
    // the style alpha at 0 around the calls.
    for (bool scope : {true, false}) {
        ImGuiWindow* tooltip_window = nullptr;
        auto body = [&] {
            if (scope) {
                InvisibleScope invisible;
                response = knob.show_at(geometry, scale, skin, f.sink);
            } else {
                ImGui::PushStyleVar(ImGuiStyleVar_Alpha, 0.0f);
                response = knob.show_at(geometry, scale, skin, f.sink);
                ImGui::PopStyleVar();
            }
            tooltip_window = ImGui::FindWindowByName("##Tooltip_00");
        };
        knob.value = 0.25f;
        f.sink.clear();
        f.forget_clicks();
        f.move_to(geometry.dial_rect.center());
        f.frames_of(2, body);
        EXPECT_TRUE(response.hovered);
        EXPECT_TRUE(f.draw_list()->VtxBuffer.empty()) << "the widget's own drawing is invisible";
        ASSERT_NE(tooltip_window, nullptr);
        bool visible_text = false;
        for (const ImDrawVert& v : tooltip_window->DrawList->VtxBuffer) visible_text |= (v.col >> 24) == 255;
        EXPECT_TRUE(visible_text) << "the tooltip stays visible";

        f.press();
        f.frame(body);
        f.move_by({0, -22});
        f.frame(body);
        f.release();
        f.frame(body);
        ASSERT_FALSE(f.sink.set_values().empty());
        EXPECT_FLOAT_EQ(f.sink.set_values().back(), 0.35f);
        EXPECT_FALSE(widgets_invisible());
    }
}

TEST_F(Knob, OpenDragsEndWhenShownAgainOrOnRequest) {
    f.forget_clicks();
    hover();
    f.press();
    run();
    f.move_by({0, -22});
    run();
    f.frame([] {});  // the knob is not shown while the button is down
    f.release();
    f.frame([] {});
    EXPECT_EQ(f.sink.events.back().event.kind, Kind::Set);
    run();  // shown again: the release is seen, the gesture ends once
    run();
    EXPECT_EQ(f.sink.events.back().event.kind, Kind::End);
    EXPECT_EQ(std::count_if(f.sink.events.begin(), f.sink.events.end(),
                            [](const auto& e) { return e.event.kind == Kind::End; }),
              1);

    // An editor that closes mid-drag ends what is open.
    f.sink.clear();
    f.forget_clicks();
    hover();
    f.press();
    run();
    test::RecordingSink closing;
    end_gestures(closing);
    EXPECT_EQ(closing.events, (std::vector<test::RecordedGesture>{{pid, GestureEvent::end()}}));
    end_gestures(closing);
    EXPECT_EQ(closing.events.size(), 1u);
    f.release();
    run();
    EXPECT_EQ(f.sink.events, (std::vector<test::RecordedGesture>{{pid, GestureEvent::begin()}}));
}

TEST_F(Knob, ContextMenuFromASecondaryClickOrTheMenuKeysButNeverOverADrag) {
    const ImVec2 centre = geometry.dial_rect.center();
    // A secondary click asks for the menu at the pointer and edits nothing.
    f.move_to({centre.x + 7, centre.y - 5});
    run();
    f.press(1);
    run();
    f.release(1);
    run();
    ASSERT_EQ(f.sink.menus.size(), 1u);
    EXPECT_EQ(f.sink.menus[0].first, pid);
    EXPECT_EQ(f.sink.menus[0].second.x, centre.x + 7);
    EXPECT_EQ(f.sink.menus[0].second.y, centre.y - 5);
    EXPECT_TRUE(f.sink.events.empty());
    EXPECT_FALSE(has_focus(wid));

    // The keys need focus; then the menu key or Shift+F10 ask for it at the dial's centre, and
    // F10 alone stays the host's.
    f.sink.clear();
    f.shift(true);
    f.tap(key_f10);
    run();
    f.shift(false);
    EXPECT_TRUE(f.sink.menus.empty());
    EXPECT_FALSE(key_consumed());
    f.forget_clicks();
    click();
    f.sink.clear();
    f.tap(key_menu);
    run();
    EXPECT_TRUE(key_consumed());
    f.tap(key_f10);
    run();
    EXPECT_FALSE(key_consumed());
    f.shift(true);
    f.tap(key_f10);
    run();
    f.shift(false);
    ASSERT_EQ(f.sink.menus.size(), 2u);
    for (const auto& [id, point] : f.sink.menus) {
        EXPECT_EQ(id, pid);
        EXPECT_EQ(point.x, centre.x);
        EXPECT_EQ(point.y, centre.y);
    }
    EXPECT_TRUE(f.sink.events.empty());

    // During a drag a secondary click brings no menu, and the drag's gesture goes on to one End.
    f.sink.clear();
    f.forget_clicks();
    hover();
    f.press();
    run();
    f.move_by({0, -22});
    run();
    f.press(1);
    run();
    f.release(1);
    run();
    f.move_by({0, -22});
    run();
    f.release();
    run();
    EXPECT_TRUE(f.sink.menus.empty());
    ASSERT_GE(f.sink.events.size(), 4u);
    EXPECT_EQ(f.sink.events.front().event.kind, Kind::Begin);
    EXPECT_EQ(f.sink.events.back().event.kind, Kind::End);
    EXPECT_EQ(std::count_if(f.sink.events.begin(), f.sink.events.end(),
                            [](const auto& e) { return e.event.kind == Kind::End; }),
              1);
    EXPECT_EQ(f.sink.set_values().size(), 2u);
}

}  // namespace
}  // namespace skarnvel::ui
