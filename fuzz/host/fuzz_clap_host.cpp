// A hostile but lawful CLAP host: the input is a sequence of host actions on two instances
// (create, choose the port layout, activate at any rate and block size, start and stop
// processing, process blocks of any length up to the maximum with any audio and any events,
// flush, save and load state through streams that read and write in full, a byte at a time, in
// short counts, fail midway or never end, load damaged state, load preset files, reset,
// deactivate, destroy; the editor with its timers and sockets, preset discovery through hostile
// indexers and receivers, the context menu, remote controls, latency, tail and render), each
// taken only in the states and on the threads CLAP allows, so any stop is a real fault. Blocks
// bring a few events or floods of thousands, in time order or not, and now and then buffers
// that break the rules (null channels, widths that do not match the ports, 64-bit data, zero
// frames, more frames than the maximum), which must be survived. Between inputs the entry is at
// times deinitialised and initialised again, as a host unloading and reloading the module does.
// After every step: outputs finite and bounded, silence whenever the engine cannot process,
// every parameter in range with a text and at the value of the newest event a block brought, a
// saved state restoring every value, and no allocation in process, reset or the audio thread's
// flush.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clap_host_harness.h"
#include "counting_alloc.h"
#include "framework/clap/entry.h"
#include "fuzz_input.h"

namespace {

using namespace skarnvel::test;
using skarnvel::fuzz::fail;
using skarnvel::fuzz::FuzzInput;

// Far above anything the chain produces from full-scale input (its shapers end in tanh and its
// gains are a few times unity), far below a runaway filter.
constexpr float output_bound = 32.0f;
constexpr std::uint32_t engine_max_block = 16384;

bool supported(double rate) { return rate == 44100.0 || rate == 48000.0 || rate == 88200.0 || rate == 96000.0; }

ClapLibrary& library() {
    static ClapLibrary lib(&clap_entry, "");
    return lib;
}

// The host's run loop as the plug-in sees it: timers and sockets it registers are recorded
// and fired only when the input says so (a host may be late, early or never).
struct RunLoop {
    std::vector<clap_id> timers;
    std::vector<int> fds;
    clap_id next = 1;
    clap_host_timer_support_t timer{[](const clap_host_t* h, std::uint32_t, clap_id* id) {
                                        auto& self = *static_cast<RunLoop*>(TestHost::of(h).user);
                                        if (id == nullptr) return false;
                                        *id = self.next++;
                                        self.timers.push_back(*id);
                                        return true;
                                    },
                                    [](const clap_host_t* h, clap_id id) {
                                        auto& t = static_cast<RunLoop*>(TestHost::of(h).user)->timers;
                                        const auto it = std::find(t.begin(), t.end(), id);
                                        if (it == t.end()) return false;
                                        t.erase(it);
                                        return true;
                                    }};
    clap_host_posix_fd_support_t fd{[](const clap_host_t* h, int f, clap_posix_fd_flags_t) {
                                        static_cast<RunLoop*>(TestHost::of(h).user)->fds.push_back(f);
                                        return true;
                                    },
                                    [](const clap_host_t*, int, clap_posix_fd_flags_t) { return true; },
                                    [](const clap_host_t* h, int f) {
                                        auto& v = static_cast<RunLoop*>(TestHost::of(h).user)->fds;
                                        const auto it = std::find(v.begin(), v.end(), f);
                                        if (it == v.end()) return false;
                                        v.erase(it);
                                        return true;
                                    }};
    bool resize_answer = true;
    clap_host_gui_t gui{[](const clap_host_t*) {},
                        [](const clap_host_t* h, std::uint32_t, std::uint32_t) {
                            return static_cast<RunLoop*>(TestHost::of(h).user)->resize_answer;
                        },
                        [](const clap_host_t*) { return true; }, [](const clap_host_t*) { return true; },
                        [](const clap_host_t*, bool) {}};
};

struct Session {
    TestHost host;
    RunLoop loop;
    std::optional<ClapPluginHandle> plugin;
    bool active = false;
    bool processing = false;
    bool gui = false;  // the editor was created
    double rate = 0.0;
    std::uint32_t min_frames = 1;
    std::uint32_t max_frames = 0;
    std::uint32_t channels = 2;

    Session() { host.user = &loop; }
    const clap_plugin_t* get() const { return plugin->get(); }
    template <typename T>
    const T* ext(const char* id) const {
        return plugin->extension<T>(id);
    }
    [[nodiscard]] bool engine_runs() const { return supported(rate) && max_frames <= engine_max_block; }
    // A host offers run-loop support or not; the editor must cope with either.
    void offer(bool timers, bool fds) {
        host.provide(CLAP_EXT_TIMER_SUPPORT, timers ? &loop.timer : nullptr);
        host.provide(CLAP_EXT_POSIX_FD_SUPPORT, fds ? &loop.fd : nullptr);
        host.provide(CLAP_EXT_GUI, &loop.gui);
    }
    void destroy() {
        if (plugin && gui) {
            if (const auto* g = ext<clap_plugin_gui_t>(CLAP_EXT_GUI)) g->destroy(get());
        }
        plugin.reset();
        active = processing = gui = false;
    }
    ~Session() { destroy(); }
};

// A window of the fuzzer's own for the editor to embed in, when a display is at hand. The
// OpenGL driver is pinned in memory: it is loaded and unloaded with each editor's display
// connection, and what it keeps would then be reported from an unloaded module, which no
// suppression can name.
struct Display11 {
    Display* dpy = nullptr;
    Window parent = 0;
    Display11() {
        if (std::getenv("DISPLAY") == nullptr) return;
        // Mesa's software rasterizer draws on the calling thread: its worker threads, started
        // and stopped with every editor, once crashed LeakSanitizer's stop-the-world tracer.
        setenv("LP_NUM_THREADS", "0", 0);
        for (const char* lib : {"libGLX_mesa.so.0", "libglapi.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"})
            (void)dlopen(lib, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
        dpy = XOpenDisplay(nullptr);
        if (dpy == nullptr) return;
        parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1200, 800, 0, 0, 0);
        XMapWindow(dpy, parent);
        XSync(dpy, False);
    }
};
Display11& display() {
    static Display11 d;
    return d;
}

std::vector<std::pair<clap_id, double>> values(const Session& s) {
    const auto* params = s.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    std::vector<std::pair<clap_id, double>> out;
    for (std::uint32_t i = 0; i < params->count(s.get()); ++i) {
        clap_param_info_t info{};
        if (!params->get_info(s.get(), i, &info)) fail("get_info failed for a listed index");
        double v = 0.0;
        if (!params->get_value(s.get(), info.id, &v)) fail("get_value failed for a listed parameter");
        if (!(v >= info.min_value && v <= info.max_value)) fail("a parameter left its range");
        char text[256];
        if (!params->value_to_text(s.get(), info.id, v, text, sizeof text) || text[0] == '\0')
            fail("a parameter value has no text");
        out.emplace_back(info.id, v);
    }
    return out;
}

// How a host's stream moves bytes: everything asked for, one byte at a time, short counts,
// a failure after some bytes, or (reading) no end at all.
enum class Flow : std::uint8_t { Full, OneByte, Short, FailAt, Endless };

struct Stream {
    Flow flow = Flow::Full;
    std::size_t fail_at = 0;  // FailAt: the byte offset where -1 comes
    std::uint32_t seed = 1;   // Short: the counts' pseudo-random sequence
    std::size_t at = 0;

    // How many of `asked` bytes this call moves; -1 for the failure.
    std::int64_t next(std::uint64_t asked) {
        if (asked == 0) return 0;
        switch (flow) {
            case Flow::Full:
            case Flow::Endless:
                return static_cast<std::int64_t>(asked);
            case Flow::OneByte:
                return 1;
            case Flow::Short:
                seed = seed * 1103515245u + 12345u;
                return static_cast<std::int64_t>(1 + (seed >> 8) % std::min<std::uint64_t>(asked, 4096));
            case Flow::FailAt:
                if (at >= fail_at) return -1;
                return static_cast<std::int64_t>(std::min<std::uint64_t>(asked, fail_at - at));
        }
        return -1;
    }
};

Stream stream(FuzzInput& in, bool reading) {
    Stream st;
    switch (in.pick(reading ? 32 : 7)) {
        case 0:
            st.flow = Flow::OneByte;
            break;
        case 1:
        case 2:
            st.flow = Flow::Short;
            st.seed = 1 + in.u16();
            break;
        case 3:
            st.flow = Flow::FailAt;
            st.fail_at = in.u16() % 600;
            break;
        case 31:  // rare: the plug-in reads up to its limit before it refuses
            st.flow = Flow::Endless;
            break;
        default:
            break;
    }
    return st;
}

// Saves through `st`; nullopt when the plug-in said the save failed.
std::optional<std::vector<std::uint8_t>> save(const Session& s, Stream st = {}) {
    struct Writer {
        std::vector<std::uint8_t> bytes;
        Stream* st;
    } writer{{}, &st};
    clap_ostream_t out{&writer, [](const clap_ostream_t* o, const void* buffer, std::uint64_t size) -> std::int64_t {
                           auto& w = *static_cast<Writer*>(o->ctx);
                           const std::int64_t n = w.st->next(size);
                           if (n <= 0) return n;
                           const auto* p = static_cast<const std::uint8_t*>(buffer);
                           w.bytes.insert(w.bytes.end(), p, p + n);
                           w.st->at += static_cast<std::size_t>(n);
                           return n;
                       }};
    if (!s.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(s.get(), &out)) return std::nullopt;
    return std::move(writer.bytes);
}

bool load(const Session& s, const std::vector<std::uint8_t>& blob, Stream st = {}) {
    struct Reader {
        const std::vector<std::uint8_t>* bytes;
        Stream* st;
    } reader{&blob, &st};
    clap_istream_t in{&reader, [](const clap_istream_t* i, void* buffer, std::uint64_t size) -> std::int64_t {
                          auto& r = *static_cast<Reader*>(i->ctx);
                          Stream& st = *r.st;
                          std::int64_t n = st.next(size);
                          if (n <= 0) return n;
                          auto* out = static_cast<std::uint8_t*>(buffer);
                          if (st.flow == Flow::Endless) {
                              // The saved bytes, then zeros, for ever.
                              const std::size_t have = st.at < r.bytes->size() ? r.bytes->size() - st.at : 0;
                              const std::size_t copied = std::min(have, static_cast<std::size_t>(n));
                              if (copied > 0) std::memcpy(out, r.bytes->data() + st.at, copied);
                              std::memset(out + copied, 0, static_cast<std::size_t>(n) - copied);
                          } else {
                              n = std::min<std::int64_t>(n, static_cast<std::int64_t>(r.bytes->size() - st.at));
                              if (n > 0) std::memcpy(out, r.bytes->data() + st.at, static_cast<std::size_t>(n));
                          }
                          st.at += static_cast<std::size_t>(std::max<std::int64_t>(n, 0));
                          return n;
                      }};
    return s.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(s.get(), &in);
}

std::vector<std::uint8_t> saved(const Session& s) {
    auto blob = save(s);
    if (!blob) fail("state save failed");
    return std::move(*blob);
}

// What a block's events must leave behind: for each parameter that got only lawful value
// events (ours, inside the block, finite and in range), the value of the newest one (the
// latest time; of events at the same time, the last in the list).
struct Newest {
    struct Last {
        std::uint32_t time = 0;
        double value = 0.0;
        bool lawful = true;
    };
    std::map<clap_id, Last> of;
    void note(clap_id id, std::uint32_t time, double value, bool lawful) {
        auto [it, fresh] = of.try_emplace(id, Last{time, value, lawful});
        if (fresh) return;
        it->second.lawful = it->second.lawful && lawful;
        if (time >= it->second.time) it->second = {time, value, it->second.lawful};
    }
};

constexpr clap_id param_ids[] = {66, 67, 68, 69, 70, 71, 72, 73,   74,        75,        76,
                                 77, 78, 79, 80, 81, 82, 0,  4242, 0x1000000, 0x1000003, CLAP_INVALID_ID};

struct Range {
    double min = 0.0, max = 0.0;
    bool stepped = false;
};
std::map<clap_id, Range> ranges(const Session& s) {
    const auto* params = s.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    std::map<clap_id, Range> out;
    for (std::uint32_t i = 0; i < params->count(s.get()); ++i) {
        clap_param_info_t info{};
        if (params->get_info(s.get(), i, &info))
            out[info.id] = {info.min_value, info.max_value, (info.flags & CLAP_PARAM_IS_STEPPED) != 0};
    }
    return out;
}

// The events of one block: a few of any kind in any order, or a flood of value changes (more
// than the plug-in's change list holds) in time order, reversed or shuffled; at times past the
// block's end as well. Lawful value events are noted in `newest`.
void events(FuzzInput& in, const Session& s, InputEvents& list, std::uint32_t frames, Newest& newest) {
    const auto known = ranges(s);
    auto value_event = [&](std::uint32_t time, clap_id id, double v) {
        list.add_param_value(time, id, v);
        const auto r = known.find(id);
        const bool lawful = r != known.end() && !r->second.stepped && time < frames && std::isfinite(v) &&
                            v >= r->second.min && v <= r->second.max;
        newest.note(id, time, v, lawful);
    };
    if (in.pick(8) == 0) {
        const std::uint32_t count = 4000 + in.u16() % 1200u;
        const std::uint32_t order = in.pick(3);  // in time order, reversed, or scattered
        std::uint32_t scatter = 1 + in.u16();
        for (std::uint32_t e = 0; e < count; ++e) {
            std::uint32_t k = order == 1 ? count - 1 - e : e;
            if (order == 2) {
                scatter = scatter * 1103515245u + 12345u;
                k = (scatter >> 8) % count;
            }
            const auto time = frames == 0 ? 0 : static_cast<std::uint32_t>(std::uint64_t{k} * frames / count);
            const clap_id id = param_ids[(e * 7 + k) % 17];  // ours only, all seventeen
            const Range r = known.count(id) != 0 ? known.at(id) : Range{0.0, 1.0};
            value_event(time, id, r.min + (r.max - r.min) * static_cast<double>(k % 1000) / 999.0);
        }
        return;
    }
    const std::uint32_t count = in.pick(24);
    for (std::uint32_t e = 0; e < count; ++e) {
        // Now and then past the block's end, which the plug-in must survive.
        const std::uint32_t span = frames + (in.pick(16) == 0 ? 64u : 0u);
        const auto time = span == 0 ? 0 : static_cast<std::uint32_t>(in.u16() % span);
        const clap_id id = param_ids[in.pick(sizeof param_ids / sizeof param_ids[0])];
        switch (in.pick(8)) {
            case 0: {
                clap_event_param_mod_t m{};
                m.header = {sizeof m, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
                m.param_id = id;
                m.note_id = -1;
                m.port_index = m.channel = m.key = -1;
                m.amount = in.value();
                list.add(m);
                break;
            }
            case 1: {
                clap_event_param_gesture_t g{};
                g.header = {sizeof g, time, CLAP_CORE_EVENT_SPACE_ID,
                            static_cast<std::uint16_t>(in.pick(2) == 0 ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                       : CLAP_EVENT_PARAM_GESTURE_END),
                            0};
                g.param_id = id;
                list.add(g);
                break;
            }
            case 2: {
                clap_event_note_t n{};
                n.header = {sizeof n, time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_NOTE_ON, 0};
                n.note_id = -1;
                n.port_index = 0;
                n.channel = 0;
                n.key = 60;
                n.velocity = in.value();
                list.add(n);
                break;
            }
            case 3: {
                // A parameter event in someone else's event space: not ours to read.
                clap_event_param_value_t v = InputEvents::param_value(time, id, in.value());
                v.header.space_id = static_cast<std::uint16_t>(1 + in.u8());
                list.add(v);
                break;
            }
            default:
                value_event(time, id, in.value());
        }
    }
}

// Every parameter a block or a flush changed lawfully stands at its newest event's value.
void check_newest(const Session& s, const Newest& newest) {
    const auto* params = s.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    const auto known = ranges(s);
    for (const auto& [id, last] : newest.of) {
        if (!last.lawful) continue;
        double v = 0.0;
        if (!params->get_value(s.get(), id, &v)) fail("get_value failed for a changed parameter");
        const Range& r = known.at(id);
        if (std::fabs(v - last.value) > 1e-6 * (r.max - r.min)) fail("a parameter is not at its newest event's value");
    }
}

// Buffers a host may get wrong: null channel arrays or channels, widths other than the ports',
// 64-bit data only, no ports at all, zero frames or more than the maximum.
enum class Odd : std::uint8_t { Lawful, NullChannels, NullChannel, Widths, Double, NoPorts, ZeroFrames, TooLong };

void process(FuzzInput& in, Session& s, bool odd_buffers) {
    const std::uint32_t span = s.max_frames - s.min_frames + 1;
    std::uint32_t frames = s.min_frames + (span == 0 ? 0 : in.u16() % span);
    const Odd odd = odd_buffers ? static_cast<Odd>(1 + in.pick(7)) : Odd::Lawful;
    if (odd == Odd::ZeroFrames) frames = 0;
    if (odd == Odd::TooLong) frames = s.max_frames + 1 + in.u16() % 512u;
    const std::uint32_t in_channels = odd == Odd::Widths ? in.pick(4) : s.channels;
    const std::uint32_t out_channels = odd == Odd::Widths ? in.pick(4) : s.channels;
    AudioBuffers audio(in_channels, out_channels, frames, in.pick(4) == 0);
    for (std::uint32_t c = 0; c < in_channels; ++c) in.audio(audio.in(c).data(), frames);
    std::vector<std::vector<double>> wide;  // the 64-bit case's channels
    std::vector<double*> wide_in, wide_out;
    switch (odd) {
        case Odd::NullChannels:
            (in.pick(2) == 0 ? audio.input_ : audio.output_).data32 = nullptr;
            break;
        case Odd::NullChannel:
            if (s.channels > 0) {
                static float* none = nullptr;
                audio.output_.data32 = &none;
                audio.output_.channel_count = 1;
            }
            break;
        case Odd::Double:
            for (std::uint32_t c = 0; c < 2 * s.channels; ++c) wide.emplace_back(frames, 0.25);
            for (std::uint32_t c = 0; c < s.channels; ++c) {
                wide_in.push_back(wide[c].data());
                wide_out.push_back(wide[s.channels + c].data());
            }
            audio.input_.data32 = audio.output_.data32 = nullptr;
            audio.input_.data64 = wide_in.data();
            audio.output_.data64 = wide_out.data();
            break;
        default:
            break;
    }
    InputEvents list;
    Newest newest;
    events(in, s, list, frames, newest);
    OutputEvents out;
    clap_process_t p = s.plugin->make_process(&audio, &list, &out, frames);
    if (odd == Odd::NoPorts) {
        p.audio_inputs = p.audio_outputs = nullptr;
        p.audio_inputs_count = p.audio_outputs_count = 0;
    }
    clap_process_status status = CLAP_PROCESS_ERROR;
    {
        CountingWindow window;
        status = s.get()->process(s.get(), &p);
        if (window.close().allocations != 0) fail("process allocated");
    }
    if (odd != Odd::Lawful) return;  // survived: that is all a host breaking the rules is owed
    if (status == CLAP_PROCESS_ERROR) fail("process reported an error");
    for (std::uint32_t c = 0; c < s.channels; ++c) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float v = audio.out(c)[i];
            if (!std::isfinite(v)) fail("a non-finite output sample");
            if (std::fabs(v) > output_bound) fail("an output sample beyond the engine's limits");
            if (!s.engine_runs() && v != 0.0f) fail("sound where the engine cannot process");
        }
    }
    check_newest(s, newest);
}

// The editor through clap.gui, its timers and its sockets, in any order a host may take.
void editor(FuzzInput& in, Session& s) {
    const auto* g = s.ext<clap_plugin_gui_t>(CLAP_EXT_GUI);
    if (g == nullptr) fail("clap.gui is not offered");
    static const char* apis[] = {CLAP_WINDOW_API_X11, "win32", "cocoa", "", "x11 "};
    switch (in.pick(12)) {
        case 0:
            (void)g->is_api_supported(s.get(), apis[in.pick(5)], in.pick(2) == 0);
            return;
        case 1: {
            const char* api = nullptr;
            bool floating = true;
            if (g->get_preferred_api(s.get(), &api, &floating) && api == nullptr) fail("a preferred api of null");
            return;
        }
        case 2:
            if (!s.gui) s.gui = g->create(s.get(), apis[in.pick(3) == 0 ? in.pick(5) : 0], in.pick(4) == 0);
            return;
        case 3:
            if (s.gui) {
                g->destroy(s.get());
                s.gui = false;
            }
            return;
        default:
            break;
    }
    if (!s.gui) return;  // every other call is for a created editor
    switch (in.pick(10)) {
        case 0:
            (void)g->set_scale(s.get(), in.pick(2) == 0 ? in.value() : 0.5 + in.pick(8) * 0.25);
            return;
        case 1: {
            std::uint32_t w = 0, h = 0;
            if (g->get_size(s.get(), &w, &h) && (w == 0 || h == 0)) fail("an editor of no size");
            clap_gui_resize_hints_t hints{};
            (void)g->can_resize(s.get());
            (void)g->get_resize_hints(s.get(), &hints);
            return;
        }
        case 2: {
            std::uint32_t w = in.u16() % 5000u, h = in.u16() % 4000u;
            if (in.pick(2) == 0) (void)g->adjust_size(s.get(), &w, &h);
            (void)g->set_size(s.get(), w, h);
            return;
        }
        case 3: {
            clap_window_t w{};
            w.api = CLAP_WINDOW_API_X11;
            w.x11 = display().parent != 0 && in.pick(4) != 0 ? display().parent : in.u32() % 4096u;
            (void)g->set_parent(s.get(), &w);
            (void)g->set_transient(s.get(), &w);
            return;
        }
        case 4:
            (void)g->show(s.get());
            return;
        case 5:
            (void)g->hide(s.get());
            return;
        case 6:
            g->suggest_title(s.get(), in.pick(2) == 0 ? "Skarnvel on bus 3" : "");
            return;
        default: {
            // The host's run loop: a registered timer or socket, or one it never handed out.
            const auto* timer = s.ext<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
            const auto* fd = s.ext<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
            const auto& timers = s.loop.timers;
            const auto& fds = s.loop.fds;
            const std::uint32_t ticks = 1 + in.pick(4);
            for (std::uint32_t t = 0; t < ticks; ++t) {
                if (timer != nullptr)
                    timer->on_timer(s.get(), !timers.empty() && in.pick(4) != 0
                                                 ? timers[in.pick(static_cast<std::uint32_t>(timers.size()))]
                                                 : in.u32());
                if (fd != nullptr && in.pick(2) == 0)
                    fd->on_fd(
                        s.get(),
                        !fds.empty() && in.pick(4) != 0 ? fds[in.pick(static_cast<std::uint32_t>(fds.size()))] : 999,
                        CLAP_POSIX_FD_READ);
            }
            return;
        }
    }
}

// Preset discovery as a host's indexer runs it, with an indexer and a receiver that refuse at
// will; then the presets it found loaded through preset-load.
void discovery(FuzzInput& in, Session* s) {
    const char* factory_ids[] = {CLAP_PRESET_DISCOVERY_FACTORY_ID, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT};
    const auto* factory =
        static_cast<const clap_preset_discovery_factory_t*>(library().factory(factory_ids[in.pick(2)]));
    if (factory == nullptr) fail("no preset discovery factory");
    const std::uint32_t count = factory->count(factory);
    (void)factory->get_descriptor(factory, count + in.pick(3));
    const auto* desc = factory->get_descriptor(factory, 0);
    if (desc == nullptr || desc->id == nullptr) fail("no provider descriptor");
    struct Found {
        FuzzInput* in;
        std::vector<std::string> locations;
        std::vector<std::pair<std::string, std::string>> presets;  // location, load key
        std::string at;
    } found{&in, {}, {}, {}};
    clap_preset_discovery_indexer_t indexer{};
    indexer.clap_version = CLAP_VERSION;
    indexer.name = "fuzz indexer";
    indexer.indexer_data = &found;
    indexer.declare_filetype = [](const clap_preset_discovery_indexer_t* ix, const clap_preset_discovery_filetype_t*) {
        return static_cast<Found*>(ix->indexer_data)->in->pick(8) != 0;
    };
    indexer.declare_location = [](const clap_preset_discovery_indexer_t* ix,
                                  const clap_preset_discovery_location_t* l) {
        auto& f = *static_cast<Found*>(ix->indexer_data);
        if (l == nullptr) fail("a null location declared");
        f.locations.emplace_back(l->location != nullptr ? l->location : "");
        return f.in->pick(8) != 0;
    };
    indexer.declare_soundpack = [](const clap_preset_discovery_indexer_t*, const clap_preset_discovery_soundpack_t*) {
        return true;
    };
    indexer.get_extension = [](const clap_preset_discovery_indexer_t*, const char*) -> const void* { return nullptr; };
    const auto* provider = factory->create(factory, &indexer, in.pick(8) == 0 ? "not.a.provider" : desc->id);
    if (provider == nullptr) return;
    if (provider->init(provider)) {
        clap_preset_discovery_metadata_receiver_t r{};
        r.receiver_data = &found;
        r.on_error = [](const clap_preset_discovery_metadata_receiver_t*, std::int32_t, const char*) {};
        r.begin_preset = [](const clap_preset_discovery_metadata_receiver_t* rc, const char*, const char* key) {
            auto& f = *static_cast<Found*>(rc->receiver_data);
            f.presets.emplace_back(f.at, key != nullptr ? key : "");
            return f.in->pick(6) != 0;
        };
        r.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t*, const clap_universal_plugin_id_t*) {};
        r.set_soundpack_id = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
        r.set_flags = [](const clap_preset_discovery_metadata_receiver_t*, std::uint32_t) {};
        r.add_creator = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
        r.set_description = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
        r.set_timestamps = [](const clap_preset_discovery_metadata_receiver_t*, clap_timestamp, clap_timestamp) {};
        r.add_feature = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
        r.add_extra_info = [](const clap_preset_discovery_metadata_receiver_t*, const char*, const char*) {};
        static const std::string folder = SKARNVEL_FUZZ_PRESET_DIR;
        std::vector<std::string> where = found.locations;
        where.push_back(folder + "/bone_saw.oastpreset");
        where.push_back(folder + "/missing.oastpreset");
        where.push_back(folder);
        const std::uint32_t asks = 1 + in.pick(3);
        for (std::uint32_t k = 0; k < asks; ++k) {
            found.at = where[in.pick(static_cast<std::uint32_t>(where.size()))];
            const std::uint32_t kind = in.pick(6) == 0 ? 7 : in.pick(2);
            (void)provider->get_metadata(provider, kind, in.pick(10) == 0 ? nullptr : found.at.c_str(), &r);
        }
        (void)provider->get_extension(provider, "clap.nothing");
    }
    provider->destroy(provider);
    // A preset it listed, loaded into an instance: refused without a change, or taken.
    if (s != nullptr && s->plugin && !found.presets.empty()) {
        const auto& [location, key] = found.presets[in.pick(static_cast<std::uint32_t>(found.presets.size()))];
        const auto* load = s->ext<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
        const auto before = values(*s);
        const std::uint32_t kind =
            location.empty() ? CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN : CLAP_PRESET_DISCOVERY_LOCATION_FILE;
        const bool ok = load->from_location(s->get(), kind, location.empty() ? nullptr : location.c_str(),
                                            key.empty() ? nullptr : key.c_str());
        if (!ok && values(*s) != before) fail("a refused preset changed a value");
    }
}

// The context menu, remote controls, latency, tail and render, with junk where a host may send it.
void extensions(FuzzInput& in, Session& s) {
    switch (in.pick(4)) {
        case 0: {
            const auto* menu = s.ext<clap_plugin_context_menu_t>(in.pick(2) == 0 ? CLAP_EXT_CONTEXT_MENU
                                                                                 : CLAP_EXT_CONTEXT_MENU_COMPAT);
            if (menu == nullptr) return;
            const clap_context_menu_target_t target{in.pick(4) == 0 ? 9u : in.pick(2),
                                                    param_ids[in.pick(sizeof param_ids / sizeof param_ids[0])]};
            struct Builder {
                FuzzInput* in;
                std::vector<clap_id> actions;
            } b{&in, {}};
            clap_context_menu_builder_t builder{
                &b,
                [](const clap_context_menu_builder_t* bl, clap_context_menu_item_kind_t kind, const void* data) {
                    auto& self = *static_cast<Builder*>(bl->ctx);
                    if (kind == CLAP_CONTEXT_MENU_ITEM_ENTRY && data != nullptr)
                        self.actions.push_back(static_cast<const clap_context_menu_entry_t*>(data)->action_id);
                    if (kind == CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY && data != nullptr)
                        self.actions.push_back(static_cast<const clap_context_menu_check_entry_t*>(data)->action_id);
                    return self.in->pick(8) != 0;
                },
                [](const clap_context_menu_builder_t* bl, clap_context_menu_item_kind_t) {
                    return static_cast<Builder*>(bl->ctx)->in->pick(4) != 0;
                }};
            (void)menu->populate(s.get(), &target, &builder);
            const clap_id action = !b.actions.empty() && in.pick(4) != 0
                                       ? b.actions[in.pick(static_cast<std::uint32_t>(b.actions.size()))]
                                       : in.u32();
            (void)menu->perform(s.get(), &target, action);
            return;
        }
        case 1: {
            const auto* rc = s.ext<clap_plugin_remote_controls_t>(in.pick(2) == 0 ? CLAP_EXT_REMOTE_CONTROLS
                                                                                  : CLAP_EXT_REMOTE_CONTROLS_COMPAT);
            if (rc == nullptr) return;
            const std::uint32_t pages = rc->count(s.get());
            const auto known = ranges(s);
            for (std::uint32_t k = 0; k <= pages; ++k) {
                clap_remote_controls_page_t page{};
                const bool ok = rc->get(s.get(), k + (in.pick(8) == 0 ? 1000u : 0u), &page);
                if (ok && k >= pages) fail("a remote-control page past the count");
                if (!ok) continue;
                for (clap_id id : page.param_ids)
                    if (id != CLAP_INVALID_ID && known.count(id) == 0) fail("a remote control of no parameter");
            }
            return;
        }
        case 2: {
            const auto* latency = s.ext<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
            const auto* tail = s.ext<clap_plugin_tail_t>(CLAP_EXT_TAIL);
            if (latency != nullptr && s.active && latency->get(s.get()) != 0) fail("a latency");
            if (tail != nullptr && s.active) (void)tail->get(s.get());
            return;
        }
        default: {
            const auto* render = s.ext<clap_plugin_render_t>(CLAP_EXT_RENDER);
            if (render == nullptr) return;
            (void)render->has_hard_realtime_requirement(s.get());
            static constexpr clap_plugin_render_mode modes[] = {CLAP_RENDER_REALTIME, CLAP_RENDER_OFFLINE, 2, -1};
            (void)render->set(s.get(), modes[in.pick(4)]);
            return;
        }
    }
}

// State through a stream that moves bytes its own way: a whole read or write gives what a
// full one gives, a failing one is refused without a change, an endless one ends in a refusal.
void streams(FuzzInput& in, Session& s) {
    const auto before = values(s);
    const auto good = saved(s);
    if (in.pick(2) == 0) {
        Stream st = stream(in, false);
        const auto blob = save(s, st);
        if (st.flow == Flow::FailAt && blob && blob->size() > st.fail_at) fail("a save went past the failure");
        if (blob && *blob != good) fail("a save in pieces differs from a whole one");
        if (!blob && (st.flow != Flow::FailAt || st.fail_at >= good.size())) fail("a save in pieces failed");
        return;
    }
    Stream st = stream(in, true);
    const bool ok = load(s, good, st);
    const bool whole = st.flow == Flow::Full || st.flow == Flow::OneByte || st.flow == Flow::Short ||
                       (st.flow == Flow::FailAt && st.fail_at >= good.size());
    if (whole && !ok) fail("a state read in pieces was refused");
    if (st.flow == Flow::FailAt && st.fail_at < good.size() && ok) fail("a state cut short by a failure was taken");
    if (values(s) != before)
        fail(ok ? "a saved state read in pieces changed a value" : "a refused state changed a value");
}

void act(FuzzInput& in, Session& s) {
    const bool created = s.plugin.has_value();
    switch (in.pick(14)) {
        case 0:  // create (the old instance, if any, is torn down in the host's order first)
            s.destroy();
            s.channels = 2;
            // Most hosts offer a run loop; a scanning stand-in offers nothing at all.
            s.offer(in.pick(4) != 0, in.pick(4) != 0);
            s.plugin.emplace(library(), s.host);
            if (!*s.plugin) fail("create_plugin failed");
            if (!s.plugin->init()) fail("init failed");
            return;
        case 1:  // destroy
            s.destroy();
            return;
        default:
            break;
    }
    if (!created) {
        if (in.pick(8) == 0) discovery(in, nullptr);  // a host indexing presets without an instance
        return;
    }
    const auto* params = s.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    switch (in.pick(20)) {
        case 0:  // port layout, only while inactive
            if (!s.active) {
                const auto* configs = s.ext<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
                static constexpr clap_id choices[] = {0, 1, 2, 77, CLAP_INVALID_ID};
                (void)configs->select(s.get(), choices[in.pick(5)]);
                clap_audio_port_info_t info{};
                const auto* ports = s.ext<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
                if (!ports->get(s.get(), 0, true, &info)) fail("no main input port");
                if (info.channel_count != 1 && info.channel_count != 2) fail("a port of neither width");
                s.channels = info.channel_count;
            }
            return;
        case 1:  // activate
            if (!s.active) {
                static constexpr double rates[] = {44100.0,  48000.0, 88200.0, 96000.0, 22050.0,
                                                   192000.0, 44100.5, 8000.0,  384000.0};
                const std::uint32_t choice = in.pick(10);
                const double rate = choice < 9 ? rates[choice] : in.raw_double();
                if (!(rate > 0.0) || !std::isfinite(rate)) return;  // no host offers such a rate
                const std::uint32_t max = 1 + (in.pick(8) == 0 ? in.u16() % 20000u : in.u16() % 4096u);
                const std::uint32_t min = 1 + in.u16() % max;
                if (s.plugin->activate(rate, min, max)) {
                    s.active = true;
                    s.rate = rate;
                    s.min_frames = min;
                    s.max_frames = max;
                }
            }
            return;
        case 2:
            if (s.active && !s.processing) s.processing = s.plugin->start_processing();
            return;
        case 3:
            if (s.processing) {
                s.plugin->stop_processing();
                s.processing = false;
            }
            return;
        case 4:
        case 5:
        case 6:
            if (s.processing) process(in, s, false);
            return;
        case 7: {  // flush: on the audio thread while processing, on the main thread while inactive
            if (s.active && !s.processing) return;
            InputEvents list;
            Newest newest;
            events(in, s, list, 1, newest);
            OutputEvents out;
            {
                CountingWindow window;
                params->flush(s.get(), list.list(), out.list());
                if (s.processing && window.close().allocations != 0) fail("the audio thread's flush allocated");
            }
            check_newest(s, newest);
            return;
        }
        case 8: {  // save, then load: every value comes back
            const auto before = values(s);
            const auto blob = saved(s);
            if (!load(s, blob)) fail("a saved state did not load");
            if (values(s) != before) fail("save then load changed a value");
            return;
        }
        case 9: {  // a damaged state: refused without a change, or taken with every value in range
            auto blob = saved(s);
            const auto before = values(s);
            const std::uint32_t edits = 1 + in.pick(8);
            for (std::uint32_t e = 0; e < edits && !blob.empty(); ++e) {
                switch (in.pick(3)) {
                    case 0:
                        blob[in.u16() % blob.size()] = in.u8();
                        break;
                    case 1:
                        blob.resize(in.u16() % (blob.size() + 1));
                        break;
                    default:
                        blob.insert(blob.begin() + static_cast<std::ptrdiff_t>(in.u16() % (blob.size() + 1)), in.u8());
                }
            }
            if (!load(s, blob) && values(s) != before) fail("a refused state changed a value");
            return;
        }
        case 10: {  // a preset file: a good one, a damaged one, a folder, a missing file
            static const std::string folder = SKARNVEL_FUZZ_PRESET_DIR;
            static const char* names[] = {"bone_saw.oastpreset", "crlf_meta.oastpreset", "persisted.oastpreset", "",
                                          "missing.oastpreset"};
            const std::string path = folder + "/" + names[in.pick(5)];
            const auto* presets = s.ext<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
            const auto before = values(s);
            const bool ok = presets->from_location(s.get(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.c_str(), nullptr);
            if (!ok && values(s) != before) fail("a refused preset changed a value");
            return;
        }
        case 12:
        case 13:
            editor(in, s);
            return;
        case 14:
            discovery(in, &s);
            return;
        case 15:
            extensions(in, s);
            return;
        case 16:
            streams(in, s);
            return;
        case 17:
            if (s.processing) process(in, s, true);
            return;
        default:
            if (s.active && in.pick(2) == 0) {  // reset, on the audio thread
                CountingWindow window;
                s.get()->reset(s.get());
                if (window.close().allocations != 0) fail("reset allocated");
            } else if (s.active && !s.processing) {
                s.plugin->deactivate();
                s.active = false;
            }
            return;
    }
}

}  // namespace

// What the system's OpenGL and X libraries keep for the life of the process is theirs, not a
// leak of the plug-in's: the editor's own allocations are still checked.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libGLX_mesa.so\nleak:swrast_dri.so\nleak:libglapi.so\nleak:libLLVM\nleak:libX11.so\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!counting_allocator_ready()) fail("the allocation counter is not in place");
    if (!library().ok()) fail("the CLAP entry did not initialise");
    FuzzInput in(data, size);
    // Now and then the host unloads the module between sessions and loads it again: the entry
    // is deinitialised with no instance left and initialised anew.
    if (in.pick(16) == 0) {
        clap_entry.deinit();
        if (!clap_entry.init("")) fail("the CLAP entry did not initialise again");
    }
    (void)display();
    std::array<Session, 2> sessions;
    for (int step = 0; step < 256 && !in.empty(); ++step) {
        Session& s = sessions[in.pick(8) == 0 ? 1 : 0];
        act(in, s);
        if (s.plugin) (void)values(s);
    }
    return 0;
}
