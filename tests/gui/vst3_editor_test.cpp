// The VST3 editor as a host drives it: createView, setFrame with a run loop, attached to an X11
// parent window, frames from the host's timer, resizing, closing and reopening, several
// editors at once, a pointer drag on a knob reaching the host as one complete gesture, and the
// host's parameter menu (IComponentHandler3) on a right-click or Shift+F10, and the picture the
// window shows after the host's and the window manager's resizes and scale changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "plugin/factory_presets.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "vst3_frame.h"
#include "vst3_host_harness.h"
#include "vst3_host_menu.h"
// X11 last: its macros clash with the SDK's and GoogleTest's names.
#include "window_picture.h"
#include "x_server.h"
#include "xembed_host.h"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace sb = Steinberg;
namespace sv = Steinberg::Vst;
using Calls = vst3host::ComponentHandler::Kind;

constexpr sv::ParamID distortion = 67;

// One plug-in with its editor view created and attached to a parent window of its own.
struct Editor {
    explicit Editor(vst3host::Module& module, Display* display, bool attach = true) : plugin(module) {
        plugin.controller->setComponentHandler(&handler);
        view = plugin.controller->createView(sv::ViewType::kEditor);
        if (view == nullptr) return;
        parent = guitest::XServer::get()->make_parent(1620, 1080);
        display_ = display;
        view->setFrame(&frame);
        if (attach) attached = view->attached(reinterpret_cast<void*>(parent), sb::kPlatformTypeX11EmbedWindowID);
    }
    ~Editor() {
        if (view != nullptr) {
            if (attached == sb::kResultOk) view->removed();
            view->setFrame(nullptr);
            view->release();
        }
        plugin.controller->setComponentHandler(nullptr);
        if (parent != 0) XDestroyWindow(display_, parent);
        if (display_ != nullptr) XSync(display_, False);
    }
    // Frames from the host's timer, with the X server given time in between.
    void run(int frames) {
        for (int i = 0; i < frames; ++i) {
            XSync(display_, False);
            frame.run(1);
        }
    }
    // The plug-in's own child window (0 when there is none).
    Window child() {
        Window root = 0, parent_of = 0, found = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(display_, parent, &root, &parent_of, &children, &count);
        if (count == 1) found = children[0];
        if (children != nullptr) XFree(children);
        return found;
    }
    // The size of the plug-in's own child window, as the X server has it.
    std::pair<unsigned, unsigned> child_size() {
        Window root = 0, parent_of = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(display_, parent, &root, &parent_of, &children, &count);
        std::pair<unsigned, unsigned> size{0, 0};
        if (count == 1) {
            int x = 0, y = 0;
            unsigned w = 0, h = 0, border = 0, depth = 0;
            XGetGeometry(display_, children[0], &root, &x, &y, &w, &h, &border, &depth);
            size = {w, h};
        }
        if (children != nullptr) XFree(children);
        return size;
    }

    vst3host::Plugin plugin;
    vst3host::ComponentHandler handler;
    guitest::PlugFrame frame;
    sb::IPlugView* view = nullptr;
    Window parent = 0;
    Display* display_ = nullptr;
    sb::tresult attached = sb::kResultFalse;
};

sb::ViewRect rect(int w, int h) { return sb::ViewRect(0, 0, w, h); }

TEST(Vst3Editor, OpensEmbeddedInTheParentAndDrawsFromTheHostTimer) {
    SKIP_WITHOUT_X();
    vst3host::Module module;
    Editor e(module, xserver->display());
    ASSERT_NE(e.view, nullptr);
    EXPECT_EQ(e.view->isPlatformTypeSupported(sb::kPlatformTypeX11EmbedWindowID), sb::kResultTrue);
    EXPECT_EQ(e.view->isPlatformTypeSupported(sb::kPlatformTypeHWND), sb::kResultFalse);
    EXPECT_EQ(e.view->isPlatformTypeSupported(nullptr), sb::kInvalidArgument);
    ASSERT_EQ(e.attached, sb::kResultOk);

    // One timer of about 30 frames a second and a watch on the X connection.
    ASSERT_EQ(e.frame.timers.size(), 1u);
    EXPECT_NEAR(static_cast<double>(e.frame.timers[0].interval), 33.0, 3.0);
    ASSERT_EQ(e.frame.handlers.size(), 1u);
    EXPECT_GE(e.frame.handlers[0].fd, 0);

    sb::ViewRect size;
    ASSERT_EQ(e.view->getSize(&size), sb::kResultOk);
    EXPECT_EQ(size.getWidth(), 1080);
    EXPECT_EQ(size.getHeight(), 720);
    e.run(3);
    EXPECT_EQ(e.child_size(), std::make_pair(1080u, 720u)) << "the editor is a child of the host's window";

    // A second attach without removed is refused; removed ends every registration.
    EXPECT_NE(e.view->attached(reinterpret_cast<void*>(e.parent), sb::kPlatformTypeX11EmbedWindowID), sb::kResultOk);
    EXPECT_EQ(e.view->removed(), sb::kResultOk);
    e.attached = sb::kResultFalse;
    EXPECT_TRUE(e.frame.timers.empty());
    EXPECT_TRUE(e.frame.handlers.empty());
    XSync(xserver->display(), False);
    EXPECT_EQ(e.child_size(), std::make_pair(0u, 0u)) << "the child window is gone";
}

TEST(Vst3Editor, RefusesWhatItCannotHost) {
    SKIP_WITHOUT_X();
    vst3host::Module module;
    vst3host::Plugin plugin(module);
    EXPECT_EQ(plugin.controller->createView("something-else"), nullptr);
    EXPECT_EQ(plugin.controller->createView(nullptr), nullptr);

    sb::IPlugView* view = plugin.controller->createView(sv::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    const Window parent = xserver->make_parent(400, 300);
    // Wrong platform, null parent, and a frame without a run loop (nothing would ever draw).
    EXPECT_NE(view->attached(reinterpret_cast<void*>(parent), sb::kPlatformTypeHWND), sb::kResultOk);
    EXPECT_NE(view->attached(nullptr, sb::kPlatformTypeX11EmbedWindowID), sb::kResultOk);
    // An id that names no window: refused, and the host's process goes on.
    guitest::PlugFrame frame;
    view->setFrame(&frame);
    EXPECT_NE(view->attached(reinterpret_cast<void*>(std::uintptr_t{0x7ffffff1}), sb::kPlatformTypeX11EmbedWindowID),
              sb::kResultOk);
    guitest::PlugFrame no_loop;
    no_loop.offer_run_loop = false;
    view->setFrame(&no_loop);
    EXPECT_NE(view->attached(reinterpret_cast<void*>(parent), sb::kPlatformTypeX11EmbedWindowID), sb::kResultOk);
    EXPECT_EQ(view->removed(), sb::kResultFalse);
    EXPECT_EQ(view->getSize(nullptr), sb::kInvalidArgument);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), sb::kInvalidArgument);
    EXPECT_EQ(view->onSize(nullptr), sb::kInvalidArgument);
    view->setFrame(nullptr);
    view->release();
    XDestroyWindow(xserver->display(), parent);
}

TEST(Vst3Editor, SizesAreClampedToThePolicyAtTheHostScale) {
    SKIP_WITHOUT_X();
    vst3host::Module module;
    Editor e(module, xserver->display());
    ASSERT_EQ(e.attached, sb::kResultOk);
    EXPECT_EQ(e.view->canResize(), sb::kResultTrue);

    struct Case {
        int w, h, want_w, want_h;
    };
    for (const Case c : {Case{810, 540, 810, 540}, Case{100, 100, 810, 540}, Case{1620, 1080, 1620, 1080},
                         Case{5000, 5000, 1620, 1080}, Case{1620, 720, 1620, 720}, Case{0, -5, 810, 540}}) {
        sb::ViewRect r = rect(c.w, c.h);
        EXPECT_EQ(e.view->checkSizeConstraint(&r), sb::kResultTrue);
        EXPECT_EQ(r.getWidth(), c.want_w) << c.w << "x" << c.h;
        EXPECT_EQ(r.getHeight(), c.want_h) << c.w << "x" << c.h;
    }

    // onSize beyond the maximum is clamped, and the child window follows.
    sb::ViewRect big = rect(3000, 2000);
    EXPECT_EQ(e.view->onSize(&big), sb::kResultOk);
    e.run(3);
    sb::ViewRect size;
    e.view->getSize(&size);
    EXPECT_EQ(size.getWidth(), 1620);
    EXPECT_EQ(size.getHeight(), 1080);
    EXPECT_EQ(e.child_size(), std::make_pair(1620u, 1080u));
    sb::ViewRect small = rect(810, 540);
    e.view->onSize(&small);
    e.run(3);
    EXPECT_EQ(e.child_size(), std::make_pair(810u, 540u));

    // At twice the pixels per point the limits double; the logical size is kept.
    void* obj = nullptr;
    ASSERT_EQ(e.view->queryInterface(sb::IPlugViewContentScaleSupport::iid, &obj), sb::kResultOk);
    auto* scale = static_cast<sb::IPlugViewContentScaleSupport*>(obj);
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), sb::kResultOk);
    ASSERT_FALSE(e.frame.resize_requests.empty());
    EXPECT_EQ(e.frame.resize_requests.back().getWidth(), 1620);
    EXPECT_EQ(e.frame.resize_requests.back().getHeight(), 1080);
    sb::ViewRect r = rect(810, 540);
    e.view->checkSizeConstraint(&r);
    EXPECT_EQ(r.getWidth(), 1620);
    EXPECT_EQ(r.getHeight(), 1080);
    // Junk scales count as 1.
    EXPECT_EQ(scale->setContentScaleFactor(std::nanf("")), sb::kResultOk);
    r = rect(100, 100);
    e.view->checkSizeConstraint(&r);
    EXPECT_EQ(r.getWidth(), 810);
    scale->release();
    e.run(2);
}

// The host resizes (checkSizeConstraint, then onSize, its window following), the window
// manager resizes the host's window (the host then does the same), the SDK host's window is
// shrunk below the editor's minimum, the scale changes (the view asks resizeView), the editor
// is hidden and shown, and a preset loads while audio plays: one tick of the host's timer
// later and without any input, the window holds the off-screen picture of the instance.
TEST(Vst3Editor, AfterEveryResizeTheWindowShowsTheFacesPicture) {
    SKIP_WITHOUT_X();
    Display* dpy = xserver->display();
    vst3host::Module module;
    Editor e(module, dpy, false);
    ASSERT_NE(e.view, nullptr);
    ASSERT_EQ(e.plugin.arrange(sv::SpeakerArr::kStereo), sb::kResultTrue);
    ASSERT_TRUE(e.plugin.activate(48000.0, 512));
    guitest::pointer_away(dpy);
    XResizeWindow(dpy, e.parent, 1080, 720);
    e.attached = e.view->attached(reinterpret_cast<void*>(e.parent), sb::kPlatformTypeX11EmbedWindowID);
    ASSERT_EQ(e.attached, sb::kResultOk);
    e.run(10);

    const auto play = [&](float amplitude, int blocks) {
        for (int b = 0; b < blocks; ++b) {
            for (auto& channel : e.plugin.in)
                for (std::size_t i = 0; i < channel.size(); ++i)
                    channel[i] = amplitude * static_cast<float>(std::sin(0.05 * static_cast<double>(b * 512 + i)));
            e.plugin.process(512);
        }
    };
    const auto resize = [&](int w, int h) {
        sb::ViewRect r = rect(w, h);
        ASSERT_EQ(e.view->checkSizeConstraint(&r), sb::kResultTrue);
        XResizeWindow(dpy, e.parent, static_cast<unsigned>(r.getWidth()), static_cast<unsigned>(r.getHeight()));
        ASSERT_EQ(e.view->onSize(&r), sb::kResultOk);
    };
    // The window manager first, and only then the host, when its window's new size arrives.
    const auto manager = [&](int w, int h) {
        XResizeWindow(dpy, e.parent, static_cast<unsigned>(w), static_cast<unsigned>(h));
        e.run(1);
        resize(w, h);
    };
    const auto instance_now = [&](guitest::StillInstance& now) {
        for (const auto& info : skarnvel::plugin::SkarnvelParams::describe())
            now.params_.set_normalized(info.id, e.plugin.controller->getParamNormalized(info.id));
    };
    const auto expect_picture = [&](const guitest::PictureStep& step) {
        e.run(1);
        guitest::StillInstance now;
        instance_now(now);
        guitest::expect_picture(dpy, e.child(), now, step);
    };
    sb::IPlugViewContentScaleSupport* scale = nullptr;
    {
        void* obj = nullptr;
        ASSERT_EQ(e.view->queryInterface(sb::IPlugViewContentScaleSupport::iid, &obj), sb::kResultOk);
        scale = static_cast<sb::IPlugViewContentScaleSupport*>(obj);
    }
    const guitest::PictureStep steps[] = {
        {"opened", [] {}, 1080, 720},
        {"to the minimum", [&] { resize(810, 540); }, 810, 540},
        {"to the maximum", [&] { resize(1620, 1080); }, 1620, 1080},
        {"wider than 3:2", [&] { resize(1400, 754); }, 1400, 754},
        {"taller than 3:2", [&] { resize(1080, 1000); }, 1080, 1000},
        {"back", [&] { resize(1080, 754); }, 1080, 754},
        {"several in a row",
         [&] {
             resize(900, 600);
             resize(1500, 1000);
             resize(1000, 610);
         },
         1000, 610},
        {"the window manager, wider", [&] { manager(1400, 754); }, 1400, 754},
        {"the window manager, taller", [&] { manager(1080, 1000); }, 1080, 1000},
        {"the window manager, back", [&] { manager(1080, 754); }, 1080, 754},
        // The SDK host's window shrunk to 800 x 500: the editor keeps its minimum.
        {"below the minimum", [&] { manager(800, 500); }, 810, 540, 1.0, 800, 500},
        {"grown from there", [&] { manager(1080, 720); }, 1080, 720},
        // The view asks resizeView for the same logical size; the host's window follows.
        {"scale 1.5",
         [&] {
             ASSERT_EQ(scale->setContentScaleFactor(1.5f), sb::kResultOk);
             XResizeWindow(dpy, e.parent, 1620, 1080);
         },
         1620, 1080, 1.5},
        {"scale 1 again",
         [&] {
             ASSERT_EQ(scale->setContentScaleFactor(1.0f), sb::kResultOk);
             XResizeWindow(dpy, e.parent, 1080, 720);
         },
         1080, 720},
        {"hidden with the host's window and shown",
         [&] {
             XUnmapWindow(dpy, e.parent);
             e.run(2);
             XMapRaised(dpy, e.parent);
         },
         1080, 720},
        {"a preset from the host",
         [&] {
             const auto& preset = skarnvel::plugin::factory_presets[3];
             for (std::size_t i = 0; i < preset.values.size(); ++i)
                 e.plugin.controller->setParamNormalized(skarnvel::plugin::factory_value_ids[i], preset.values[i]);
         },
         1080, 720},
        {"resized while the meters move",
         [&] {
             for (int i = 0; i < 4; ++i) {
                 play(0.2f, 4);
                 e.run(1);
             }
             guitest::StillInstance rest;
             instance_now(rest);
             EXPECT_GT(
                 guitest::differing_pixels(dpy, e.child(), guitest::offscreen_picture(rest, 1080, 720, 1.0), 1080, 720),
                 0)
                 << "the meters show the sound";
             resize(900, 600);
             for (int i = 0; i < 4; ++i) {
                 play(0.2f, 4);
                 e.run(1);
             }
             play(0.0f, 400);
         },
         900, 600},
    };
    for (const guitest::PictureStep& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        if (HasFatalFailure()) break;
        XSync(dpy, False);
        expect_picture(step);
    }
    scale->release();
}

TEST(Vst3Editor, ClosingAndReopeningFiftyTimes) {
    SKIP_WITHOUT_X();
    vst3host::Module module;
    vst3host::Plugin plugin(module);
    guitest::PlugFrame frame;
    const Window parent = xserver->make_parent(1080, 720);
    for (int i = 0; i < 50; ++i) {
        sb::IPlugView* view = plugin.controller->createView(sv::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), sb::kPlatformTypeX11EmbedWindowID), sb::kResultOk)
            << "round " << i;
        frame.run(1);
        // Now and then the same view is attached again after removed.
        if (i % 10 == 0) {
            ASSERT_EQ(view->removed(), sb::kResultOk);
            ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), sb::kPlatformTypeX11EmbedWindowID),
                      sb::kResultOk);
            frame.run(1);
        }
        ASSERT_EQ(view->removed(), sb::kResultOk);
        view->setFrame(nullptr);
        EXPECT_EQ(view->release(), 0u);
        ASSERT_TRUE(frame.timers.empty());
        ASSERT_TRUE(frame.handlers.empty());
    }
    XDestroyWindow(xserver->display(), parent);
}

// Hosts close the view in any order; each way ends with the window closed once and nothing
// left in the run loop, even one that drops a single registration per unregister call and
// holds a reference on every handler (as the SDK's sample host does).
TEST(Vst3Editor, AnyClosingOrderClosesTheWindowOnceAndLeavesNoRegistration) {
    SKIP_WITHOUT_X();
    Display* const dpy = xserver->display();
    enum class Step { Removed, NoFrame };
    struct Case {
        const char* name;
        std::vector<std::pair<Step, sb::tresult>> steps;  // with the answer each call must give
    };
    const std::vector<Case> cases{
        {"removed, then setFrame(nullptr)", {{Step::Removed, sb::kResultOk}, {Step::NoFrame, sb::kResultOk}}},
        {"setFrame(nullptr), then removed", {{Step::NoFrame, sb::kResultOk}, {Step::Removed, sb::kResultOk}}},
        {"removed twice", {{Step::Removed, sb::kResultOk}, {Step::Removed, sb::kResultFalse}}},
        {"released without removed", {}},
        {"frame gone, released without removed", {{Step::NoFrame, sb::kResultOk}}},
    };
    vst3host::Module module;
    vst3host::Plugin plugin(module);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        guitest::PlugFrame frame;
        frame.sdk_habits = true;
        const Window parent = xserver->make_parent(1080, 720);
        XSelectInput(dpy, parent, SubstructureNotifyMask);
        sb::IPlugView* view = plugin.controller->createView(sv::ViewType::kEditor);
        ASSERT_NE(view, nullptr);
        view->setFrame(&frame);
        ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), sb::kPlatformTypeX11EmbedWindowID), sb::kResultOk);
        for (int i = 0; i < 3; ++i) {
            XSync(dpy, False);
            frame.run(1);
        }
        ASSERT_EQ(frame.timers.size(), 1u);
        ASSERT_EQ(frame.handlers.size(), 1u);
        for (const auto& [step, answer] : c.steps) {
            if (step == Step::Removed) {
                EXPECT_EQ(view->removed(), answer);
            } else {
                EXPECT_EQ(view->setFrame(nullptr), answer);
                EXPECT_TRUE(frame.timers.empty()) << "the run loop belongs to the frame";
                EXPECT_TRUE(frame.handlers.empty());
            }
            frame.run(1);
        }
        EXPECT_EQ(view->release(), 0u) << "no reference left behind in the run loop";
        EXPECT_TRUE(frame.timers.empty());
        EXPECT_TRUE(frame.handlers.empty());
        XSync(dpy, False);
        int destroyed = 0;
        XEvent ev;
        while (XCheckTypedWindowEvent(dpy, parent, DestroyNotify, &ev))
            if (ev.xdestroywindow.event == parent) ++destroyed;
        EXPECT_EQ(destroyed, 1) << "the editor's window closed once";
        XDestroyWindow(dpy, parent);
    }
}

TEST(Vst3Editor, SeveralInstancesWithEditorsAtOnce) {
    SKIP_WITHOUT_X();
    vst3host::Module module;
    Editor a(module, xserver->display());
    Editor b(module, xserver->display());
    ASSERT_EQ(a.attached, sb::kResultOk);
    ASSERT_EQ(b.attached, sb::kResultOk);
    for (int i = 0; i < 4; ++i) {
        a.run(1);
        b.run(1);
    }
    EXPECT_EQ(a.child_size(), std::make_pair(1080u, 720u));
    EXPECT_EQ(b.child_size(), std::make_pair(1080u, 720u));
    // One closes, the other keeps drawing.
    a.view->removed();
    a.attached = sb::kResultFalse;
    b.run(3);
    EXPECT_EQ(b.child_size(), std::make_pair(1080u, 720u));
    // A host that destroys its window before it removes the view must not lose its process.
    XDestroyWindow(xserver->display(), b.parent);
    b.parent = 0;
    b.run(3);
    EXPECT_EQ(b.view->removed(), sb::kResultOk);
    b.attached = sb::kResultFalse;
}

TEST(Vst3Editor, DraggingAKnobIsOneCompleteGestureAtTheHost) {
    SKIP_WITHOUT_XTEST();
    vst3host::Module module;
    Editor e(module, dpy);
    ASSERT_EQ(e.attached, sb::kResultOk);
    e.run(3);
    const double before = e.plugin.controller->getParamNormalized(distortion);

    // The DISTORTION knob's dial centre at scale 1; the parent sits at the root's origin.
    const int x = 368, y = 196;
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    e.run(3);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    e.run(3);
    for (int step = 1; step <= 6; ++step) {
        XTestFakeMotionEvent(dpy, -1, x, y - 10 * step, CurrentTime);
        e.run(2);
    }
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    e.run(4);

    const auto& calls = e.handler.calls;
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, Calls::Begin);
    EXPECT_EQ(calls.front().id, distortion);
    EXPECT_EQ(calls.back().kind, Calls::End);
    EXPECT_EQ(calls.back().id, distortion);
    double last = before;
    int performs = 0;
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        EXPECT_EQ(calls[i].kind, Calls::Perform);
        EXPECT_EQ(calls[i].id, distortion);
        EXPECT_GE(calls[i].value, last) << "dragging up raises the value";
        last = calls[i].value;
        ++performs;
    }
    EXPECT_GE(performs, 1);
    EXPECT_GT(last, before);
    EXPECT_DOUBLE_EQ(e.plugin.controller->getParamNormalized(distortion), last);
}

TEST(Vst3Editor, KeysGoToTheFaceOnlyWhenAControlUsesThem) {
    SKIP_WITHOUT_X();
    vst3host::Module module;
    Editor e(module, xserver->display());
    ASSERT_EQ(e.attached, sb::kResultOk);
    e.run(2);
    // Nothing has focus: a letter is the host's.
    EXPECT_EQ(e.view->onKeyDown(u'q', 0, 0), sb::kResultFalse);
    // Tab moves focus to the first control; an arrow then changes that control's value.
    EXPECT_EQ(e.view->onKeyDown(0, 2 /* KEY_TAB */, 0), sb::kResultTrue);
    e.view->onKeyUp(0, 2, 0);
    e.run(2);
    e.handler.calls.clear();
    EXPECT_EQ(e.view->onKeyDown(0, 12 /* KEY_UP */, 0), sb::kResultTrue);
    e.view->onKeyUp(0, 12, 0);
    e.run(2);
    EXPECT_FALSE(e.handler.calls.empty()) << "the focused control told the host";
    EXPECT_EQ(e.view->onWheel(std::nanf("")), sb::kResultFalse);
}

using vst3host::MenuHandler;

void click(Display* dpy, Editor& e, int x, int y, unsigned button) {
    XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
    e.run(3);
    XTestFakeButtonEvent(dpy, button, True, CurrentTime);
    e.run(3);
    XTestFakeButtonEvent(dpy, button, False, CurrentTime);
    e.run(3);
}

TEST(Vst3Editor, RightClickAsksTheHostForTheParametersMenuAtThePointer) {
    SKIP_WITHOUT_XTEST();
    vst3host::Module module;
    MenuHandler handler;  // outlives the plug-in's reference to it
    Editor e(module, dpy);
    e.plugin.controller->setComponentHandler(&handler);
    ASSERT_EQ(e.attached, sb::kResultOk);
    e.run(3);

    struct Case {
        int x, y;
        sv::ParamID id;  // 0: no menu
    };
    // Distortion's dial, the first voicing segment, the footswitch, the header's title, bare plate.
    for (const Case& c :
         {Case{368, 196, 67}, Case{76, 196, 66}, Case{966, 200, 75}, Case{540, 33, 0}, Case{8, 712, 0}}) {
        SCOPED_TRACE(testing::Message() << "at " << c.x << "," << c.y);
        handler.requests.clear();
        handler.menu.popups.clear();
        click(dpy, e, c.x, c.y, 3);
        if (c.id == 0) {
            EXPECT_TRUE(handler.requests.empty());
            continue;
        }
        ASSERT_EQ(handler.requests.size(), 1u);
        EXPECT_EQ(handler.requests[0].first, e.view);
        EXPECT_EQ(handler.requests[0].second, c.id);
        ASSERT_EQ(handler.menu.popups.size(), 1u);
        EXPECT_EQ(handler.menu.popups[0], std::make_pair(c.x, c.y));
    }
    EXPECT_EQ(handler.menu.refs, 1) << "every menu released";
    EXPECT_TRUE(handler.calls.empty()) << "a right-click edits nothing";

    // Shift+F10 from the host on the focused knob (a primary click focuses it).
    click(dpy, e, 368, 196, 1);
    handler.requests.clear();
    handler.menu.popups.clear();
    EXPECT_EQ(e.view->onKeyDown(0, 49 /* KEY_F10 */, 1 /* shift */), sb::kResultTrue);
    e.view->onKeyUp(0, 49, 1);
    ASSERT_EQ(handler.requests.size(), 1u);
    EXPECT_EQ(handler.requests[0].second, distortion);
    ASSERT_EQ(handler.menu.popups.size(), 1u);
    EXPECT_NEAR(handler.menu.popups[0].first, 368, 4);
    EXPECT_NEAR(handler.menu.popups[0].second, 196, 4);
    // The menu key, too; F10 alone is the host's.
    EXPECT_EQ(e.view->onKeyDown(0, 58 /* KEY_CONTEXTMENU */, 0), sb::kResultTrue);
    e.view->onKeyUp(0, 58, 0);
    EXPECT_EQ(handler.requests.size(), 2u);
    EXPECT_EQ(e.view->onKeyDown(0, 49, 0), sb::kResultFalse);
    e.view->onKeyUp(0, 49, 0);
    EXPECT_EQ(handler.requests.size(), 2u);
}

// The SDK's own host embeds through XEmbed: it reads the child's _XEMBED_INFO and gives up
// without one, tells the child it is embedded, gives it the focus by message and passes keys on;
// it closes with setFrame(nullptr) before removed(). Its run loop drops one registration per
// call.
TEST(Vst3Editor, AnXEmbedHostEmbedsTheEditorAndClosesFrameFirst) {
    SKIP_WITHOUT_XTEST();
    vst3host::Module module;
    Editor e(module, dpy, false);
    ASSERT_NE(e.view, nullptr);
    e.frame.sdk_habits = true;
    XSelectInput(dpy, e.parent, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
    ASSERT_EQ(e.view->attached(reinterpret_cast<void*>(e.parent), sb::kPlatformTypeX11EmbedWindowID), sb::kResultOk);
    e.attached = sb::kResultOk;
    const Window child = e.child();
    ASSERT_NE(child, 0u);
    const auto info = xembed::info(dpy, child);
    ASSERT_TRUE(info.has_value()) << "a child without _XEMBED_INFO is refused";
    EXPECT_EQ(info->first, 0) << "protocol version";
    EXPECT_EQ(info->second & xembed::mapped, xembed::mapped) << "shown: the embedder keeps it mapped";

    xembed::send(dpy, child, xembed::embedded_notify, 0, static_cast<long>(e.parent), 0);
    xembed::send(dpy, child, xembed::window_activate);
    xembed::send(dpy, child, xembed::focus_in, xembed::focus_first);
    e.run(3);
    // The focus came in at the first control: an arrow the embedder passes on changes it.
    e.handler.calls.clear();
    xembed::key(dpy, child, XK_Up, true);
    xembed::key(dpy, child, XK_Up, false);
    e.run(3);
    EXPECT_FALSE(e.handler.calls.empty()) << "the focused control took the key";
    // A key no control uses is not passed back: the embedder had it first.
    XSync(dpy, False);
    XEvent ev;
    while (XCheckWindowEvent(dpy, e.parent, KeyPressMask | KeyReleaseMask, &ev)) {}
    xembed::key(dpy, child, XK_q, true);
    xembed::key(dpy, child, XK_q, false);
    e.run(3);
    XSync(dpy, False);
    EXPECT_FALSE(XCheckWindowEvent(dpy, e.parent, KeyPressMask | KeyReleaseMask, &ev)) << "no key came back";

    // A click asks the embedder for the focus instead of taking it.
    static_cast<void>(xembed::received(dpy, e.parent));
    click(dpy, e, 8, 712, 1);
    const auto asked = xembed::received(dpy, e.parent);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), xembed::request_focus), 1);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    EXPECT_NE(focus, child) << "the embedder keeps the X focus";
    xembed::send(dpy, child, xembed::focus_out);
    e.run(2);

    EXPECT_EQ(e.view->setFrame(nullptr), sb::kResultOk);
    EXPECT_TRUE(e.frame.timers.empty());
    EXPECT_TRUE(e.frame.handlers.empty());
    EXPECT_EQ(e.view->removed(), sb::kResultOk) << "the first real detach";
    e.attached = sb::kResultFalse;
    XSync(dpy, False);
    EXPECT_EQ(e.child(), 0u);
}

// A host whose toolkit hands every key it gets back to the focused child: each key the editor
// does not use reaches the host once, modifiers alone never, and the editor goes on working.
TEST(Vst3Editor, AHostThatEchoesEveryKeySeesEachKeyOnce) {
    SKIP_WITHOUT_XTEST();
    vst3host::Module module;
    Editor e(module, dpy);
    ASSERT_EQ(e.attached, sb::kResultOk);
    e.run(3);
    const Window child = e.child();
    ASSERT_NE(child, 0u);
    click(dpy, e, 8, 712, 1);  // the bare plate: the editor takes the keyboard
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
    const KeyCode q = XKeysymToKeycode(dpy, XK_q);

    for (const bool same_time : {true, false}) {
        SCOPED_TRACE(same_time ? "echoed as it came" : "echoed with a new time");
        std::vector<XKeyEvent> seen;
        // Every key the host gets goes straight back into the editor's window.
        auto turn = [&](int n) {
            for (int i = 0; i < n; ++i) {
                e.run(1);
                XSync(dpy, False);
                XEvent ev;
                while (XCheckWindowEvent(dpy, e.parent, KeyPressMask | KeyReleaseMask, &ev)) {
                    seen.push_back(ev.xkey);
                    XEvent back = ev;
                    back.xkey.window = child;
                    if (!same_time) back.xkey.time = CurrentTime;
                    XSendEvent(dpy, child, False, ev.type == KeyPress ? KeyPressMask : KeyReleaseMask, &back);
                }
                XFlush(dpy);
            }
        };
        for (const KeyCode k : {shift, control}) {
            XTestFakeKeyEvent(dpy, k, True, CurrentTime);
            turn(4);
            XTestFakeKeyEvent(dpy, k, False, CurrentTime);
            turn(4);
        }
        XTestFakeKeyEvent(dpy, shift, True, CurrentTime);
        turn(2);
        XTestFakeKeyEvent(dpy, q, True, CurrentTime);
        XTestFakeKeyEvent(dpy, q, False, CurrentTime);
        turn(4);
        XTestFakeKeyEvent(dpy, shift, False, CurrentTime);
        turn(10);

        ASSERT_EQ(seen.size(), 2u) << "Shift+Q's press and release, once each";
        EXPECT_EQ(seen[0].type, KeyPress);
        EXPECT_EQ(seen[1].type, KeyRelease);
        for (const XKeyEvent& k : seen) {
            EXPECT_EQ(k.keycode, q);
            EXPECT_NE(k.state & ShiftMask, 0u) << "the host's shortcut sees its modifier";
        }
    }
    // The editor still works: the footswitch bypasses the pedal.
    click(dpy, e, 966, 200, 1);
    EXPECT_EQ(e.plugin.controller->getParamNormalized(75), 1.0);
}

TEST(Vst3Editor, WithoutIComponentHandler3ARightClickChangesNothing) {
    SKIP_WITHOUT_XTEST();
    vst3host::Module module;
    Editor e(module, dpy);
    ASSERT_EQ(e.attached, sb::kResultOk);
    e.run(3);
    const double before = e.plugin.controller->getParamNormalized(distortion);
    click(dpy, e, 368, 196, 3);
    click(dpy, e, 966, 200, 3);
    EXPECT_TRUE(e.handler.calls.empty());
    EXPECT_EQ(e.plugin.controller->getParamNormalized(distortion), before);
    // The editor works on: the footswitch still bypasses the pedal.
    click(dpy, e, 966, 200, 1);
    EXPECT_EQ(e.plugin.controller->getParamNormalized(75), 1.0);
}

}  // namespace
