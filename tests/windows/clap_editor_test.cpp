// The editor through CLAP "clap.gui" with API "win32", as Windows hosts drive it under Wine:
// what it offers and refuses, opening in the host's window, sizes from the smallest to beyond
// the largest, closing and reopening beside other editors, a host that destroys its window
// first, a click and drag on a knob that reaches the host as one complete gesture, keys the
// face does not use passed on to the host, frames without the host's timers, and the host's
// menu on a right-click and from the keyboard.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "clap_host_menu.h"
#include "editor_fixture.h"

namespace {

using namespace editor_test;

TEST(WindowsClapEditor, OffersOnlyEmbeddedWin32AndOpensInTheHostWindow) {
    ClapLibrary library;
    ASSERT_TRUE(library.ok()) << library.error();
    ClapEditor e(library);
    ASSERT_NE(e.gui, nullptr);
    const clap_plugin_t* p = e.p();
    EXPECT_TRUE(e.gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(e.gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, true)) << "never floating";
    EXPECT_FALSE(e.gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(e.gui->is_api_supported(p, nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(e.gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_WIN32);
    EXPECT_FALSE(floating);
    EXPECT_EQ(e.plugin->extension<void>(CLAP_EXT_POSIX_FD_SUPPORT), nullptr) << "no file descriptors on Windows";
    EXPECT_NE(e.plugin->extension<void>(CLAP_EXT_TIMER_SUPPORT), nullptr);

    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_WIN32, true));
    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_X11, false));
    // Junk parents: nothing opens, nothing breaks, and a real parent still works afterwards.
    ASSERT_TRUE(e.gui->create(p, CLAP_WINDOW_API_WIN32, false));
    e.created = true;
    clap_window_t junk{};
    junk.api = CLAP_WINDOW_API_WIN32;
    junk.win32 = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7ff0));
    EXPECT_FALSE(e.gui->set_parent(p, &junk));
    junk.win32 = nullptr;
    EXPECT_FALSE(e.gui->set_parent(p, &junk));
    junk.api = CLAP_WINDOW_API_X11;
    junk.x11 = static_cast<decltype(junk.x11)>(reinterpret_cast<std::uintptr_t>(e.parent.hwnd()));
    EXPECT_FALSE(e.gui->set_parent(p, &junk));
    EXPECT_FALSE(e.gui->set_parent(p, nullptr));
    EXPECT_TRUE(e.parent.children().empty());
    e.close();

    ASSERT_TRUE(e.open());
    ASSERT_EQ(e.timers->timers.size(), 1u);
    EXPECT_EQ(e.timers->timers.begin()->second, 33u);
    e.run(200);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr) << "embedded as a child of the host's window";
    EXPECT_TRUE(GetWindowLongPtrW(child, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_EQ(client_size(child), std::make_pair(1080, 720));
    EXPECT_TRUE(e.gui->hide(p));
    e.run(50);
    EXPECT_FALSE(IsWindowVisible(child));
    EXPECT_TRUE(e.gui->show(p));
    e.close();
    EXPECT_TRUE(e.timers->timers.empty());
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(e.parent.children().empty());
}

TEST(WindowsClapEditor, SizesAreClampedAndTheChildWindowFollows) {
    ClapLibrary library;
    ClapEditor e(library);
    ASSERT_TRUE(e.open());
    const clap_plugin_t* p = e.p();
    struct Case {
        std::uint32_t w, h;
        int want_w, want_h;
    };
    for (const Case c : {Case{810, 540, 810, 540}, Case{1620, 1080, 1620, 1080}, Case{5000, 5000, 1620, 1080},
                         Case{1, 1, 810, 540}, Case{1620, 720, 1620, 720}, Case{1080, 720, 1080, 720}}) {
        const bool exact = static_cast<int>(c.w) == c.want_w && static_cast<int>(c.h) == c.want_h;
        EXPECT_EQ(e.gui->set_size(p, c.w, c.h), exact) << c.w << "x" << c.h;
        e.run(60);
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE(e.gui->get_size(p, &w, &h));
        EXPECT_EQ(static_cast<int>(w), c.want_w);
        EXPECT_EQ(static_cast<int>(h), c.want_h);
        EXPECT_EQ(client_size(e.parent.child()), std::make_pair(c.want_w, c.want_h)) << c.w << "x" << c.h;
    }
}

TEST(WindowsClapEditor, ReopensAndRunsBesideOtherEditors) {
    ClapLibrary library;
    ClapEditor a(library);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a.open()) << "round " << i;
        a.run(40);
        ASSERT_NE(a.parent.child(), nullptr) << "round " << i;
        a.close();
        ASSERT_TRUE(a.parent.children().empty()) << "round " << i;
        ASSERT_TRUE(a.timers->timers.empty());
    }
    // Three editors together, one without the host's timers; closing one leaves the others going.
    ClapEditor b(library, false);
    auto c = std::make_unique<ClapEditor>(library);
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(c->open());
    pump(150, [&] {
        a.tick();
        c->tick();
    });
    c.reset();
    pump(150, [&] { a.tick(); });
    EXPECT_NE(a.parent.child(), nullptr);
    EXPECT_NE(b.parent.child(), nullptr);
}

TEST(WindowsClapEditor, AHostThatDestroysItsWindowFirstStillClosesTheEditorCleanly) {
    ClapLibrary library;
    ClapEditor e(library);
    ASSERT_TRUE(e.open());
    e.run(100);
    e.parent.destroy();  // takes our child window with it
    e.run(100);          // frames keep coming from the host's timer meanwhile
    std::uint32_t w = 0, h = 0;
    EXPECT_TRUE(e.gui->get_size(e.p(), &w, &h));
    e.gui->set_size(e.p(), 900, 600);
    e.close();
    // The same plug-in opens again in a new window.
    ParentWindow again;
    ASSERT_TRUE(e.gui->create(e.p(), CLAP_WINDOW_API_WIN32, false));
    e.created = true;
    clap_window_t w32{};
    w32.api = CLAP_WINDOW_API_WIN32;
    w32.win32 = again.hwnd();
    ASSERT_TRUE(e.gui->set_parent(e.p(), &w32));
    EXPECT_TRUE(e.gui->show(e.p()));
    e.run(100);
    EXPECT_NE(again.child(), nullptr);
    e.close();
}

TEST(WindowsClapEditor, ClickAndDragOnAKnobIsOneCompleteGestureForTheHost) {
    ClapLibrary library;
    ClapEditor e(library);
    ASSERT_TRUE(e.open());
    e.run(200);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr);
    const int flushes = e.host.flush_requests;
    drag_up(child, knob_x, knob_y, 6, [&] { e.tick(); });
    EXPECT_GT(e.host.flush_requests, flushes) << "a host that is not processing is asked to flush";

    const auto* params = e.plugin->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    OutputEvents out;
    params->flush(e.p(), nullptr, out.list());
    ASSERT_GE(out.events.size(), 3u);
    EXPECT_EQ(out.events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& event : out.events) EXPECT_EQ(event.param_id, static_cast<clap_id>(distortion));
    double now = 0.0;
    ASSERT_TRUE(params->get_value(e.p(), distortion, &now));
    EXPECT_GT(now, 0.36) << "dragged upwards from the default";
}

// Keys no control of the face uses go on to the host's window; keys the face uses do not.
TEST(WindowsClapEditor, KeysTheFaceDoesNotUseReachTheHostWindow) {
    ClapLibrary library;
    ClapEditor e(library);
    ASSERT_TRUE(e.open());
    e.run(150);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr);
    ParentWindow::keys().clear();
    const LPARAM f5_down = 1 | (MapVirtualKeyW(VK_F5, MAPVK_VK_TO_VSC) << 16);
    PostMessageW(child, WM_KEYDOWN, VK_F5, f5_down);
    PostMessageW(child, WM_KEYUP, VK_F5, f5_down | (1u << 30) | (1u << 31));
    e.run(200);
    const auto& keys = ParentWindow::keys();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], std::make_pair(static_cast<UINT>(WM_KEYDOWN), static_cast<WPARAM>(VK_F5)));
    EXPECT_EQ(keys[1], std::make_pair(static_cast<UINT>(WM_KEYUP), static_cast<WPARAM>(VK_F5)));
}

// Without the host's timer-support the window times its own frames: a drag still reaches the
// host as one gesture.
TEST(WindowsClapEditor, WithoutHostTimersTheWindowDrawsByItself) {
    ClapLibrary library;
    ClapEditor e(library, false);
    ASSERT_NE(e.gui, nullptr) << "Windows hosts need no run-loop extension";
    ASSERT_TRUE(e.open());
    pump(300);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr);
    // This host has no context-menu extension: a right-click changes nothing.
    right_click(child, knob_x, knob_y, [] {});
    drag_up(child, knob_x, knob_y, 4, [] {});
    const auto* params = e.plugin->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    OutputEvents out;
    params->flush(e.p(), nullptr, out.list());
    ASSERT_GE(out.events.size(), 3u);
    EXPECT_EQ(out.events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
}

TEST(WindowsClapEditor, RightClickAsksTheHostForTheParametersMenu) {
    ClapLibrary library;
    ClapEditor e(library);
    HostMenu menu;
    e.host.provide(CLAP_EXT_CONTEXT_MENU, &menu.table);
    ASSERT_TRUE(e.open());
    e.run(200);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr);
    right_click(child, knob_x, knob_y, [&] { e.tick(); });
    right_click(child, 966, 200, [&] { e.tick(); });  // the footswitch
    right_click(child, 540, 33, [&] { e.tick(); });   // the header's title: no parameter
    ASSERT_EQ(menu.popups.size(), 2u);
    EXPECT_EQ(menu.popups[0].id, static_cast<clap_id>(distortion));
    EXPECT_EQ(menu.popups[0].x, knob_x);
    EXPECT_EQ(menu.popups[0].y, knob_y);
    EXPECT_EQ(menu.popups[1].id, 75u);
    const auto* params = e.plugin->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    OutputEvents out;
    params->flush(e.p(), nullptr, out.list());
    EXPECT_TRUE(out.events.empty()) << "a right-click edits nothing";

    // The keyboard's way to the same menu, as the window's own keys: Shift+F10 and the menu key
    // on the focused knob, each once; F10 alone is the host's and goes on to its window.
    auto tick = [&] { e.tick(); };
    left_click(child, knob_x, knob_y, tick);
    menu.popups.clear();
    type_key(child, VK_F10, true, tick);
    ASSERT_EQ(menu.popups.size(), 1u);
    EXPECT_EQ(menu.popups[0].id, static_cast<clap_id>(distortion));
    EXPECT_NEAR(menu.popups[0].x, knob_x, 4);
    EXPECT_NEAR(menu.popups[0].y, knob_y, 4);
    type_key(child, VK_APPS, false, tick);
    ASSERT_EQ(menu.popups.size(), 2u);
    EXPECT_EQ(menu.popups[1].id, static_cast<clap_id>(distortion));
    ParentWindow::keys().clear();
    type_key(child, VK_F10, false, tick);
    EXPECT_EQ(menu.popups.size(), 2u);
    const auto& keys = ParentWindow::keys();
    ASSERT_FALSE(keys.empty()) << "F10 alone reaches the host";
    EXPECT_EQ(keys[0].second, static_cast<WPARAM>(VK_F10));
}

}  // namespace
