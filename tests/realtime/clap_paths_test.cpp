// Every host path of the loaded CLAP bundle that matters for dropouts, with the audio thread under
// the guard (no system call, lock or allocation in start_processing, process, params.flush, reset
// or stop_processing) while the main thread is busy with the calls a host makes there at the same
// time: value texts, state saves and loads, preset loads, the context menu, activation cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "audio_guard.h"
#include "clap_host_harness.h"
#include "param_flood.h"

namespace {

using namespace skarnvel::test;
using namespace skarnvel::test::realtime;

constexpr std::uint32_t max_frames = 1024;
constexpr std::array<double, 4> rates{44100.0, 48000.0, 88200.0, 96000.0};
constexpr clap_id first_param = 66;
constexpr clap_id last_param = 82;
constexpr clap_id bypass_id = 75;

// What the audio thread sends in block `b`: events and input audio.
using BlockPlan = std::function<void(std::uint32_t b, InputEvents& events, AudioBuffers& audio)>;

// The main thread's side of a scenario: one round of host calls, repeated while audio runs.
using MainWork = std::function<void()>;

struct Guarded : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(AudioThread::get().guarded()) << AudioThread::get().error();
        ASSERT_TRUE(library.ok()) << library.error();
        host.audio_thread_is_main = false;
        (void)take_violations();
    }

    // Runs at least `blocks` blocks of `frames` on the guarded thread while `work` repeats on
    // this one (at least once, and until the audio side is done); checks every output sample.
    void play(ClapPluginHandle& plugin, std::uint32_t channels, std::uint32_t blocks, std::uint32_t frames,
              const BlockPlan& plan, const MainWork& work, bool expect_silence = false) {
        std::atomic<bool> main_done{false};  // at least one round of the main thread's work
        std::atomic<bool> audio_done{false};
        std::atomic<long> bad_samples{0};
        std::atomic<long> loud_samples{0};
        const auto* params = plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        AudioThread::get().start([&] {
            AudioBuffers audio(channels, channels, frames);
            InputEvents events;
            OutputEvents out;
            {
                const Armed armed;
                EXPECT_TRUE(plugin.get()->start_processing(plugin.get()));
            }
            for (std::uint32_t b = 0; b < blocks || !main_done.load(); ++b) {
                events.clear();
                if (plan) plan(b, events, audio);
                out.events.clear();
                const clap_process_t p = plugin.make_process(&audio, &events, &out, frames);
                {
                    const Armed armed;
                    EXPECT_NE(plugin.get()->process(plugin.get(), &p), CLAP_PROCESS_ERROR);
                    if (b % 7 == 3) params->flush(plugin.get(), events.list(), out.list());
                }
                for (std::uint32_t c = 0; c < channels; ++c) {
                    for (std::uint32_t i = 0; i < frames; ++i) {
                        const float v = audio.out(c)[i];
                        if (!std::isfinite(v) || std::fabs(v) > 64.0f) ++bad_samples;
                        if (v != 0.0f) ++loud_samples;
                    }
                }
                if (b % 64 == 63) {
                    const Armed armed;
                    plugin.get()->reset(plugin.get());
                }
            }
            {
                const Armed armed;
                plugin.get()->stop_processing(plugin.get());
            }
            audio_done = true;
        });
        do {
            if (work) work();
            main_done = true;
        } while (!audio_done.load());
        AudioThread::get().wait();
        const auto seen = take_violations();
        EXPECT_TRUE(seen.empty()) << describe(seen);
        EXPECT_EQ(bad_samples.load(), 0) << "non-finite or runaway output samples";
        if (expect_silence) {
            EXPECT_EQ(loud_samples.load(), 0);
        }
    }

    ClapLibrary library;
    TestHost host;
};

// A plug-in created, initialised, set to `channels` and activated on this (the main) thread.
bool prepare(ClapPluginHandle& plugin, std::uint32_t channels, double rate) {
    if (!plugin || !plugin.init()) return false;
    if (channels == 1) {
        const auto* configs = plugin.extension<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
        if (configs == nullptr || !configs->select(plugin.get(), 1)) return false;
    }
    return plugin.activate(rate, 1, max_frames);
}

void riff(std::uint32_t b, AudioBuffers& audio, float level) {
    for (std::uint32_t c = 0; c < audio.out_channels(); ++c) {
        for (std::uint32_t i = 0; i < audio.frames(); ++i) {
            const double t = static_cast<double>(b * audio.frames() + i);
            audio.in(c)[i] = level * static_cast<float>(std::sin(t * 0.031 + c) + 0.3 * std::sin(t * 0.0071));
        }
    }
}

// The main thread's rounds.
struct MainThreadHost {
    explicit MainThreadHost(ClapPluginHandle& p) : plugin(p) {
        params = plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        state = plugin.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        presets = plugin.extension<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
        menu = plugin.extension<clap_plugin_context_menu_t>(CLAP_EXT_CONTEXT_MENU);
        const std::filesystem::path folder =
            std::filesystem::path(SKARNVEL_CLAP_LIBRARY).parent_path() / "Skarnvel.presets";
        for (const auto& entry : std::filesystem::directory_iterator(folder)) preset_files.push_back(entry.path());
        std::sort(preset_files.begin(), preset_files.end());
    }

    void texts() {
        char text[256];
        for (clap_id id = first_param; id <= last_param; ++id) {
            double v = 0.0;
            EXPECT_TRUE(params->get_value(plugin.get(), id, &v));
            EXPECT_TRUE(params->value_to_text(plugin.get(), id, v, text, sizeof text));
        }
    }
    void save_and_load() {
        std::vector<std::uint8_t> blob;
        clap_ostream_t out{&blob, [](const clap_ostream_t* s, const void* buffer, std::uint64_t size) -> std::int64_t {
                               auto& bytes = *static_cast<std::vector<std::uint8_t>*>(s->ctx);
                               const auto* p = static_cast<const std::uint8_t*>(buffer);
                               bytes.insert(bytes.end(), p, p + size);
                               return static_cast<std::int64_t>(size);
                           }};
        EXPECT_TRUE(state->save(plugin.get(), &out));
        struct Reader {
            std::vector<std::uint8_t>* bytes;
            std::size_t at;
        } reader{&blob, 0};
        clap_istream_t in{&reader, [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
                              auto& r = *static_cast<Reader*>(s->ctx);
                              const std::size_t n = std::min<std::size_t>(size, r.bytes->size() - r.at);
                              std::memcpy(buffer, r.bytes->data() + r.at, n);
                              r.at += n;
                              return static_cast<std::int64_t>(n);
                          }};
        EXPECT_TRUE(state->load(plugin.get(), &in));
    }
    void preset() {
        ASSERT_FALSE(preset_files.empty());
        const std::string path = preset_files[next_preset++ % preset_files.size()].string();
        EXPECT_TRUE(presets->from_location(plugin.get(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.c_str(), nullptr));
    }
    void context_menu() {
        clap_context_menu_builder_t builder{
            nullptr, [](const clap_context_menu_builder_t*, std::uint32_t, const void*) { return true; },
            [](const clap_context_menu_builder_t*, std::uint32_t) { return true; }};
        const clap_context_menu_target_t target{CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, 67};
        (void)menu->populate(plugin.get(), &target, &builder);
        (void)menu->perform(plugin.get(), &target, 0);
    }
    void everything() {
        texts();
        save_and_load();
        preset();
        context_menu();
    }

    ClapPluginHandle& plugin;
    const clap_plugin_params_t* params = nullptr;
    const clap_plugin_state_t* state = nullptr;
    const clap_plugin_preset_load_t* presets = nullptr;
    const clap_plugin_context_menu_t* menu = nullptr;
    std::vector<std::filesystem::path> preset_files;
    std::size_t next_preset = 0;
};

// A green run means something only if the guard sees into the loaded module: a main-thread call
// that allocates, made armed on the guarded thread, must be caught inside the bundle.
TEST_F(Guarded, SeesIntoTheLoadedModule) {
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(prepare(plugin, 2, 48000.0));
    MainThreadHost main(plugin);
    AudioThread::get().run([&] {
        const Armed armed;
        main.save_and_load();
    });
    const auto seen = take_violations();
    const bool caught = std::any_of(seen.begin(), seen.end(), [](const Violation& v) {
        return v.kind == ViolationKind::Allocation &&
               std::any_of(v.backtrace.begin(), v.backtrace.end(),
                           [](const std::string& line) { return line.find("Skarnvel.clap") != std::string::npos; });
    });
    EXPECT_TRUE(caught) << describe(seen);
}

TEST_F(Guarded, SteadyProcessingAtEveryRateMonoAndStereo) {
    for (const double rate : rates) {
        for (const std::uint32_t channels : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << channels << " channel(s)");
            ClapPluginHandle plugin(library, host);
            ASSERT_TRUE(prepare(plugin, channels, rate));
            MainThreadHost main(plugin);
            play(
                plugin, channels, 48, 512,
                [](std::uint32_t b, InputEvents&, AudioBuffers& audio) { riff(b, audio, 0.5f); },
                [&] { main.texts(); });
        }
    }
}

TEST_F(Guarded, UnsupportedRateStaysSilent) {
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(prepare(plugin, 2, 22050.0));
    MainThreadHost main(plugin);
    play(
        plugin, 2, 32, 256, [](std::uint32_t b, InputEvents&, AudioBuffers& audio) { riff(b, audio, 0.8f); },
        [&] { main.texts(); }, true);
}

// Every block carries a change of every parameter, including values past the edges, NaN and ids
// the plug-in does not know, at times all over the block; the main thread saves and loads state,
// loads presets and asks for the context menu meanwhile.
TEST_F(Guarded, ParameterStormWhileTheMainThreadLoadsStateAndPresets) {
    for (const std::uint32_t channels : {2u, 1u}) {
        ClapPluginHandle plugin(library, host);
        ASSERT_TRUE(prepare(plugin, channels, 48000.0));
        MainThreadHost main(plugin);
        const double odd[] = {-1.0, 0.0, 1.0, 2.0, 1e300, -1e300, std::nan(""), 0.5, 3.0};
        play(
            plugin, channels, 96, 512,
            [&](std::uint32_t b, InputEvents& events, AudioBuffers& audio) {
                riff(b, audio, 0.7f);
                for (clap_id id = first_param; id <= last_param + 1; ++id) {
                    const auto at = static_cast<std::uint32_t>((id * 37 + b * 11) % 512);
                    events.add_param_value(at, id == last_param + 1 ? 4242 : id, odd[(id + b) % std::size(odd)]);
                }
                // A host must sort its events; the plug-in must survive one that does not.
                std::uint32_t t = 0;
                for (std::uint32_t i = 0; i < events.size(); ++i) t += 3;
                events.add_param_value(t % 512, 67, 0.25);
            },
            [&] { main.everything(); });
    }
}

// Automation ramps: a point every 32 frames on several knobs, the voicing and bypass flipping.
TEST_F(Guarded, AutomationRampsVoicingAndBypass) {
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(prepare(plugin, 2, 96000.0));
    MainThreadHost main(plugin);
    play(
        plugin, 2, 128, 1024,
        [](std::uint32_t b, InputEvents& events, AudioBuffers& audio) {
            riff(b, audio, 0.6f);
            for (std::uint32_t at = 0; at < 1024; at += 32) {
                const double phase = static_cast<double>(b * 1024 + at) / 20000.0;
                events.add_param_value(at, 67, 0.5 + 0.5 * std::sin(phase));
                events.add_param_value(at, 74, 0.5 + 0.5 * std::cos(phase));
                events.add_param_value(at, 76, std::fmod(phase, 1.0));
            }
            if (b % 9 == 0) events.add_param_value(100, 66, static_cast<double>(b % 3));
            if (b % 5 == 0) events.add_param_value(200, bypass_id, static_cast<double>((b / 5) % 2));
        },
        [&] { main.texts(); });
}

// Long stretches of digital silence (the engine's shortcut engages), then signal again, in odd
// block lengths.
TEST_F(Guarded, SilenceShortcutEngagesAndEnds) {
    for (const std::uint32_t channels : {2u, 1u}) {
        ClapPluginHandle plugin(library, host);
        ASSERT_TRUE(prepare(plugin, channels, 44100.0));
        MainThreadHost main(plugin);
        play(
            plugin, channels, 256, 333,
            [](std::uint32_t b, InputEvents& events, AudioBuffers& audio) {
                const bool quiet = (b / 64) % 2 == 1;
                riff(b, audio, quiet ? 0.0f : 0.5f);
                if (b % 80 == 70) events.add_param_value(5, 67, 0.9);
            },
            [&] { main.preset(); });
    }
}

// Activation cycles between runs, at every rate and both widths, and state loads while inactive.
TEST_F(Guarded, ActivationCyclesBetweenBlocks) {
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(prepare(plugin, 2, 48000.0));
    MainThreadHost main(plugin);
    for (int cycle = 0; cycle < 8; ++cycle) {
        play(
            plugin, 2, 8, 256, [](std::uint32_t b, InputEvents&, AudioBuffers& audio) { riff(b, audio, 0.5f); },
            [&] { main.texts(); });
        plugin.deactivate();
        main.save_and_load();
        ASSERT_TRUE(plugin.activate(rates[static_cast<std::size_t>(cycle) % rates.size()], 1, max_frames));
    }
}

// Floods past the change list's room (4,096) in time order, reversed and shuffled, some beyond
// the block's end: the overflow path, the sort and the merge of each parameter's newest change
// run on the guarded thread, through process, a process whose buffers are missing (changes only)
// and params.flush, while the main thread reads value texts (a state load there would move the
// values the check reads). Each block's flood is made before the run; every parameter ends on
// its newest change.
TEST_F(Guarded, ChangeFloodsPastTheListInAnyOrder) {
    constexpr std::uint32_t frames = 256;
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(prepare(plugin, 2, 48000.0));
    MainThreadHost main(plugin);
    const auto* params = plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    struct Flood {
        std::vector<FloodChange> changes;
        std::unique_ptr<InputEvents> events = std::make_unique<InputEvents>();
    };
    std::vector<Flood> floods;
    for (const std::size_t count : {std::size_t{4097}, std::size_t{20000}}) {
        for (const FloodOrder order : {FloodOrder::InOrder, FloodOrder::Reversed, FloodOrder::Shuffled}) {
            Flood flood;
            flood.changes = param_flood(count, frames, order, 24, floods.size() + 1);
            for (const auto& c : flood.changes) flood.events->add_param_value(c.time, c.id, c.plain);
            floods.push_back(std::move(flood));
        }
    }
    std::atomic<bool> audio_done{false};
    std::atomic<long> bad_samples{0};
    std::atomic<long> wrong_values{0};
    AudioThread::get().start([&] {
        AudioBuffers audio(2, 2, frames);
        clap_audio_buffer_t hollow{};  // two channels and no memory for them
        hollow.channel_count = 2;
        OutputEvents out;
        {
            const Armed armed;
            EXPECT_TRUE(plugin.get()->start_processing(plugin.get()));
        }
        for (std::uint32_t b = 0; b < 3 * floods.size(); ++b) {
            const Flood& flood = floods[b % floods.size()];
            riff(b, audio, 0.5f);
            out.events.clear();
            clap_process_t p = plugin.make_process(&audio, flood.events.get(), &out, frames);
            if (b / floods.size() == 1) p.audio_outputs = &hollow;
            {
                const Armed armed;
                if (b / floods.size() == 2) {
                    params->flush(plugin.get(), flood.events->list(), out.list());
                } else {
                    EXPECT_NE(plugin.get()->process(plugin.get(), &p), CLAP_PROCESS_ERROR);
                }
            }
            for (std::uint32_t c = 0; c < 2 && b / floods.size() == 0; ++c) {
                for (std::uint32_t i = 0; i < frames; ++i) {
                    if (!std::isfinite(audio.out(c)[i])) ++bad_samples;
                }
            }
            // A flush applies its events as they come: the last one sent wins there.
            std::map<std::uint32_t, double> expected = newest_plain(flood.changes);
            if (b / floods.size() == 2) {
                for (const auto& c : flood.changes) expected[c.id] = c.plain;
            }
            for (const auto& [id, value] : expected) {
                if (plugin.value(id) != value) ++wrong_values;
            }
        }
        {
            const Armed armed;
            plugin.get()->stop_processing(plugin.get());
        }
        audio_done = true;
    });
    do {
        main.texts();
    } while (!audio_done.load());
    AudioThread::get().wait();
    const auto seen = take_violations();
    EXPECT_TRUE(seen.empty()) << describe(seen);
    EXPECT_EQ(bad_samples.load(), 0);
    EXPECT_EQ(wrong_values.load(), 0);
}

}  // namespace
