// Keys as hosts deliver them to the CLAP editor's real window: presses without their releases.
// A host with a keyboard-focus mode hands the editor synthetic presses only (the releases stay
// with the host); a host that grabs the keyboard between a press and its release takes the
// release. Either way the editor must count the press once, never as a key held down: nothing
// repeats from it and nothing keeps moving afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>
#include <vector>

#include "clap_editor.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace skarnvel::test;
using guitest::Editor;

constexpr clap_id distortion = 67, chainsaw_mix = 73, bypass = 75;  // the first two knobs in tab order
constexpr std::size_t knobs_before_footswitch = 15 + 3;             // the knobs, then the voicing's segments

// A press alone, as such a host sends it: a synthetic event on the editor's window.
void press_only(Display* dpy, Window window, KeySym sym, unsigned state = 0) {
    XEvent ev{};
    ev.xkey.type = KeyPress;
    ev.xkey.display = dpy;
    ev.xkey.window = window;
    ev.xkey.root = DefaultRootWindow(dpy);
    ev.xkey.time = CurrentTime;
    ev.xkey.state = state;
    ev.xkey.keycode = XKeysymToKeycode(dpy, sym);
    ev.xkey.same_screen = True;
    XSendEvent(dpy, window, False, KeyPressMask, &ev);
    XFlush(dpy);
}

// The host's run loop for `ms` of real time, about 30 ticks a second: long past the point where
// a key held down would repeat.
void run_for(Editor& e, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        e.run(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
}

struct Seen {
    std::map<clap_id, double> values;  // every parameter whose value the host was told
    int gestures = 0;                  // gesture begins
};

Seen flushed(Editor& e) {
    const auto* params = e.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    Seen seen;
    if (params == nullptr) return seen;
    OutputEvents out;
    params->flush(e.plugin.get(), nullptr, out.list());
    for (const auto& ev : out.events) {
        if (ev.type == CLAP_EVENT_PARAM_VALUE) seen.values[ev.param_id] = ev.value;
        if (ev.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) ++seen.gestures;
    }
    return seen;
}

double value_of(Editor& e, clap_id id) {
    const auto* params = e.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    double v = -1.0;
    if (params != nullptr) params->get_value(e.plugin.get(), id, &v);
    return v;
}

struct KeyCase {
    const char* name;
    KeySym sym;
    clap_id param;  // the one parameter the key changes, once
    double step;    // by this much from where it was (Home and End: to 0 and 1, see below)
};

// Tab is first to the first knob (CHAIN DRIVE DISTORTION), each case's key next; a second Tab
// then moves on to the next knob (SAW MIX), which the following Up turns.
TEST(HostKeys, APressWithoutItsReleaseActsOnceAndNothingRepeats) {
    SKIP_WITHOUT_XTEST();
    const KeyCase cases[] = {
        {"Up", XK_Up, distortion, 0.01},          {"Right", XK_Right, distortion, 0.01},
        {"Down", XK_Down, distortion, -0.01},     {"Left", XK_Left, distortion, -0.01},
        {"Page Up", XK_Page_Up, distortion, 0.1}, {"Page Down", XK_Page_Down, distortion, -0.1},
        {"Home", XK_Home, distortion, 0.0},       {"End", XK_End, distortion, 0.0},
        {"Tab", XK_Tab, chainsaw_mix, 0.01},
    };
    ClapLibrary library;
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Editor e(library, dpy);
        ASSERT_TRUE(e.open());
        e.run(3);
        const Window child = e.child_window();
        ASSERT_NE(child, 0u);
        const double before = value_of(e, c.param);
        press_only(dpy, child, XK_Tab);
        run_for(e, 600);
        EXPECT_EQ(flushed(e).gestures, 0) << "Tab only moves the focus";
        press_only(dpy, child, c.sym);
        run_for(e, 600);
        if (c.sym == XK_Tab) {
            press_only(dpy, child, XK_Up);
            run_for(e, 400);
        }
        const Seen seen = flushed(e);
        EXPECT_EQ(seen.gestures, 1) << "one edit";
        ASSERT_EQ(seen.values.size(), 1u) << "of one control";
        EXPECT_EQ(seen.values.begin()->first, c.param);
        double expected = before + c.step;
        if (c.sym == XK_Home) expected = 0.0;
        if (c.sym == XK_End) expected = 1.0;
        EXPECT_NEAR(value_of(e, c.param), expected, 1e-6);
        // Nothing moves once the press was handled: a second look finds the host told nothing.
        run_for(e, 300);
        EXPECT_EQ(flushed(e).gestures, 0);
    }
}

// Space on the footswitch, reached with presses alone: one press bypasses, and it stays so.
TEST(HostKeys, SpaceWithoutItsReleasePressesTheFootswitchOnce) {
    SKIP_WITHOUT_XTEST();
    ClapLibrary library;
    Editor e(library, dpy);
    ASSERT_TRUE(e.open());
    e.run(3);
    const Window child = e.child_window();
    ASSERT_NE(child, 0u);
    for (std::size_t i = 0; i <= knobs_before_footswitch; ++i) {
        press_only(dpy, child, XK_Tab);
        run_for(e, 60);
    }
    EXPECT_EQ(flushed(e).gestures, 0);
    press_only(dpy, child, XK_space);
    run_for(e, 800);
    const Seen seen = flushed(e);
    EXPECT_EQ(seen.gestures, 1);
    EXPECT_EQ(seen.values.size(), 1u);
    EXPECT_EQ(value_of(e, bypass), 1.0);
}

// A real key through the X server whose release another window takes: the host grabs the
// keyboard between press and release (the editor keeps the input focus all the while).
TEST(HostKeys, AReleaseTakenByAHostsGrabLeavesNoKeyHeld) {
    SKIP_WITHOUT_XTEST();
    ClapLibrary library;
    Editor e(library, dpy);
    ASSERT_TRUE(e.open());
    e.run(3);
    const Window child = e.child_window();
    ASSERT_NE(child, 0u);
    XSetInputFocus(dpy, child, RevertToParent, CurrentTime);
    XSync(dpy, False);
    e.run(3);
    const double before = value_of(e, distortion);
    auto stroke = [&](KeySym sym, bool grabbed) {
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XSync(dpy, False);
        e.run(2);
        if (grabbed) XGrabKeyboard(dpy, e.parent, False, GrabModeAsync, GrabModeAsync, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        if (grabbed) XUngrabKeyboard(dpy, CurrentTime);
        XSync(dpy, False);
    };
    stroke(XK_Tab, true);
    run_for(e, 600);
    stroke(XK_Right, true);
    run_for(e, 600);
    const Seen seen = flushed(e);
    EXPECT_EQ(seen.gestures, 1);
    ASSERT_EQ(seen.values.size(), 1u);
    EXPECT_EQ(seen.values.begin()->first, distortion);
    EXPECT_NEAR(value_of(e, distortion), before + 0.01, 1e-6);
}

// A host that embeds the editor through a window of its plug-in framework: the editor's parent
// is the framework's embedding window (it takes no keys), inside the framework's own window,
// which takes keys for the framework's controls and passes none on, inside the host's top-level
// window, which a window manager marks as a client (WM_STATE) inside its frame. Keys the face
// does not use reach the host's top-level, where its toolkit reads its shortcuts, once each; the
// framework sees none of them.
TEST(HostKeys, KeysTheFaceDoesNotUseReachTheHostsTopLevelWindow) {
    SKIP_WITHOUT_XTEST();
    const Window root = DefaultRootWindow(dpy);
    const Window frame = XCreateSimpleWindow(dpy, root, 0, 0, 1640, 1100, 0, 0, 0);
    const Window top = XCreateSimpleWindow(dpy, frame, 10, 10, 1620, 1080, 0, 0, 0);
    const Window framework = XCreateSimpleWindow(dpy, top, 0, 0, 1620, 1080, 0, 0, 0);
    const Window embedding = XCreateSimpleWindow(dpy, framework, 0, 0, 1620, 1080, 0, 0, 0);
    const Atom wm_state = XInternAtom(dpy, "WM_STATE", False);
    const long normal[2] = {1, 0};
    XChangeProperty(dpy, top, wm_state, wm_state, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(normal),
                    2);
    XSelectInput(dpy, top, KeyPressMask | KeyReleaseMask);
    // The framework is a client of its own (a connection of the host's other toolkit).
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    XSelectInput(other, framework, KeyPressMask | KeyReleaseMask);
    XSync(other, False);
    for (const Window w : {embedding, framework, top, frame}) XMapWindow(dpy, w);
    XSync(dpy, False);

    ClapLibrary library;
    Editor e(library, dpy);
    XDestroyWindow(dpy, e.parent);  // the harness's own parent is not used here
    e.parent = embedding;
    e.created = e.gui->create(e.plugin.get(), CLAP_WINDOW_API_X11, false);
    ASSERT_TRUE(e.created);
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = embedding;
    ASSERT_TRUE(e.gui->set_parent(e.plugin.get(), &w));
    ASSERT_TRUE(e.gui->show(e.plugin.get()));
    e.run(3);
    const Window child = e.child_window();
    ASSERT_NE(child, 0u);
    XSetInputFocus(dpy, child, RevertToParent, CurrentTime);
    XSync(dpy, False);
    e.run(2);

    // The key events each client got.
    auto keys_of = [](Display* d) {
        XSync(d, False);
        std::vector<int> out;
        XEvent ev;
        while (XCheckMaskEvent(d, KeyPressMask | KeyReleaseMask, &ev)) out.push_back(ev.type);
        return out;
    };
    keys_of(dpy);
    keys_of(other);
    // Space with no control focused and a letter: keys the face leaves alone.
    for (const KeySym sym : {XK_space, XK_q}) {
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XSync(dpy, False);
        e.run(3);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XSync(dpy, False);
        e.run(3);
    }
    EXPECT_EQ(keys_of(dpy), (std::vector<int>{KeyPress, KeyRelease, KeyPress, KeyRelease})) << "the host, each once";
    EXPECT_TRUE(keys_of(other).empty()) << "the framework";

    e.gui->destroy(e.plugin.get());
    e.created = false;
    e.parent = 0;
    XDestroyWindow(dpy, frame);
    XSync(dpy, False);
    XCloseDisplay(other);
}

}  // namespace
