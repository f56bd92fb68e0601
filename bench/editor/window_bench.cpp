// skarnvel_window_bench: what an open editor costs its host, in a real window.
//
// The editor is opened through the built CLAP bundle, embedded in an X11 window of a private
// Xvfb (OpenGL through Mesa's software renderer, as in virtual machines, remote desktops and
// GPU-less laptops), inside a host loop that works as a DAW's does: it waits on the plug-in's
// file descriptors until the next timer is due and fires each timer at its period. After a
// warm-up it reports the whole process's CPU time per second of wall time (the GUI thread, the
// rasterizer's threads and, while playing, the audio thread) and the frames the editor showed
// per second (counted where a frame is shown, in the GLX calls this program interposes), in
// three cases:
//
//  idle     activated, not processing: nothing on the face moves.
//  playing  an audio thread processes a struck tone in real time, so the meters move.
//  hidden   as playing, with the host's window unmapped while the view stays attached (what a
//           host does when the user closes an editor window it keeps for later).
//
// A tool, not a test: it prints the figures, the goals beside them and the machine's load.
// Usage: skarnvel_window_bench [--seconds S] [--warm-up S] [--case idle|playing|hidden]
#include <GL/glx.h>
#include <dlfcn.h>
#include <poll.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "bench_player.h"
#include "clap_editor.h"

namespace {

std::atomic<unsigned long> swaps{0};

}  // namespace

// Every frame the editor shows ends in one of two ways, both counted here: a whole picture
// (glXSwapBuffers), or some rectangles of it (glXCopySubBufferMESA, reached through
// glXGetProcAddress), which one release of the context ends.
namespace {

bool copied_since_release = false;
using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);
CopySubBuffer real_copy_sub_buffer = nullptr;

void counting_copy_sub_buffer(Display* display, GLXDrawable drawable, int x, int y, int width, int height) {
    copied_since_release = true;
    if (real_copy_sub_buffer != nullptr) real_copy_sub_buffer(display, drawable, x, y, width, height);
}

// The real calls, from the library the bundle links for them.
template <class F>
F next_symbol(const char* name) {
    static void* const glx = dlopen("libGLX.so.0", RTLD_NOW | RTLD_GLOBAL);
    return glx != nullptr ? reinterpret_cast<F>(dlsym(glx, name)) : nullptr;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void glXSwapBuffers(Display* display, GLXDrawable drawable) {
    static const auto real = next_symbol<void (*)(Display*, GLXDrawable)>("glXSwapBuffers");
    swaps.fetch_add(1, std::memory_order_relaxed);
    if (real != nullptr) real(display, drawable);
}

extern "C" __attribute__((visibility("default"))) Bool glXMakeCurrent(Display* display, GLXDrawable drawable,
                                                                      GLXContext context) {
    static const auto real = next_symbol<Bool (*)(Display*, GLXDrawable, GLXContext)>("glXMakeCurrent");
    if (context == nullptr && copied_since_release) {
        copied_since_release = false;
        swaps.fetch_add(1, std::memory_order_relaxed);
    }
    return real != nullptr ? real(display, drawable, context) : False;
}

extern "C" __attribute__((visibility("default"))) __GLXextFuncPtr glXGetProcAddressARB(const GLubyte* name) {
    static const auto real = next_symbol<__GLXextFuncPtr (*)(const GLubyte*)>("glXGetProcAddressARB");
    __GLXextFuncPtr f = real != nullptr ? real(name) : nullptr;
    if (f != nullptr && std::strcmp(reinterpret_cast<const char*>(name), "glXCopySubBufferMESA") == 0) {
        real_copy_sub_buffer = reinterpret_cast<CopySubBuffer>(f);
        return reinterpret_cast<__GLXextFuncPtr>(&counting_copy_sub_buffer);
    }
    return f;
}

namespace {

using Clock = std::chrono::steady_clock;

double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The host's run loop as a DAW turns it: readable descriptors at once, each timer at its
// period, sleeping in poll in between.
class HostLoop {
  public:
    explicit HostLoop(guitest::Editor& editor) : e_(editor) {}

    void run_for(double seconds) {
        const auto end =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        const auto* timer_ext = e_.plugin.extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
        const auto* fd_ext = e_.plugin.extension<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
        while (Clock::now() < end) {
            auto next = end;
            for (const auto& [id, period] : e_.loop.timers) {
                auto& due = due_[id];
                if (due == Clock::time_point{}) due = Clock::now() + std::chrono::milliseconds(period);
                next = std::min(next, due);
            }
            std::vector<pollfd> set;
            for (const auto& [fd, flags] : e_.loop.fds) set.push_back({fd, POLLIN, 0});
            // Rounded up: a host that wakes early only to wait again spins on poll.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
            const int n = poll(set.data(), set.size(), static_cast<int>(std::max<long long>(wait, 0)));
            if (n > 0 && fd_ext != nullptr) {
                for (const pollfd& p : set)
                    if ((p.revents & (POLLIN | POLLERR | POLLHUP)) != 0)
                        fd_ext->on_fd(e_.plugin.get(), p.fd, CLAP_POSIX_FD_READ);
            }
            const auto now = Clock::now();
            for (const auto& [id, period] : std::map(e_.loop.timers)) {
                auto& due = due_[id];
                if (now < due) continue;
                due += std::chrono::milliseconds(period);
                if (due < now) due = now + std::chrono::milliseconds(period);  // no burst after a stall
                if (timer_ext != nullptr) timer_ext->on_timer(e_.plugin.get(), id);
            }
        }
    }

  private:
    guitest::Editor& e_;
    std::map<clap_id, Clock::time_point> due_;
};

struct Figures {
    double cpu_ms_per_s = 0.0;
    double frames_per_s = 0.0;
};

enum class Case { idle, playing, hidden };

bool measure(Case which, double warm_up, double seconds, Figures& out) {
    auto* x = guitest::XServer::get();
    skarnvel::test::ClapLibrary library;
    guitest::Editor e(library, x->display());
    if (e.gui == nullptr || !e.plugin.activate(48000.0, 1, 256) || !e.open()) return false;
    HostLoop loop(e);
    std::unique_ptr<skarnvel::bench::Player> player;
    if (which != Case::idle) player = std::make_unique<skarnvel::bench::Player>(e.plugin);
    loop.run_for(0.5);
    if (which == Case::hidden) {
        XUnmapWindow(x->display(), e.parent);
        XSync(x->display(), False);
    }
    loop.run_for(warm_up);
    const double cpu0 = process_cpu_ms();
    const unsigned long swaps0 = swaps.load();
    const auto t0 = Clock::now();
    loop.run_for(seconds);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    out.cpu_ms_per_s = (process_cpu_ms() - cpu0) / wall;
    out.frames_per_s = static_cast<double>(swaps.load() - swaps0) / wall;
    player.reset();
    return true;
}

double parse_seconds(const char* text) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end != text && *end == '\0' && v > 0.0 && v <= 600.0 ? v : -1.0;
}

void print_load() {
    double load[3] = {0.0, 0.0, 0.0};
    if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = 5.0;
    double warm_up = 2.0;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--case" && i + 1 < argc) {
            only = argv[++i];
            continue;
        }
        double* target = arg == "--seconds" ? &seconds : arg == "--warm-up" ? &warm_up : nullptr;
        if (target == nullptr || i + 1 >= argc || (*target = parse_seconds(argv[i + 1])) < 0.0) {
            std::fprintf(stderr,
                         "skarnvel_window_bench: usage: skarnvel_window_bench [--seconds S] [--warm-up S] "
                         "[--case idle|playing|hidden]\n");
            return 2;
        }
        ++i;
    }
    if (next_symbol<void (*)(Display*, GLXDrawable)>("glXSwapBuffers") == nullptr) {
        std::fprintf(stderr, "skarnvel_window_bench: GLX is not where the counting calls can reach it\n");
        return 1;
    }
    if (guitest::XServer::get() == nullptr) {
        std::fprintf(stderr, "skarnvel_window_bench: needs Xvfb\n");
        return 1;
    }
    // The software renderer our tests use, whatever the machine has.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    print_load();
    struct Row {
        Case which;
        const char* name;
        const char* goal;
    };
    const Row rows[] = {{Case::idle, "idle", "goal <= 10 ms/s, 0 frames/s"},
                        {Case::playing, "playing", "goal <= 100 ms/s"},
                        {Case::hidden, "hidden", "goal 0 frames/s"}};
    for (const Row& row : rows) {
        if (!only.empty() && only != row.name) continue;
        Figures f;
        if (!measure(row.which, warm_up, seconds, f)) {
            std::fprintf(stderr, "skarnvel_window_bench: the editor did not open\n");
            return 1;
        }
        std::printf("%-8s %8.1f ms CPU per s  %6.1f frames/s   (%s; %.0f s after %.0f s warm-up)\n", row.name,
                    f.cpu_ms_per_s, f.frames_per_s, row.goal, seconds, warm_up);
        std::fflush(stdout);
    }
    print_load();
    return 0;
}
