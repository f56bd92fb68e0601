// The CLAP editor as a host drives it through the built bundle: "clap.gui" with the host's
// timer-support and posix-fd-support, embedded in an X11 parent window; sizes, reopening,
// several editors at once, and a pointer drag that reaches the host as gesture events.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "clap_editor.h"
#include <X11/extensions/XTest.h>

namespace {

using namespace skarnvel::test;
using guitest::Editor;

TEST(ClapEditor, OffersOnlyEmbeddedX11AndOnlyToHostsWithARunLoop) {
    SKIP_WITHOUT_X();
    ClapLibrary library;
    ASSERT_TRUE(library.ok()) << library.error();
    {
        TestHost bare;  // no timer-support, no posix-fd-support
        ClapPluginHandle plugin(library, bare);
        ASSERT_TRUE(plugin.init());
        EXPECT_EQ(plugin.extension<void>(CLAP_EXT_GUI), nullptr);
        EXPECT_EQ(plugin.extension<void>(CLAP_EXT_TIMER_SUPPORT), nullptr);
        EXPECT_EQ(plugin.extension<void>(CLAP_EXT_POSIX_FD_SUPPORT), nullptr);
    }
    Editor e(library, xserver->display());
    ASSERT_NE(e.gui, nullptr);
    const clap_plugin_t* p = e.plugin.get();
    EXPECT_TRUE(e.gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(e.gui->is_api_supported(p, CLAP_WINDOW_API_X11, true));
    EXPECT_FALSE(e.gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(e.gui->is_api_supported(p, nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(e.gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_X11);
    EXPECT_FALSE(floating);
    EXPECT_FALSE(e.gui->get_preferred_api(p, nullptr, nullptr));

    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_X11, true)) << "never floating";
    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_WAYLAND, false));
    std::uint32_t w = 0, h = 0;
    EXPECT_FALSE(e.gui->get_size(p, &w, &h)) << "nothing before create";
    EXPECT_FALSE(e.gui->set_transient(p, nullptr));
    // A window id that names no window is refused, and the host's process goes on.
    ASSERT_TRUE(e.gui->create(p, CLAP_WINDOW_API_X11, false));
    clap_window_t junk{};
    junk.api = CLAP_WINDOW_API_X11;
    junk.x11 = 0x7ffffff1;
    EXPECT_FALSE(e.gui->set_parent(p, &junk));
    e.gui->destroy(p);
    ASSERT_TRUE(e.open());
    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_X11, false)) << "one editor at a time";
    ASSERT_TRUE(e.gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 1080u);
    EXPECT_EQ(h, 720u);
    ASSERT_EQ(e.loop.timers.size(), 1u);
    EXPECT_EQ(e.loop.timers.begin()->second, 33u);
    ASSERT_EQ(e.loop.fds.size(), 1u);
    e.run(3);
    EXPECT_EQ(e.children(), 1u) << "embedded as a child of the host's window";
    e.gui->suggest_title(p, "ignored");
    EXPECT_TRUE(e.gui->hide(p));
    e.run(1);
    e.gui->destroy(p);
    e.created = false;
    EXPECT_TRUE(e.loop.timers.empty());
    EXPECT_TRUE(e.loop.fds.empty());
    XSync(xserver->display(), False);
    EXPECT_EQ(e.children(), 0u);
}

TEST(ClapEditor, SizesAreClampedAndReportedBack) {
    SKIP_WITHOUT_X();
    ClapLibrary library;
    Editor e(library, xserver->display());
    ASSERT_TRUE(e.open());
    const clap_plugin_t* p = e.plugin.get();
    EXPECT_TRUE(e.gui->can_resize(p));
    clap_gui_resize_hints_t hints{};
    ASSERT_TRUE(e.gui->get_resize_hints(p, &hints));
    EXPECT_TRUE(hints.can_resize_horizontally && hints.can_resize_vertically);
    EXPECT_FALSE(hints.preserve_aspect_ratio);

    struct Case {
        std::uint32_t w, h, want_w, want_h;
    };
    for (const Case c : {Case{810, 540, 810, 540}, Case{1, 1, 810, 540}, Case{1620, 1080, 1620, 1080},
                         Case{100000, 100000, 1620, 1080}, Case{1620, 720, 1620, 720}}) {
        std::uint32_t w = c.w, h = c.h;
        ASSERT_TRUE(e.gui->adjust_size(p, &w, &h));
        EXPECT_EQ(w, c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(h, c.want_h) << c.w << "x" << c.h;
    }
    EXPECT_FALSE(e.gui->adjust_size(p, nullptr, nullptr));

    EXPECT_TRUE(e.gui->set_size(p, 810, 540));
    e.run(2);
    EXPECT_FALSE(e.gui->set_size(p, 4000, 4000)) << "taken clamped, not as asked";
    std::uint32_t w = 0, h = 0;
    e.gui->get_size(p, &w, &h);
    EXPECT_EQ(w, 1620u);
    EXPECT_EQ(h, 1080u);
    e.run(2);

    // The host's scale converts the limits; the logical size is kept.
    EXPECT_TRUE(e.gui->set_size(p, 1080, 720));
    EXPECT_TRUE(e.gui->set_scale(p, 1.5));
    e.gui->get_size(p, &w, &h);
    EXPECT_EQ(w, 1620u);
    EXPECT_EQ(h, 1080u);
    w = 10;
    h = 10;
    e.gui->adjust_size(p, &w, &h);
    EXPECT_EQ(w, 1215u);
    EXPECT_EQ(h, 810u);
    EXPECT_FALSE(e.gui->set_scale(p, -1.0));
    EXPECT_FALSE(e.gui->set_scale(p, std::numeric_limits<double>::quiet_NaN()));
    e.run(2);
}

TEST(ClapEditor, ReopeningFiftyTimesAndSeveralEditorsAtOnce) {
    SKIP_WITHOUT_X();
    ClapLibrary library;
    Editor a(library, xserver->display());
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(a.open()) << "round " << i;
        a.run(1);
        a.gui->destroy(a.plugin.get());
        a.created = false;
        ASSERT_TRUE(a.loop.timers.empty());
        ASSERT_TRUE(a.loop.fds.empty());
    }
    // Three plug-ins with editors open together; closing and destroying one leaves the others going.
    Editor b(library, xserver->display());
    auto c = std::make_unique<Editor>(library, xserver->display());
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(c->open());
    for (int i = 0; i < 3; ++i) {
        a.run(1);
        b.run(1);
        c->run(1);
    }
    c.reset();
    a.run(2);
    b.run(2);
    EXPECT_EQ(a.children(), 1u);
    EXPECT_EQ(b.children(), 1u);
    // A careless host destroys its window first and the editor only afterwards; the requests
    // our editor still makes on its vanished window must not end the process.
    XDestroyWindow(xserver->display(), b.parent);
    b.parent = 0;
    XSync(xserver->display(), False);
    b.run(3);
    for (const auto& [fd, flags] : b.loop.fds) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0) << "the connection is read even with the window gone";
    }
    a.run(2);
    EXPECT_EQ(a.children(), 1u);
    b.gui->destroy(b.plugin.get());
    b.created = false;
    EXPECT_TRUE(b.loop.timers.empty());
    a.run(2);
    EXPECT_EQ(a.children(), 1u);
}

// Real pointer input through the X server: the pointer on the DISTORTION dial's centre (at
// scale 1), then the primary button pressed.
constexpr int dial_x = 368, dial_y = 196;
bool has_xtest(Display* dpy) {
    int ev = 0, err = 0, major = 0, minor = 0;
    return XTestQueryExtension(dpy, &ev, &err, &major, &minor) != 0;
}
void press_on_dial(Display* dpy, Editor& e) {
    XTestFakeMotionEvent(dpy, -1, dial_x, dial_y, CurrentTime);
    e.run(3);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    e.run(3);
}

TEST(ClapEditor, DraggingAKnobSendsACompleteGestureToTheHost) {
    SKIP_WITHOUT_X();
    Display* dpy = xserver->display();
    if (!has_xtest(dpy)) GTEST_SKIP() << "no XTest";
    ClapLibrary library;
    Editor e(library, dpy);
    ASSERT_TRUE(e.open());
    e.run(3);
    const int flushes = e.host.flush_requests;

    const int x = dial_x, y = dial_y;
    press_on_dial(dpy, e);
    for (int step = 1; step <= 6; ++step) {
        XTestFakeMotionEvent(dpy, -1, x, y - 10 * step, CurrentTime);
        e.run(2);
    }
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    e.run(4);
    EXPECT_GT(e.host.flush_requests, flushes) << "a host that is not processing is asked to flush";

    const auto* params = e.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    OutputEvents out;
    params->flush(e.plugin.get(), nullptr, out.list());
    ASSERT_GE(out.events.size(), 3u);
    EXPECT_EQ(out.events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    double last = -1.0;
    for (std::size_t i = 0; i < out.events.size(); ++i) {
        EXPECT_EQ(out.events[i].param_id, 67u);
        if (i > 0 && i + 1 < out.events.size()) {
            EXPECT_EQ(out.events[i].type, CLAP_EVENT_PARAM_VALUE);
            EXPECT_GE(out.events[i].value, last);
            last = out.events[i].value;
        }
    }
    double now = 0.0;
    ASSERT_TRUE(params->get_value(e.plugin.get(), 67, &now));
    EXPECT_DOUBLE_EQ(now, last);
    EXPECT_GT(now, 0.36);
}

TEST(ClapEditor, LosingTheKeyboardFocusMidDragEndsTheGesture) {
    // The button's release goes to whichever window has the focus then, never to the editor:
    // the drag must end when the focus leaves, or the host would wait for the gesture's end.
    SKIP_WITHOUT_X();
    Display* dpy = xserver->display();
    if (!has_xtest(dpy)) GTEST_SKIP() << "no XTest";
    ClapLibrary library;
    Editor e(library, dpy);
    ASSERT_TRUE(e.open());
    e.run(3);
    const auto* params = e.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    auto flushed = [&] {
        OutputEvents out;
        params->flush(e.plugin.get(), nullptr, out.list());
        return out.events;
    };
    auto count = [](const auto& events, std::uint16_t type) {
        return std::count_if(events.begin(), events.end(), [&](const auto& x) { return x.type == type; });
    };

    press_on_dial(dpy, e);  // clicking takes the keyboard focus
    XTestFakeMotionEvent(dpy, -1, dial_x, dial_y - 20, CurrentTime);
    e.run(3);
    auto events = flushed();
    EXPECT_EQ(count(events, CLAP_EVENT_PARAM_GESTURE_BEGIN), 1);
    EXPECT_EQ(count(events, CLAP_EVENT_PARAM_GESTURE_END), 0) << "the drag is still on";

    XSetInputFocus(dpy, e.parent, RevertToParent, CurrentTime);  // the host takes the focus
    XSync(dpy, False);
    e.run(3);
    events = flushed();
    EXPECT_EQ(count(events, CLAP_EVENT_PARAM_GESTURE_END), 1);

    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    e.run(3);
    events = flushed();
    EXPECT_EQ(count(events, CLAP_EVENT_PARAM_GESTURE_BEGIN), 0);
    EXPECT_EQ(count(events, CLAP_EVENT_PARAM_GESTURE_END), 0);
}

}  // namespace
