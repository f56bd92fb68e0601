// A hostile but lawful CLAP host: the input is a sequence of host actions on one instance
// (create, choose the port layout, activate at any rate and block size, start and stop
// processing, process blocks of any length up to the maximum with any audio and any events,
// flush, save and load state, load damaged state, load preset files, reset, deactivate,
// destroy), each taken only in the states and on the threads CLAP allows, so any stop is a real
// fault. After every step: outputs finite and bounded, silence whenever the engine cannot
// process, every parameter in range with a text, a saved state restoring every value, and no
// allocation in process, reset or the audio thread's flush.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

struct Session {
    TestHost host;
    std::optional<ClapPluginHandle> plugin;
    bool active = false;
    bool processing = false;
    double rate = 0.0;
    std::uint32_t min_frames = 1;
    std::uint32_t max_frames = 0;
    std::uint32_t channels = 2;

    const clap_plugin_t* get() const { return plugin->get(); }
    template <typename T>
    const T* ext(const char* id) const {
        return plugin->extension<T>(id);
    }
    [[nodiscard]] bool engine_runs() const { return supported(rate) && max_frames <= engine_max_block; }
};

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

std::vector<std::uint8_t> save(const Session& s) {
    std::vector<std::uint8_t> blob;
    clap_ostream_t out{&blob, [](const clap_ostream_t* st, const void* buffer, std::uint64_t size) -> std::int64_t {
                           auto& bytes = *static_cast<std::vector<std::uint8_t>*>(st->ctx);
                           const auto* p = static_cast<const std::uint8_t*>(buffer);
                           bytes.insert(bytes.end(), p, p + size);
                           return static_cast<std::int64_t>(size);
                       }};
    if (!s.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->save(s.get(), &out)) fail("state save failed");
    return blob;
}

bool load(const Session& s, const std::vector<std::uint8_t>& blob) {
    struct Reader {
        const std::vector<std::uint8_t>* bytes;
        std::size_t at;
    } reader{&blob, 0};
    clap_istream_t in{&reader, [](const clap_istream_t* st, void* buffer, std::uint64_t size) -> std::int64_t {
                          auto& r = *static_cast<Reader*>(st->ctx);
                          const std::size_t n = std::min<std::size_t>(size, r.bytes->size() - r.at);
                          if (n > 0) std::memcpy(buffer, r.bytes->data() + r.at, n);
                          r.at += n;
                          return static_cast<std::int64_t>(n);
                      }};
    return s.ext<clap_plugin_state_t>(CLAP_EXT_STATE)->load(s.get(), &in);
}

// The events of one block, in any order the input chooses (a host must sort them; the plug-in
// must survive one that does not), with times inside the block.
void events(FuzzInput& in, InputEvents& list, std::uint32_t frames) {
    static constexpr clap_id ids[] = {66, 67, 68, 69, 70, 71, 72, 73,   74,        75,        76,
                                      77, 78, 79, 80, 81, 82, 0,  4242, 0x1000000, 0x1000003, CLAP_INVALID_ID};
    const std::uint32_t count = in.pick(24);
    for (std::uint32_t e = 0; e < count; ++e) {
        const auto time = frames == 0 ? 0 : static_cast<std::uint32_t>(in.u16() % frames);
        const clap_id id = ids[in.pick(sizeof ids / sizeof ids[0])];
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
                list.add_param_value(time, id, in.value());
        }
    }
}

void process(FuzzInput& in, Session& s) {
    const std::uint32_t span = s.max_frames - s.min_frames + 1;
    const std::uint32_t frames = s.min_frames + (span == 0 ? 0 : in.u16() % span);
    AudioBuffers audio(s.channels, s.channels, frames, in.pick(4) == 0);
    for (std::uint32_t c = 0; c < s.channels; ++c) in.audio(audio.in(c).data(), frames);
    InputEvents list;
    events(in, list, frames);
    OutputEvents out;
    const clap_process_t p = s.plugin->make_process(&audio, &list, &out, frames);
    clap_process_status status = CLAP_PROCESS_ERROR;
    {
        CountingWindow window;
        status = s.get()->process(s.get(), &p);
        if (window.close().allocations != 0) fail("process allocated");
    }
    if (status == CLAP_PROCESS_ERROR) fail("process reported an error");
    for (std::uint32_t c = 0; c < s.channels; ++c) {
        for (std::uint32_t i = 0; i < frames; ++i) {
            const float v = audio.out(c)[i];
            if (!std::isfinite(v)) fail("a non-finite output sample");
            if (std::fabs(v) > output_bound) fail("an output sample beyond the engine's limits");
            if (!s.engine_runs() && v != 0.0f) fail("sound where the engine cannot process");
        }
    }
}

void act(FuzzInput& in, Session& s) {
    const bool created = s.plugin.has_value();
    switch (in.pick(14)) {
        case 0:  // create (the old instance, if any, is torn down in the host's order first)
            s.plugin.reset();
            s.active = s.processing = false;
            s.channels = 2;
            s.plugin.emplace(library(), s.host);
            if (!*s.plugin) fail("create_plugin failed");
            if (!s.plugin->init()) fail("init failed");
            return;
        case 1:  // destroy
            s.plugin.reset();
            s.active = s.processing = false;
            return;
        default:
            break;
    }
    if (!created) return;
    const auto* params = s.ext<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    switch (in.pick(12)) {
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
            if (s.processing) process(in, s);
            return;
        case 7: {  // flush: on the audio thread while processing, on the main thread while inactive
            if (s.active && !s.processing) return;
            InputEvents list;
            events(in, list, 1);
            OutputEvents out;
            CountingWindow window;
            params->flush(s.get(), list.list(), out.list());
            if (s.processing && window.close().allocations != 0) fail("the audio thread's flush allocated");
            return;
        }
        case 8: {  // save, then load: every value comes back
            const auto before = values(s);
            const auto blob = save(s);
            if (!load(s, blob)) fail("a saved state did not load");
            if (values(s) != before) fail("save then load changed a value");
            return;
        }
        case 9: {  // a damaged state: refused without a change, or taken with every value in range
            auto blob = save(s);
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!counting_allocator_ready()) fail("the allocation counter is not in place");
    if (!library().ok()) fail("the CLAP entry did not initialise");
    FuzzInput in(data, size);
    Session s;
    for (int step = 0; step < 256 && !in.empty(); ++step) {
        act(in, s);
        if (s.plugin) (void)values(s);
    }
    return 0;
}
