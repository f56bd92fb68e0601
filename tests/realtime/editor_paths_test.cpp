// The audio thread under the guard while the editor is open and drawing (its meters read every
// frame), a screen reader's client reads it over the accessibility bus, the pointer drags a knob
// (edits from the editor reach the cells the audio thread reads) and a right-click asks the host
// for its parameter menu.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <optional>
#include <string>

#include "atspi_client.h"
#include "audio_guard.h"
#include "clap_host_menu.h"

namespace {

using namespace atspi_client;
using namespace skarnvel::test::realtime;
using skarnvel::test::AudioBuffers;
using skarnvel::test::ClapLibrary;
using skarnvel::test::HostMenu;
using skarnvel::test::InputEvents;
using skarnvel::test::OutputEvents;

// The DISTORTION dial's centre in the editor at scale 1.
constexpr int dial_x = 368, dial_y = 196;

// Two loops run at once: the audio thread processes blocks until main_done is set, while this
// thread drives the editor, the accessibility client and the pointer. Armed covers just the calls
// into the plug-in, so the test's own work on the audio thread is not counted.
TEST(GuardedEditor, AudioThreadStaysCleanWhileTheEditorDrawsAndIsReadAndWorked) {
    ASSERT_TRUE(AudioThread::get().guarded()) << AudioThread::get().error();
    (void)take_violations();
    SKIP_WITHOUT_XTEST();
    auto* bus = Bus::get();
    if (bus == nullptr) GTEST_SKIP() << "no dbus-daemon available";
    // AT-SPI code looks for its bus in this variable, so it is set before the editor opens.
    setenv("AT_SPI_BUS_ADDRESS", bus->address().c_str(), 1);
    Client client(bus->address());
    ASSERT_TRUE(client.ok());

    ClapLibrary library;
    Editor e(library, dpy);
    e.host.audio_thread_is_main = false;
    HostMenu menu(true);
    e.host.provide(CLAP_EXT_CONTEXT_MENU, &menu.table);
    ASSERT_TRUE(e.plugin.activate(48000.0, 1, 512));
    ASSERT_TRUE(open_embedded(e, client));
    const Object root{client, e, root_path};
    const auto top = root.children();
    ASSERT_EQ(top.size(), 1u);
    const Object panel{client, e, top[0]};
    std::optional<Object> distortion;
    for (const std::string& path : panel.children()) {
        const Object o{client, e, path};
        if (o.name() == "CHAIN DRIVE DISTORTION") distortion.emplace(o);
    }
    ASSERT_TRUE(distortion);

    std::atomic<bool> main_done{false};
    std::atomic<bool> audio_done{false};
    std::atomic<long> bad{0};
    const clap_plugin_t* plugin = e.plugin.get();
    // The lambda borrows this function's locals. From here to wait() the checks are EXPECTs,
    // because a failing ASSERT would return and destroy those locals while the thread still uses
    // them.
    AudioThread::get().start([&] {
        // Built before the first Armed scope, since their allocations would otherwise be reported.
        AudioBuffers audio(2, 2, 512);
        InputEvents events;
        OutputEvents out;
        {
            const Armed armed;
            EXPECT_TRUE(plugin->start_processing(plugin));
        }
        for (std::uint32_t b = 0; !main_done.load(); ++b) {
            // Blocks 0 to 199 carry a sine of amplitude 0.5, blocks 200 to 399 silence, and so on
            // in turn, so both signal and decay into silence are processed.
            for (std::uint32_t c = 0; c < 2; ++c)
                for (std::uint32_t i = 0; i < 512; ++i)
                    audio.in(c)[i] =
                        (b / 200) % 2 == 1 ? 0.0f : 0.5f * std::sin(static_cast<float>(b * 512 + i) * 0.03f);
            events.clear();
            // Block 22, for example, sends 1/7 at frame 22. The parameter is 74 rather than 67, so
            // these events do not account for the change that `edited` looks for.
            if (b % 11 == 0) events.add_param_value(b % 512, 74, (b % 7) / 7.0);
            out.events.clear();
            const clap_process_t p = e.plugin.make_process(&audio, &events, &out, 512);
            {
                const Armed armed;
                EXPECT_NE(plugin->process(plugin, &p), CLAP_PROCESS_ERROR);
            }
            for (std::uint32_t c = 0; c < 2; ++c)
                for (std::uint32_t i = 0; i < 512; ++i)
                    if (!std::isfinite(audio.out(c)[i])) ++bad;
        }
        {
            // CLAP wants stop_processing on the audio thread, so it is called here and not after
            // wait().
            const Armed armed;
            plugin->stop_processing(plugin);
        }
        audio_done = true;
    });

    const double before = e.plugin.value(67);
    bool edited = false;
    // The main thread: frames, the client's reads, drags on the dial, and at the end a right-click.
    for (int round = 0; round < 12; ++round) {
        XTestFakeMotionEvent(dpy, -1, dial_x, dial_y, CurrentTime);
        e.run(2);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        // Even rounds drag up to 48 pixels above the centre, odd rounds as far below it.
        for (int step = 1; step <= 4; ++step) {
            XTestFakeMotionEvent(dpy, -1, dial_x, dial_y + (round % 2 == 0 ? -12 : 12) * step, CurrentTime);
            e.run(1);
            client.pump();
            EXPECT_TRUE(distortion->text("org.a11y.atspi.Value", "Text").has_value());
        }
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        e.run(2);
        // Latched per round, because an opposite drag can bring the value back to where it began.
        edited = edited || e.plugin.value(67) != before;
    }
    // Round 11 left the pointer 48 pixels below the centre, so it returns to the dial before the
    // right-click.
    XTestFakeMotionEvent(dpy, -1, dial_x, dial_y, CurrentTime);
    e.run(3);
    XTestFakeButtonEvent(dpy, 3, True, CurrentTime);
    e.run(3);
    XTestFakeButtonEvent(dpy, 3, False, CurrentTime);
    e.run(4);
    // Set before wait(), or the block loop would never end.
    main_done = true;
    AudioThread::get().wait();
    EXPECT_TRUE(audio_done.load());
    EXPECT_TRUE(edited) << "the drags edit the parameter the audio thread reads";
    EXPECT_FALSE(menu.popups.empty()) << "the right-click reached the host's menu";

    const auto seen = take_violations();
    EXPECT_TRUE(seen.empty()) << describe(seen);
    EXPECT_EQ(bad.load(), 0);
}

}  // namespace
