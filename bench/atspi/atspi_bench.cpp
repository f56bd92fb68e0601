// How quickly a screen reader gets its answers from the editor. A private bus (its own
// dbus-daemon) and a private X server; the editor opened through the built CLAP bundle in a
// host whose run loop watches the plug-in's sockets, as hosts with fd support do; and a client
// that, like a reader's client library, reads one property (the median of many reads) and
// walks the whole tree: every object's name, role, states and children, and each value's
// number and text. A tool, not a test: it prints the figures and the goals beside them.
//
// With --serve SECONDS it only opens the editor on the bus AT_SPI_BUS_ADDRESS names and turns
// the host's run loop (sockets, and a tick every 33 ms) for that long, so that a real client
// library can be measured against it (pyatspi_walk.py does that) or a screen reader run on it
// (orca_run.py); with --play as well, an audio thread plays a struck tone through the plug-in
// meanwhile, so the meters move and the editor draws its frames as in a DAW that plays. It
// prints "serving", then the display and the editor's window.
#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <poll.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "atspi_client.h"
#include "bench_player.h"

namespace {

using namespace skarnvel::test;
using guitest::Editor;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Every object under `path`, depth first, read as a reader's first look at a window reads it.
int walk(const atspi_client::Object& o) {
    int count = 1;
    (void)o.name();
    (void)o.role();
    (void)o.states();
    if (o.number("org.a11y.atspi.Value", "CurrentValue")) (void)o.text("org.a11y.atspi.Value", "Text");
    for (const std::string& child : o.children()) count += walk({o.client, o.e, child});
    return count;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

}  // namespace

// The host's run loop for `seconds`: readable sockets at once, the tick every 33 ms.
int serve(double seconds, bool play) {
    auto* x = guitest::XServer::get();
    if (x == nullptr || std::getenv("AT_SPI_BUS_ADDRESS") == nullptr) {
        std::fprintf(stderr, "skarnvel_atspi_bench --serve: needs Xvfb and AT_SPI_BUS_ADDRESS\n");
        return 1;
    }
    ClapLibrary library;
    Editor e(library, x->display());
    if ((play && !e.plugin.activate(48000.0, 1, 256)) || !e.open()) {
        std::fprintf(stderr, "skarnvel_atspi_bench --serve: the editor did not open\n");
        return 1;
    }
    std::unique_ptr<skarnvel::bench::Player> player;
    if (play) player = std::make_unique<skarnvel::bench::Player>(e.plugin);
    // The editor takes the keyboard focus, as a host's editor window does when it opens, so
    // keys sent to the display (a screen-reader run worked with xdotool) reach it.
    const Window child = e.child_window();
    if (child != 0) XSetInputFocus(x->display(), child, RevertToParent, CurrentTime);
    XSync(x->display(), False);
    // Then what a driver needs: the display, and the window that holds the keyboard focus.
    const char* display = std::getenv("DISPLAY");
    std::printf("serving\ndisplay %s\nwindow %lu\n", display != nullptr ? display : "",
                static_cast<unsigned long>(child));
    std::fflush(stdout);
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    auto next_tick = Clock::now();
    while (Clock::now() < end) {
        const int wait = static_cast<int>(
            std::max(0.0, std::chrono::duration<double, std::milli>(next_tick - Clock::now()).count()));
        e.loop.run_fds(e.plugin.get(), wait);
        if (Clock::now() >= next_tick) {
            e.run(1);
            next_tick = Clock::now() + std::chrono::milliseconds(33);
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if ((argc == 3 || (argc == 4 && std::string(argv[3]) == "--play")) && std::string(argv[1]) == "--serve")
        return serve(std::atof(argv[2]), argc == 4);
    if (argc != 1) {
        std::fprintf(stderr, "usage: skarnvel_atspi_bench [--serve SECONDS [--play]]\n");
        return 2;
    }
    auto* x = guitest::XServer::get();
    auto* bus = atspi_client::Bus::get();
    if (x == nullptr || bus == nullptr) {
        std::fprintf(stderr, "skarnvel_atspi_bench: needs Xvfb and dbus-daemon\n");
        return 1;
    }
    setenv("AT_SPI_BUS_ADDRESS", bus->address().c_str(), 1);
    atspi_client::Client client(bus->address());
    ClapLibrary library;
    Editor e(library, x->display());
    if (!client.ok() || !atspi_client::open_embedded(e, client)) {
        std::fprintf(stderr, "skarnvel_atspi_bench: the editor did not appear on the bus\n");
        return 1;
    }
    e.run(5);
    client.use_fds = true;  // from here on only the host's socket watch turns: no frames

    const atspi_client::Object root{client, e, atspi_client::root_path};
    const atspi_client::Object frame{client, e, root.children().at(0)};
    // Between frames (only the socket watch turns), then with the editor drawing 30 frames a
    // second as in a host: a call that arrives during a frame waits for it to end.
    for (const int tick : {0, 33}) {
        client.tick_ms = tick;
        std::vector<double> reads;
        for (int i = 0; i < 200; ++i) {
            const auto start = Clock::now();
            if (frame.name() != "Skarnvel") {
                std::fprintf(stderr, "skarnvel_atspi_bench: a read failed\n");
                return 1;
            }
            reads.push_back(ms_since(start));
        }
        std::vector<double> walks;
        int objects = 0;
        for (int i = 0; i < 5; ++i) {
            const auto start = Clock::now();
            objects = walk(root);
            walks.push_back(ms_since(start));
        }
        std::printf("%s:\n", tick == 0 ? "between frames" : "while drawing 30 frames a second");
        std::printf("  one property read (median of %zu): %.3f ms (goal <= 2 ms)\n", reads.size(), median(reads));
        std::printf("  full walk of %d objects (median of %zu): %.1f ms (goal <= 300 ms)\n", objects, walks.size(),
                    median(walks));
    }
    return 0;
}
