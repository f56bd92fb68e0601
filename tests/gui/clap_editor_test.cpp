// The CLAP editor as a host drives it through the built bundle: "clap.gui" with the host's
// timer-support and posix-fd-support, embedded in an X11 parent window; sizes, reopening,
// several editors at once, a pointer drag that reaches the host as gesture events, and the
// host's parameter menu on a right-click or Shift+F10 ("clap.context-menu"), and the picture the
// window shows after the host's resizes and scale changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include "clap_editor.h"
#include "clap_host_menu.h"
#include "plugin/factory_presets.h"
#include "window_picture.h"
#include "xembed_host.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace skarnvel::test;
using guitest::Editor;

// The calls follow the order a host makes them in. Queries and refusals are checked before any
// create, then a create that ends in a refused parent, then a full open and close. Each stage
// leaves the plug-in ready for the next, so a check moved across a create or destroy would test a
// different state.
TEST(ClapEditor, OffersOnlyEmbeddedX11AndOnlyToHostsWithARunLoop) {
    SKIP_WITHOUT_X();
    ClapLibrary library;
    ASSERT_TRUE(library.ok()) << library.error();
    {
        TestHost bare;  // no timer-support, no posix-fd-support: offered, but refused
        ClapPluginHandle plugin(library, bare);
        ASSERT_TRUE(plugin.init());
        const auto* gui = plugin.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
        EXPECT_FALSE(gui->is_api_supported(plugin.get(), CLAP_WINDOW_API_X11, false));
        EXPECT_FALSE(gui->create(plugin.get(), CLAP_WINDOW_API_X11, false));
    }
    // The constructor initialises the plug-in and makes the parent window but creates no editor.
    // RunLoop is declared before the plug-in handle in Editor, so both run-loop extensions are
    // already offered when init runs.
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
    // Null out-pointers have to give false instead of being written through.
    EXPECT_FALSE(e.gui->get_preferred_api(p, nullptr, nullptr));

    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_X11, true)) << "never floating";
    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_WAYLAND, false));
    std::uint32_t w = 0, h = 0;
    // The size belongs to a created editor, so before create the call has to fail rather than
    // report the default.
    EXPECT_FALSE(e.gui->get_size(p, &w, &h)) << "nothing before create";
    EXPECT_FALSE(e.gui->set_transient(p, nullptr));
    // A window id that names no window is refused, and the host's process goes on.
    ASSERT_TRUE(e.gui->create(p, CLAP_WINDOW_API_X11, false));
    clap_window_t junk{};
    junk.api = CLAP_WINDOW_API_X11;
    junk.x11 = 0x7ffffff1;
    // Xlib's default error handler exits the process on an error such as BadWindow, so reaching
    // the next line is part of what is tested.
    EXPECT_FALSE(e.gui->set_parent(p, &junk));
    // This create bypassed open(), so e.created is still false and the destructor would not clean
    // up. The explicit destroy also matters for the next line, because open() calls create again
    // and a second create is refused while an editor exists.
    e.gui->destroy(p);
    ASSERT_TRUE(e.open());
    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_X11, false)) << "one editor at a time";
    ASSERT_TRUE(e.gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 1080u);
    EXPECT_EQ(h, 720u);
    // One timer and one fd are what the open editor holds at the host. The 33 is the period in
    // milliseconds, about 30 ticks a second. RunLoop records it but does not wait for it: run(3)
    // fires the timer three times at once.
    ASSERT_EQ(e.loop.timers.size(), 1u);
    EXPECT_EQ(e.loop.timers.begin()->second, 33u);
    ASSERT_EQ(e.loop.fds.size(), 1u);
    e.run(3);
    EXPECT_EQ(e.children(), 1u) << "embedded as a child of the host's window";
    e.gui->suggest_title(p, "ignored");
    EXPECT_TRUE(e.gui->hide(p));
    e.run(1);
    e.gui->destroy(p);
    // Clearing the flag keeps the Editor destructor from calling destroy a second time.
    e.created = false;
    // Both registrations have to be gone when destroy returns, with no further tick: a host that
    // fired them afterwards would call into an editor that no longer exists.
    EXPECT_TRUE(e.loop.timers.empty());
    EXPECT_TRUE(e.loop.fds.empty());
    XSync(xserver->display(), False);
    EXPECT_EQ(e.children(), 0u);
}

// The "x11" window speaks XEmbed as the VST3 one does: _XEMBED_INFO from its creation inside
// the host's window, mapped flag only while shown.
TEST(ClapEditor, TheWindowCarriesXEmbedInfoWithTheMappedFlagWhileShown) {
    SKIP_WITHOUT_X();
    ClapLibrary library;
    Editor e(library, xserver->display());
    ASSERT_NE(e.gui, nullptr);
    const clap_plugin_t* p = e.plugin.get();
    Display* const dpy = xserver->display();
    // The steps of open() are made one by one here, because open() goes straight from set_parent
    // to show and the state between the two is checked below.
    ASSERT_TRUE(e.gui->create(p, CLAP_WINDOW_API_X11, false));
    // Set by hand since open() was not used; without it the destructor would leave the editor
    // undestroyed.
    e.created = true;
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_X11;
    w.x11 = e.parent;
    ASSERT_TRUE(e.gui->set_parent(p, &w));
    XSync(dpy, False);
    const Window child = e.child_window();
    ASSERT_NE(child, 0u);
    using Info = std::optional<std::pair<long, long>>;
    // The pair is the version and the flags of _XEMBED_INFO. The version stays 0 throughout, while
    // the flags go from 0 to mapped and back to 0. Info is an optional, so an empty one fails the
    // comparison too.
    EXPECT_EQ(xembed::info(dpy, child), Info(std::make_pair(0L, 0L))) << "created, not yet shown";
    ASSERT_TRUE(e.gui->show(p));
    e.run(2);
    EXPECT_EQ(xembed::info(dpy, child), Info(std::make_pair(0L, xembed::mapped)));
    ASSERT_TRUE(e.gui->hide(p));
    e.run(1);
    EXPECT_EQ(xembed::info(dpy, child), Info(std::make_pair(0L, 0L)));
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
    // Width and height are clamped separately, to 810..1620 and 540..1080. So 1x1 grows to
    // 810x540, 100000x100000 shrinks to 1620x1080, and 1620x720 passes unchanged although it is
    // not 3:2, in line with the hint that the aspect ratio is not preserved.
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
    // False here does not mean that nothing happened: the editor has taken 1620x1080, as get_size
    // shows next. A host has to read the size back after a false answer.
    EXPECT_FALSE(e.gui->set_size(p, 4000, 4000)) << "taken clamped, not as asked";
    std::uint32_t w = 0, h = 0;
    e.gui->get_size(p, &w, &h);
    EXPECT_EQ(w, 1620u);
    EXPECT_EQ(h, 1080u);
    e.run(2);

    // The host's scale converts the limits; the logical size is kept.
    EXPECT_TRUE(e.gui->set_size(p, 1080, 720));
    // The logical 1080x720 becomes 1620x1080 at scale 1.5. The minimum scales as well, so 10x10 is
    // now adjusted to 810 * 1.5 = 1215 by 540 * 1.5 = 810.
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
    // NaN needs its own case because each ordered comparison with it is false, so a plain test for
    // "zero or less" would let it through.
    EXPECT_FALSE(e.gui->set_scale(p, std::numeric_limits<double>::quiet_NaN()));
    e.run(2);
}

TEST(ClapEditor, ReopeningFiftyTimesAndSeveralEditorsAtOnce) {
    SKIP_WITHOUT_X();
    ClapLibrary library;
    Editor a(library, xserver->display());
    // The same plug-in instance and parent window serve all fifty rounds. A timer or fd left
    // behind by one round would show in the loop's maps at once, so the round number in the
    // message names the first failure.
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
    // The ticks are interleaved so that state shared between the instances would show. Each
    // RunLoop is found through its own host pointer, so one editor's callbacks reach its own
    // timers and fds.
    for (int i = 0; i < 3; ++i) {
        a.run(1);
        b.run(1);
        c->run(1);
    }
    // The destructor destroys the editor and then its parent window. The members go in reverse
    // order, the plug-in before the loop and the host, so the host's callbacks still work while
    // the plug-in is torn down.
    c.reset();
    a.run(2);
    b.run(2);
    EXPECT_EQ(a.children(), 1u);
    EXPECT_EQ(b.children(), 1u);
    // A careless host destroys its window first and the editor only afterwards; the requests
    // our editor still makes on its vanished window must not end the process.
    XDestroyWindow(xserver->display(), b.parent);
    // The window is gone, and a zero keeps the Editor destructor from destroying the same id
    // again.
    b.parent = 0;
    XSync(xserver->display(), False);
    b.run(3);
    for (const auto& [fd, flags] : b.loop.fds) {
        pollfd p{fd, POLLIN, 0};
        // With a timeout of 0, poll returns 0 when nothing is waiting. Unread events would keep
        // the fd readable, and a host that sleeps on it would wake again and again.
        EXPECT_EQ(poll(&p, 1, 0), 0) << "the connection is read even with the window gone";
    }
    a.run(2);
    EXPECT_EQ(a.children(), 1u);
    // destroy still has to take back its timer although the window it drew in has already
    // vanished.
    b.gui->destroy(b.plugin.get());
    b.created = false;
    EXPECT_TRUE(b.loop.timers.empty());
    a.run(2);
    EXPECT_EQ(a.children(), 1u);
}

// Real pointer input through the X server: the pointer on the DISTORTION dial's centre (at
// scale 1), then the primary button pressed.
constexpr int dial_x = 368, dial_y = 196;
// Leaves the primary button held down, so the caller has to release it. XTest moves the server's
// real pointer in screen coordinates; the dial's window coordinates can be used directly only
// while the parent window sits at the screen's origin. The loop runs between the move and the
// press so that the editor handles them apart.
void press_on_dial(Display* dpy, Editor& e) {
    XTestFakeMotionEvent(dpy, -1, dial_x, dial_y, CurrentTime);
    e.run(3);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    e.run(3);
}

// A host that resizes as the CLAP documentation says (adjust_size, then set_size with its
// answer, its own window following), rescales, hides and shows, and loads a preset while audio
// plays: after each, one tick of its timer later and without any input, the window holds the
// off-screen picture of the instance at that size and scale.
TEST(ClapEditor, AfterEveryResizeTheWindowShowsTheFacesPicture) {
    SKIP_WITHOUT_X();
    Display* dpy = xserver->display();
    ClapLibrary library;
    Editor e(library, dpy);
    ASSERT_TRUE(e.plugin.activate(48000.0, 1, 512));
    ASSERT_TRUE(e.plugin.start_processing());
    ASSERT_TRUE(e.open());
    const clap_plugin_t* p = e.plugin.get();
    guitest::pointer_away(dpy);
    // Editor makes its parent 1620x1080, so the parent is first brought to the editor's default
    // size, which the first step expects.
    XResizeWindow(dpy, e.parent, 1080, 720);
    e.run(10);

    AudioBuffers audio(2, 2, 512);
    // Feeds blocks of 512 samples of a sine to both channels. The phase runs on from block to
    // block within one call and starts at 0 again in the next. At 48 kHz, 0.05 radians a sample is
    // about 382 Hz. An amplitude of 0 gives silence.
    const auto play = [&](float amplitude, int blocks) {
        for (int b = 0; b < blocks; ++b) {
            for (std::uint32_t c = 0; c < 2; ++c)
                for (std::uint32_t i = 0; i < 512; ++i)
                    audio.in(c)[i] = amplitude * static_cast<float>(std::sin(0.05 * (b * 512 + i)));
            e.plugin.process(&audio, nullptr, nullptr, 512);
        }
    };
    // The host's resize: its answer to adjust_size is the size it sets, and its window follows.
    const auto resize = [&](std::uint32_t w, std::uint32_t h) {
        // adjust_size writes its answer back into w and h, so the two calls below use the adjusted
        // size, not the one asked for.
        ASSERT_TRUE(e.gui->adjust_size(p, &w, &h));
        XResizeWindow(dpy, e.parent, w, h);
        // A size that came from adjust_size needs no more clamping, so set_size has to answer
        // true.
        EXPECT_TRUE(e.gui->set_size(p, w, h));
    };
    // Allows the editor a single pass of the loop before comparing. The reference instance gets
    // the plug-in's current parameter values each time, so the same check holds after the preset
    // step has changed them.
    const auto expect_picture = [&](const guitest::PictureStep& step) {
        e.run(1);
        guitest::StillInstance now;
        for (const auto& info : skarnvel::plugin::SkarnvelParams::describe())
            now.params_.set_plain(info.id, e.plugin.value(info.id));
        guitest::expect_picture(dpy, e.child_window(), now, step);
    };
    // The steps build on each other: each starts from the size, scale and values that the one
    // before left, so their order matters. The numbers are the expected picture size, then, where
    // they differ from the defaults, the scale and the size of the host's window.
    const guitest::PictureStep steps[] = {
        {"opened", [] {}, 1080, 720},
        {"to the minimum", [&] { resize(810, 540); }, 810, 540},
        {"to the maximum", [&] { resize(1620, 1080); }, 1620, 1080},
        {"smaller", [&] { resize(900, 600); }, 900, 600},
        {"back", [&] { resize(1080, 720); }, 1080, 720},
        {"wider than 3:2", [&] { resize(1400, 754); }, 1400, 754},
        {"taller than 3:2", [&] { resize(1080, 1000); }, 1080, 1000},
        {"several in a row",
         [&] {
             // No tick comes between the three calls, so a single pass afterwards has to arrive at
             // the last size, 1200x700, without having drawn the two before it.
             resize(1500, 1000);
             resize(850, 900);
             resize(1200, 700);
         },
         1200, 700},
        // The host's window shrinks below the minimum; the editor keeps the minimum.
        {"below the minimum",
         [&] {
             // 800x500 is adjusted to 810x540, but the host's window stays at 800x500, so the
             // rightmost 10 columns and the bottom 40 rows of the editor lie outside it.
             std::uint32_t w = 800, h = 500;
             ASSERT_TRUE(e.gui->adjust_size(p, &w, &h));
             XResizeWindow(dpy, e.parent, 800, 500);
             e.gui->set_size(p, w, h);
         },
         810, 540, 1.0, 800, 500},
        {"grown from there", [&] { resize(1080, 720); }, 1080, 720},
        // A new scale keeps the logical size; the host follows get_size.
        {"scale 1.5",
         [&] {
             ASSERT_TRUE(e.gui->set_scale(p, 1.5));
             std::uint32_t w = 0, h = 0;
             ASSERT_TRUE(e.gui->get_size(p, &w, &h));
             XResizeWindow(dpy, e.parent, w, h);
         },
         1620, 1080, 1.5},
        {"scale 1 again",
         [&] {
             ASSERT_TRUE(e.gui->set_scale(p, 1.0));
             XResizeWindow(dpy, e.parent, 1080, 720);
         },
         1080, 720},
        {"hidden and shown",
         [&] {
             ASSERT_TRUE(e.gui->hide(p));
             // Ticks while hidden: the timer goes on firing in a host that hides the editor, and
             // the picture still has to be right after show.
             e.run(2);
             ASSERT_TRUE(e.gui->show(p));
         },
         1080, 720},
        {"a preset from the host",
         [&] {
             const auto& preset = skarnvel::plugin::factory_presets[2];
             InputEvents in;
             for (std::size_t i = 0; i < preset.values.size(); ++i) {
                 const auto& info = skarnvel::plugin::SkarnvelParams::describe();
                 // factory_value_ids and preset.values run in parallel, so entry i of one names
                 // the parameter for entry i of the other. The id is looked up to get the
                 // description that to_plain needs.
                 const auto it = std::find_if(info.begin(), info.end(), [&](const auto& pi) {
                     return pi.id == skarnvel::plugin::factory_value_ids[i];
                 });
                 ASSERT_NE(it, info.end());
                 in.add_param_value(0, it->id, skarnvel::plugin::to_plain(*it, preset.values[i]));
             }
             OutputEvents out;
             // The preset arrives as parameter events in a process call, the way a host sends
             // changes while audio runs, so the editor has to pick the new values up from the
             // plug-in by itself.
             e.plugin.process(&audio, &in, &out, 512);
         },
         1080, 720},
        // Meters move (frames shown only where they do) across a resize, then fall back to rest.
        {"resized while the meters move",
         [&] {
             // Four rounds of 4 blocks, 2048 samples or about 43 ms of sound each, with one tick
             // after each round.
             for (int i = 0; i < 4; ++i) {
                 play(0.2f, 4);
                 e.run(1);
             }
             guitest::StillInstance rest;
             for (const auto& info : skarnvel::plugin::SkarnvelParams::describe())
                 rest.params_.set_plain(info.id, e.plugin.value(info.id));
             // Guards the step itself: if the window equalled the resting picture here, the meters
             // would not have moved and the resize below would prove nothing.
             EXPECT_GT(guitest::differing_pixels(dpy, e.child_window(),
                                                 guitest::offscreen_picture(rest, 1080, 720, 1.0), 1080, 720),
                       0)
                 << "the meters show the sound";
             resize(900, 600);
             for (int i = 0; i < 4; ++i) {
                 play(0.2f, 4);
                 e.run(1);
             }
             // 400 blocks are 204800 samples, about 4.3 seconds of silence, so that the meters are
             // back at rest for the comparison, which follows after one tick.
             play(0.0f, 400);
         },
         900, 600},
    };
    for (const guitest::PictureStep& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // An ASSERT inside a step's lambda returns from that lambda alone, so the failure has to
        // be looked up here to stop the later steps, which depend on this one.
        if (HasFatalFailure()) return;
        XSync(dpy, False);
        expect_picture(step);
    }
}

TEST(ClapEditor, DraggingAKnobSendsACompleteGestureToTheHost) {
    SKIP_WITHOUT_XTEST();
    ClapLibrary library;
    Editor e(library, dpy);
    ASSERT_TRUE(e.open());
    e.run(3);
    // Taken after opening, so that only requests made from the drag onwards count.
    const int flushes = e.host.flush_requests;

    const int x = dial_x, y = dial_y;
    press_on_dial(dpy, e);
    // Six moves of 10 pixels, 60 in all, each followed by its own passes of the loop so that the
    // editor sees a drag and not one jump.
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
    // The plug-in was never activated, so no process call carries the events out; flush is the way
    // they reach the host.
    params->flush(e.plugin.get(), nullptr, out.list());
    // The smallest complete gesture has three events: begin, one value, end.
    ASSERT_GE(out.events.size(), 3u);
    EXPECT_EQ(out.events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    double last = -1.0;
    // Everything between the first and last event has to be a value of the same parameter. The
    // pointer only moved up, so the values may not fall; last starts at -1.0 so that the first
    // value has something to be compared with.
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
    // The last value told to the host and the value the plug-in answers with have to agree, or the
    // host's automation would end on a different setting.
    EXPECT_DOUBLE_EQ(now, last);
    EXPECT_GT(now, 0.36);
}

TEST(ClapEditor, LosingTheKeyboardFocusMidDragEndsTheGesture) {
    // The button's release goes to whichever window has the focus then, never to the editor:
    // the drag must end when the focus leaves, or the host would wait for the gesture's end.
    SKIP_WITHOUT_XTEST();
    ClapLibrary library;
    Editor e(library, dpy);
    ASSERT_TRUE(e.open());
    e.run(3);
    const auto* params = e.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    // Each call hands over the events since the previous one. The counts below rely on this: the
    // end seen after the focus change must not turn up again after the release.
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

    // Releases the button so that it is not still held for later tests, and checks that the late
    // release adds no second end to a gesture that is already closed.
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    e.run(3);
    events = flushed();
    EXPECT_EQ(count(events, CLAP_EVENT_PARAM_GESTURE_BEGIN), 0);
    EXPECT_EQ(count(events, CLAP_EVENT_PARAM_GESTURE_END), 0);
}

// A whole click with the X button number, 1 for primary and 3 for right. Unlike press_on_dial it
// leaves no button held.
void click(Display* dpy, Editor& e, int x, int y, unsigned button) {
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    e.run(3);
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    e.run(3);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    e.run(3);
}

// Points of the face at scale 1 in the default 1080 x 720 window.
constexpr int segment_x = 76, segment_y = 196;         // CLASSIC, first voicing segment
constexpr int footswitch_x = 966, footswitch_y = 200;  // footswitch centre
constexpr int title_x = 540, title_y = 33;             // header title
constexpr int plate_x = 8, plate_y = 712;              // bare plate, bottom-left corner

TEST(ClapEditor, RightClickAsksTheHostForTheParametersMenuAtThePointer) {
    SKIP_WITHOUT_XTEST();
    ClapLibrary library;
    Editor e(library, dpy);
    HostMenu menu(true);
    // Editor's constructor has already run init, so the plug-in has to look this extension up
    // later than that for the menu to appear.
    e.host.provide(CLAP_EXT_CONTEXT_MENU, &menu.table);
    ASSERT_TRUE(e.open());
    e.run(3);
    const auto* params = e.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    double distortion = 0.0;
    ASSERT_TRUE(params->get_value(e.plugin.get(), 67, &distortion));

    struct Case {
        int x, y;
        std::optional<clap_id> param;
    };
    // Three points lie on controls, each with its parameter id; the title and the bare plate have
    // none, and there a right-click must leave popups empty.
    for (const Case& c :
         {Case{dial_x, dial_y, 67u}, Case{segment_x, segment_y, 66u}, Case{footswitch_x, footswitch_y, 75u},
          Case{title_x, title_y, std::nullopt}, Case{plate_x, plate_y, std::nullopt}}) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
        // Cleared for each point, so that the count of one below means exactly one menu for this
        // click.
        menu.popups.clear();
        click(dpy, e, c.x, c.y, 3);
        if (!c.param) {
            EXPECT_TRUE(menu.popups.empty());
            continue;
        }
        ASSERT_EQ(menu.popups.size(), 1u);
        EXPECT_EQ(menu.popups[0].kind, CLAP_CONTEXT_MENU_TARGET_KIND_PARAM);
        EXPECT_EQ(menu.popups[0].id, *c.param);
        EXPECT_EQ(menu.popups[0].screen, 0);
        // The host gets screen coordinates. They equal the window coordinates of the click because
        // the parent sits at the screen's origin.
        EXPECT_EQ(menu.popups[0].x, c.x);
        EXPECT_EQ(menu.popups[0].y, c.y);
    }
    // At least one can_popup question for each of the three points that has a parameter.
    EXPECT_GE(menu.can_calls, 3);

    // A right-click is no edit: no gesture, no value changed, the pedal still engaged.
    OutputEvents out;
    params->flush(e.plugin.get(), nullptr, out.list());
    EXPECT_TRUE(out.events.empty());
    double now = 0.0, bypass = 1.0;
    ASSERT_TRUE(params->get_value(e.plugin.get(), 67, &now));
    ASSERT_TRUE(params->get_value(e.plugin.get(), 75, &bypass));
    EXPECT_EQ(now, distortion);
    EXPECT_EQ(bypass, 0.0);

    // The keyboard's way: the focused knob (a primary click focuses it), then Shift+F10.
    click(dpy, e, dial_x, dial_y, 1);
    menu.popups.clear();
    // XTest sends key codes, not key symbols, so both are looked up in the server's current
    // keyboard mapping.
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L), f10 = XKeysymToKeycode(dpy, XK_F10);
    XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
    XTestFakeKeyEvent(dpy, f10, True, CurrentTime);
    XTestFakeKeyEvent(dpy, f10, False, CurrentTime);  // at once: no auto-repeat however slow the frames
    e.run(3);
    XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
    e.run(3);
    ASSERT_EQ(menu.popups.size(), 1u);
    EXPECT_EQ(menu.popups[0].id, 67u);
    // The menu is placed by the focused knob here, not by a click, so a few pixels of tolerance
    // around its centre are allowed.
    EXPECT_NEAR(menu.popups[0].x, dial_x, 4);
    EXPECT_NEAR(menu.popups[0].y, dial_y, 4);
}

TEST(ClapEditor, RightClickDuringADragKeepsTheGesture) {
    SKIP_WITHOUT_XTEST();
    ClapLibrary library;
    Editor e(library, dpy);
    HostMenu menu(true);
    e.host.provide(CLAP_EXT_CONTEXT_MENU, &menu.table);
    ASSERT_TRUE(e.open());
    e.run(3);
    const auto* params = e.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);

    press_on_dial(dpy, e);
    XTestFakeMotionEvent(dpy, -1, dial_x, dial_y - 20, CurrentTime);
    e.run(3);
    XTestFakeButtonEvent(dpy, 3, True, CurrentTime);
    e.run(3);
    XTestFakeButtonEvent(dpy, 3, False, CurrentTime);
    e.run(3);
    // The drag has to go on after the right button's press and release, so this move still belongs
    // to the gesture begun by press_on_dial.
    XTestFakeMotionEvent(dpy, -1, dial_x, dial_y - 40, CurrentTime);
    e.run(3);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    e.run(3);
    EXPECT_TRUE(menu.popups.empty()) << "no menu over a drag";

    OutputEvents out;
    params->flush(e.plugin.get(), nullptr, out.list());
    ASSERT_GE(out.events.size(), 3u);
    EXPECT_EQ(out.events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    // Begin at the front and end at the back would also hold for two gestures in a row; counting
    // the ends rules that out.
    const auto ends = std::count_if(out.events.begin(), out.events.end(),
                                    [](const auto& x) { return x.type == CLAP_EVENT_PARAM_GESTURE_END; });
    EXPECT_EQ(ends, 1);
    double now = 0.0;
    ASSERT_TRUE(params->get_value(e.plugin.get(), 67, &now));
    // The event before the closing end is the last value sent, and it has to match what the
    // plug-in now reports.
    EXPECT_EQ(out.events[out.events.size() - 2].value, now);
}

TEST(ClapEditor, HostsThatCannotPopUpSeeNoMenuAndTheEditorKeepsWorking) {
    SKIP_WITHOUT_XTEST();
    ClapLibrary library;
    // Two kinds of host: one has the extension but answers false to can_popup, the other does not
    // have it at all.
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "can_popup false" : "no clap.context-menu");
        Editor e(library, dpy);
        HostMenu menu(false);
        if (offered) e.host.provide(CLAP_EXT_CONTEXT_MENU, &menu.table);
        ASSERT_TRUE(e.open());
        e.run(3);
        click(dpy, e, dial_x, dial_y, 3);
        click(dpy, e, footswitch_x, footswitch_y, 3);
        EXPECT_TRUE(menu.popups.empty());
        // Both right-clicks hit a parameter, so the first host is asked twice, once per click; the
        // second offers nothing to ask.
        EXPECT_EQ(menu.can_calls, offered ? 2 : 0);

        // Still an editor: a click on the footswitch bypasses the pedal.
        click(dpy, e, footswitch_x, footswitch_y, 1);
        const auto* params = e.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        ASSERT_NE(params, nullptr);
        OutputEvents out;
        params->flush(e.plugin.get(), nullptr, out.list());
        double bypass = 0.0;
        ASSERT_TRUE(params->get_value(e.plugin.get(), 75, &bypass));
        EXPECT_EQ(bypass, 1.0);
    }
}

// Needs no X server: the plug-in's side of the menu is asked for on an instance without an editor.
TEST(ClapContextMenu, ThePluginsOwnMenuIsEmptyAndJunkIsRefused) {
    ClapLibrary library;
    ASSERT_TRUE(library.ok()) << library.error();
    TestHost host;
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(plugin && plugin.init());
    for (const char* id : {CLAP_EXT_CONTEXT_MENU, CLAP_EXT_CONTEXT_MENU_COMPAT}) {
        const auto* menu = plugin.extension<clap_plugin_context_menu_t>(id);
        ASSERT_NE(menu, nullptr) << id;
        int added = 0;
        clap_context_menu_builder_t builder{&added, nullptr, nullptr};
        // Counts the items through ctx, which points at added, and accepts each one, so the
        // plug-in gets no refusal that could cut its menu short.
        builder.add_item = [](const clap_context_menu_builder_t* b, clap_context_menu_item_kind_t, const void*) {
            ++*static_cast<int*>(b->ctx);
            return true;
        };
        // Claims support for each item kind, so a count of 0 cannot come from the builder turning
        // kinds down.
        builder.supports = [](const clap_context_menu_builder_t*, clap_context_menu_item_kind_t) { return true; };
        const clap_context_menu_target_t global{CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL, 0};
        const clap_context_menu_target_t distortion{CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, 67};
        const clap_context_menu_target_t unknown{CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, 9999};
        // The id is the valid 67, so a refusal can only come from the unknown kind; the target
        // above is the reverse, a valid kind with an id that no parameter has.
        const clap_context_menu_target_t odd_kind{7, 67};
        EXPECT_TRUE(menu->populate(plugin.get(), &global, &builder));
        EXPECT_TRUE(menu->populate(plugin.get(), &distortion, &builder));
        EXPECT_EQ(added, 0);
        EXPECT_FALSE(menu->populate(plugin.get(), &unknown, &builder));
        EXPECT_FALSE(menu->populate(plugin.get(), &odd_kind, &builder));
        EXPECT_FALSE(menu->populate(plugin.get(), nullptr, &builder));
        EXPECT_FALSE(menu->populate(plugin.get(), &global, nullptr));
        EXPECT_FALSE(menu->populate(nullptr, &global, &builder));
        // populate added no items, so there is no action id that perform could accept, not even
        // for a valid target.
        EXPECT_FALSE(menu->perform(plugin.get(), &distortion, 0));
        EXPECT_FALSE(menu->perform(plugin.get(), nullptr, 1));
    }
}

}  // namespace
