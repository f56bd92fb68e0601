// The VST3 editor open and drawing from the host's run loop, with pointer drags on a knob (edits
// through the component handler), while the audio thread processes under the guard.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "audio_guard.h"
#include "vst3_frame.h"
#include "vst3_host_harness.h"
// X11 last: its macros clash with names in the headers above.
#include "x_server.h"

namespace {

using namespace skarnvel::test::realtime;
namespace sb = Steinberg;
namespace sv = Steinberg::Vst;

// Two loops share one plug-in instance: the audio thread processes 256-frame blocks until
// main_done is set, while the main thread pumps the frame and injects pointer events through
// XTest. Only the process call stands inside an Armed scope; filling the input and checking the
// output stay outside it. Violations are cleared first and collected after the audio thread has
// finished.
constexpr int dial_x = 368, dial_y = 196;  // the DISTORTION dial at scale 1

TEST(GuardedVst3Editor, AudioThreadStaysCleanWhileTheViewDrawsAndIsWorked) {
    ASSERT_TRUE(AudioThread::get().guarded()) << AudioThread::get().error();
    (void)take_violations();
    SKIP_WITHOUT_XTEST();
    vst3host::Module module;
    vst3host::Plugin plugin(module);
    vst3host::ComponentHandler handler;
    plugin.controller->setComponentHandler(&handler);
    ASSERT_TRUE(plugin.activate(96000.0, 256));
    sb::IPlugView* view = plugin.controller->createView(sv::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    guitest::PlugFrame frame;
    const Window parent = xserver->make_parent(1620, 1080);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(parent), sb::kPlatformTypeX11EmbedWindowID), sb::kResultOk);
    // XSync returns once the server has handled the requests sent so far, fake input included, so
    // the frame then runs with those events already delivered.
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            XSync(dpy, False);
            frame.run(1);
        }
    };
    run(3);

    std::atomic<bool> main_done{false};
    std::atomic<long> bad{0};
    // The lambda holds references to locals of this test, so wait() must come before they go out
    // of scope. An ASSERT between here and wait() would return too early.
    AudioThread::get().start([&] {
        vst3host::ParameterChanges changes;
        for (int b = 0; !main_done.load(); ++b) {
            for (auto& channel : plugin.in)
                for (std::size_t i = 0; i < channel.size(); ++i)
                    channel[i] = 0.4f * std::sin(static_cast<float>(static_cast<std::size_t>(b) * 256 + i) * 0.02f);
            changes.clear();
            // Block 9 sends 0.8 at offset 9, block 18 sends 0.6 at offset 18; the modulo keeps
            // offsets inside the block.
            if (b % 9 == 0) changes.add(74, b % 256, (b % 5) / 5.0);
            {
                const Armed armed;
                EXPECT_EQ(plugin.process(256, &changes), sb::kResultOk);
            }
            for (const auto& channel : plugin.out)
                for (const float v : channel)
                    if (!std::isfinite(v)) ++bad;
        }
    });
    for (int round = 0; round < 10; ++round) {
        XTestFakeMotionEvent(dpy, -1, dial_x, dial_y, CurrentTime);
        run(2);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        for (int step = 1; step <= 4; ++step) {
            // Even rounds drag up to y 148, odd rounds down to 244, so successive drags pull
            // opposite ways.
            XTestFakeMotionEvent(dpy, -1, dial_x, dial_y + (round % 2 == 0 ? -12 : 12) * step, CurrentTime);
            run(1);
        }
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        run(2);
    }
    main_done = true;
    AudioThread::get().wait();
    EXPECT_FALSE(handler.calls.empty()) << "the drags reached the host as edits";

    // The view lets go of the window and the frame before either is destroyed.
    view->removed();
    view->setFrame(nullptr);
    view->release();
    // handler is declared after plugin and so destroyed before it; the controller must not keep
    // its address.
    plugin.controller->setComponentHandler(nullptr);
    XDestroyWindow(dpy, parent);
    XSync(dpy, False);

    const auto seen = take_violations();
    EXPECT_TRUE(seen.empty()) << describe(seen);
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
