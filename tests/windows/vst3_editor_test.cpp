// The editor through the VST3 view with platform type "HWND", as Windows hosts drive it under
// Wine: attaching to a host window and drawing from the window's own timer (VST3 has no run
// loop on Windows), sizes and the host's content scale, a click and drag on a knob that reaches
// the host as one complete gesture, and the host's menu on a right-click and from the keys the
// host hands over.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "editor_fixture.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "vst3_host_menu.h"

namespace {

using namespace editor_test;

TEST(WindowsVst3Editor, AttachesToAnHwndAndDrawsFromItsOwnTimer) {
    vst3host::Module module;
    Vst3Editor e(module);
    ASSERT_NE(e.view, nullptr);
    EXPECT_EQ(e.view->isPlatformTypeSupported(sb::kPlatformTypeHWND), sb::kResultTrue);
    EXPECT_EQ(e.view->isPlatformTypeSupported(sb::kPlatformTypeX11EmbedWindowID), sb::kResultFalse);
    EXPECT_EQ(e.view->isPlatformTypeSupported(nullptr), sb::kInvalidArgument);
    EXPECT_NE(e.view->attached(e.parent.hwnd(), sb::kPlatformTypeX11EmbedWindowID), sb::kResultOk);
    EXPECT_NE(e.view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7ff0)), sb::kPlatformTypeHWND),
              sb::kResultOk);
    EXPECT_TRUE(e.parent.children().empty());

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(e.attach()) << "round " << round;
        EXPECT_NE(e.view->attached(e.parent.hwnd(), sb::kPlatformTypeHWND), sb::kResultOk) << "attached twice";
        pump(150);  // the host's message loop alone: no run-loop interface on Windows
        HWND child = e.parent.child();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(client_size(child), std::make_pair(1080, 720));
        EXPECT_TRUE(e.remove());
        EXPECT_FALSE(IsWindow(child));
    }
    EXPECT_EQ(e.view->removed(), sb::kResultFalse) << "nothing left to remove";
}

TEST(WindowsVst3Editor, SizesAreClampedAndTheChildWindowFollows) {
    vst3host::Module module;
    Vst3Editor e(module);
    ASSERT_TRUE(e.attach());
    struct Case {
        int w, h, want_w, want_h;
    };
    for (const Case c : {Case{810, 540, 810, 540}, Case{1620, 1080, 1620, 1080}, Case{4000, 3000, 1620, 1080},
                         Case{10, 10, 810, 540}, Case{1620, 720, 1620, 720}}) {
        sb::ViewRect r(0, 0, c.w, c.h);
        ASSERT_EQ(e.view->checkSizeConstraint(&r), sb::kResultTrue);
        EXPECT_EQ(r.getWidth(), c.want_w);
        EXPECT_EQ(r.getHeight(), c.want_h);
        sb::ViewRect asked(0, 0, c.w, c.h);
        ASSERT_EQ(e.view->onSize(&asked), sb::kResultOk);
        pump(60);
        EXPECT_EQ(client_size(e.parent.child()), std::make_pair(c.want_w, c.want_h)) << c.w << "x" << c.h;
    }
    // The host's scale keeps the logical size and asks the frame for the new pixel size.
    void* obj = nullptr;
    ASSERT_EQ(e.view->queryInterface(sb::IPlugViewContentScaleSupport::iid, &obj), sb::kResultOk);
    auto* scale = static_cast<sb::IPlugViewContentScaleSupport*>(obj);
    sb::ViewRect r(0, 0, 1080, 720);
    e.view->onSize(&r);
    EXPECT_EQ(scale->setContentScaleFactor(1.5f), sb::kResultOk);
    pump(60);
    EXPECT_EQ(client_size(e.parent.child()), std::make_pair(1620, 1080));
    scale->release();
}

TEST(WindowsVst3Editor, ClickAndDragOnAKnobIsOneCompleteGestureForTheHost) {
    vst3host::Module module;
    Vst3Editor e(module);
    HWND child = e.open();
    ASSERT_NE(child, nullptr);
    e.handler.calls.clear();
    // This host's handler makes no menus (no IComponentHandler3): a right-click changes nothing.
    right_click(child, knob_x, knob_y, [] {});
    drag_up(child, knob_x, knob_y, 6, [] {});
    const auto& calls = e.handler.calls;
    ASSERT_GE(calls.size(), 3u);
    using Kind = vst3host::ComponentHandler::Kind;
    EXPECT_EQ(calls.front().kind, Kind::Begin);
    EXPECT_EQ(calls.back().kind, Kind::End);
    double last = -1.0;
    for (const auto& call : calls) {
        EXPECT_EQ(call.id, static_cast<sv::ParamID>(distortion));
        if (call.kind == Kind::Perform) {
            EXPECT_GE(call.value, last);
            last = call.value;
        }
    }
    EXPECT_GT(last, 0.36);
}

using vst3host::MenuHandler;

// The window's own timer brings the menu here (VST3 has no run loop on Windows), and the keys
// the host hands over bring it with the answer.
TEST(WindowsVst3Editor, RightClickAsksTheHostForTheParametersMenu) {
    vst3host::Module module;
    MenuHandler handler;  // outlives the plug-in's reference to it
    Vst3Editor e(module);
    e.plugin.controller->setComponentHandler(&handler);
    HWND child = e.open();
    ASSERT_NE(child, nullptr);
    right_click(child, knob_x, knob_y, [] {});
    right_click(child, 76, 196, [] {});  // the first voicing segment
    ASSERT_EQ(handler.ids(), (std::vector<sv::ParamID>{67, 66}));
    ASSERT_EQ(handler.menu.popups.size(), 2u);
    EXPECT_EQ(handler.menu.popups[0], std::make_pair(knob_x, knob_y));
    EXPECT_TRUE(handler.calls.empty()) << "a right-click edits nothing";

    // Shift+F10 and the menu key from the host (onKeyDown) on the focused knob; F10 alone is
    // the host's.
    left_click(child, knob_x, knob_y, [] {});
    handler.requests.clear();
    EXPECT_EQ(e.view->onKeyDown(0, 49 /* KEY_F10 */, 1 /* shift */), sb::kResultTrue);
    e.view->onKeyUp(0, 49, 1);
    EXPECT_EQ(e.view->onKeyDown(0, 58 /* KEY_CONTEXTMENU */, 0), sb::kResultTrue);
    e.view->onKeyUp(0, 58, 0);
    EXPECT_EQ(e.view->onKeyDown(0, 49, 0), sb::kResultFalse);
    e.view->onKeyUp(0, 49, 0);
    pump(100);
    EXPECT_EQ(handler.ids(), (std::vector<sv::ParamID>{67, 67}));

    // A host may close the editor from inside its menu (an entry that removes the plug-in): the
    // window that asked, from its own timer, is destroyed under that call, and nothing of it is
    // touched afterwards.
    handler.menu.popups.clear();
    handler.menu.while_up = [&] { EXPECT_TRUE(e.remove()); };
    right_click(child, knob_x, knob_y, [] {});
    pump(200);
    ASSERT_EQ(handler.menu.popups.size(), 1u);
    EXPECT_FALSE(IsWindow(child));
    handler.menu.while_up = nullptr;
    // The same view opens again and works.
    child = e.open();
    ASSERT_NE(child, nullptr);
    right_click(child, knob_x, knob_y, [] {});
    EXPECT_EQ(handler.menu.popups.size(), 2u);
}

}  // namespace
