// A hostile but lawful CLAP host: it does what the contract allows and what real hosts do, at
// the edges. Blocks of 1 and 7 frames and of the maximum, in-place and aliased buffers, events
// at a block's last frame and past its end, 200 instances at once, 10,000 activations, the
// plug-in stopped, deactivated and destroyed right after the audio thread's last process
// returns, and state streams that take or give one byte per call or fail at any call. After
// every step: the output is finite (and the same as a plain host's), every parameter holds the
// value of its newest event, and the state round-trips. Linux only (it runs under the
// sanitizers in scripts/test); each case is bounded to a few seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "clap_host_harness.h"

namespace {

using namespace skarnvel::test;

constexpr clap_id first_param = 66;
constexpr clap_id last_param = 82;
constexpr clap_id mode_id = 66;
constexpr clap_id bypass_id = 75;
constexpr std::array<double, 4> rates{44100.0, 48000.0, 88200.0, 96000.0};

// A small deterministic generator, so a failure repeats.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::uint32_t below(std::uint32_t n) { return n == 0 ? 0 : static_cast<std::uint32_t>(next() % n); }
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

// A value the parameter stores exactly as given: Mode an index, Bypass 0 or 1, a knob in 0..1.
double lawful_value(clap_id id, Random& random) {
    if (id == mode_id) return static_cast<double>(random.below(3));
    if (id == bypass_id) return static_cast<double>(random.below(2));
    return random.unit();
}

// The events of one block, in time order as the contract asks, some at the last frame and some
// past the end (a flood of more than the plug-in's change list holds when asked); `newest` is
// updated with each parameter's newest value.
void block_events(Random& random, std::uint32_t frames, InputEvents& events, std::map<clap_id, double>& newest,
                  bool flood = false) {
    events.clear();
    const std::uint32_t counts[] = {0, 0, 1, 3, 17, 60};
    const std::uint32_t count = flood ? 4500 : counts[random.below(std::size(counts))];
    std::vector<std::uint32_t> times;
    for (std::uint32_t i = 0; i < count; ++i) {
        switch (random.below(5)) {
            case 0:
                times.push_back(frames == 0 ? 0 : frames - 1);  // the last frame
                break;
            case 1:
                times.push_back(frames + random.below(300));  // past the end
                break;
            default:
                times.push_back(random.below(frames == 0 ? 1 : frames));
        }
    }
    std::sort(times.begin(), times.end());
    for (const std::uint32_t t : times) {
        const clap_id id = first_param + random.below(last_param - first_param + 1);
        const double value = lawful_value(id, random);
        events.add_param_value(t, id, value);
        newest[id] = value;
    }
}

// ---- state streams ----

// An output stream that takes at most `piece` bytes per call and fails (-1) at call `fail_at`.
struct Writer {
    std::vector<std::uint8_t> bytes;
    std::size_t piece = 1;
    long fail_at = -1;
    long calls = 0;
    clap_ostream_t stream{this, [](const clap_ostream_t* s, const void* buffer, std::uint64_t size) -> std::int64_t {
                              auto& self = *static_cast<Writer*>(s->ctx);
                              if (self.calls++ == self.fail_at) return -1;
                              const std::size_t n = std::min<std::uint64_t>(size, self.piece);
                              const auto* p = static_cast<const std::uint8_t*>(buffer);
                              self.bytes.insert(self.bytes.end(), p, p + n);
                              return static_cast<std::int64_t>(n);
                          }};
};

// An input stream over `bytes` that gives at most `piece` bytes per call, fails (-1) at call
// `fail_at`, and ends early (0) from call `end_at` on.
struct Reader {
    std::vector<std::uint8_t> bytes;
    std::size_t piece = 1;
    long fail_at = -1;
    long end_at = -1;
    long calls = 0;
    std::size_t at = 0;
    clap_istream_t stream{
        this, [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
            auto& self = *static_cast<Reader*>(s->ctx);
            const long call = self.calls++;
            if (call == self.fail_at) return -1;
            if (self.end_at >= 0 && call >= self.end_at) return 0;
            const std::size_t n = std::min<std::uint64_t>({size, self.piece, self.bytes.size() - self.at});
            std::memcpy(buffer, self.bytes.data() + self.at, n);
            self.at += n;
            return static_cast<std::int64_t>(n);
        }};
};

std::vector<std::uint8_t> save(const ClapPluginHandle& plugin, std::size_t piece = 1 << 20) {
    const auto* state = plugin.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    Writer writer;
    writer.piece = piece;
    EXPECT_TRUE(state->save(plugin.get(), &writer.stream));
    return writer.bytes;
}

bool load(const ClapPluginHandle& plugin, const std::vector<std::uint8_t>& bytes, std::size_t piece = 1 << 20) {
    const auto* state = plugin.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    Reader reader;
    reader.bytes = bytes;
    reader.piece = piece;
    return state->load(plugin.get(), &reader.stream);
}

std::map<clap_id, double> values(const ClapPluginHandle& plugin) {
    std::map<clap_id, double> v;
    for (clap_id id = first_param; id <= last_param; ++id) v[id] = plugin.value(id);
    return v;
}

class HostileHost : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(library.ok()) << library.error(); }

    // Created, initialised, set to `channels` and activated.
    std::unique_ptr<ClapPluginHandle> make(std::uint32_t channels, double rate, std::uint32_t max_frames) {
        auto plugin = std::make_unique<ClapPluginHandle>(library, host);
        EXPECT_TRUE(*plugin && plugin->init());
        if (channels == 1) {
            const auto* configs = plugin->extension<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
            EXPECT_TRUE(configs->select(plugin->get(), 1));
        }
        EXPECT_TRUE(plugin->activate(rate, 1, max_frames));
        return plugin;
    }

    // The check after a step: every parameter holds its newest value (those never sent keep
    // what they had), and the state saved one byte at a time loads into a fresh instance,
    // which then holds the same values and saves the same bytes.
    void check_values_and_state(const ClapPluginHandle& plugin, const std::map<clap_id, double>& newest) {
        for (const auto& [id, value] : newest) EXPECT_EQ(plugin.value(id), value) << "parameter " << id;
        const std::vector<std::uint8_t> blob = save(plugin, 1);
        ASSERT_FALSE(blob.empty());
        EXPECT_EQ(blob, save(plugin));
        ClapPluginHandle copy(library, host);
        ASSERT_TRUE(copy && copy.init());
        ASSERT_TRUE(load(copy, blob, 1));
        EXPECT_EQ(values(copy), values(plugin));
        EXPECT_EQ(save(copy), blob);
    }

    ClapLibrary library;
    TestHost host;
};

// The buffer shapes a host may hand over for a stereo block.
enum class Buffers { Separate, InPlace, SharedInput, Crossed, OneBuffer };

const char* name_of(Buffers b) {
    switch (b) {
        case Buffers::Separate:
            return "separate";
        case Buffers::InPlace:
            return "in place";
        case Buffers::SharedInput:
            return "one input buffer for both channels";
        case Buffers::Crossed:
            return "in place, crossed";
        case Buffers::OneBuffer:
            return "one buffer for every channel";
    }
    return "?";
}

// Blocks of 1, 7 and the maximum (and lengths between) through every buffer shape, events at the
// last frame and past the end (now and then a flood of 4,500), loud, quiet and silent input:
// each block's output is the same, sample for sample, as a second instance's given the same
// audio and events in plain separate buffers, and finite.
TEST_F(HostileHost, BlockLengthsAndBufferShapes) {
    constexpr std::uint32_t max_frames = 1024;
    const std::uint32_t lengths[] = {1, 7, max_frames, 1, 1, 7, max_frames, 33, max_frames - 1, 0, 256, 7};
    for (const Buffers shape :
         {Buffers::Separate, Buffers::InPlace, Buffers::SharedInput, Buffers::Crossed, Buffers::OneBuffer}) {
        for (const double rate : {48000.0, 44100.0}) {
            SCOPED_TRACE(testing::Message() << name_of(shape) << ", " << rate << " Hz");
            auto subject = make(2, rate, max_frames);
            auto reference = make(2, rate, max_frames);
            ASSERT_TRUE(subject->start_processing() && reference->start_processing());
            Random random{0x5EED0000u + static_cast<std::uint64_t>(shape)};
            std::map<clap_id, double> newest;
            InputEvents events;
            OutputEvents out;
            // The host's memory: two channels of input, two of output, all of the maximum length.
            std::array<std::vector<float>, 4> memory;
            for (auto& m : memory) m.assign(max_frames, 0.0f);
            AudioBuffers plain(2, 2, max_frames);
            for (std::uint32_t b = 0; b < 160; ++b) {
                const std::uint32_t frames = lengths[b % std::size(lengths)];
                block_events(random, frames, events, newest, b % 23 == 11);
                const bool silent = (b / 40) % 2 == 1;
                const float level = b % 13 == 0 ? 4.0f : 0.5f;
                const bool shared = shape == Buffers::SharedInput || shape == Buffers::OneBuffer;
                for (std::uint32_t i = 0; i < frames; ++i) {
                    for (std::uint32_t c = 0; c < 2; ++c) {
                        const double t = static_cast<double>(b * 977 + i);
                        const float x = silent ? 0.0f : level * static_cast<float>(std::sin(t * (0.02 + 0.01 * c)));
                        plain.in(c)[i] = c == 1 && shared ? plain.in(0)[i] : x;
                    }
                }
                // The subject's pointers into the host's memory, filled with the same input.
                float* in[2] = {memory[0].data(), memory[1].data()};
                float* outp[2] = {memory[2].data(), memory[3].data()};
                switch (shape) {
                    case Buffers::Separate:
                        break;
                    case Buffers::InPlace:
                        outp[0] = in[0];
                        outp[1] = in[1];
                        break;
                    case Buffers::SharedInput:
                        in[1] = in[0];
                        break;
                    case Buffers::Crossed:
                        // Channel 0 is written where channel 1 is read from, and the other way round.
                        in[0] = memory[1].data();
                        in[1] = memory[0].data();
                        outp[0] = in[1];
                        outp[1] = in[0];
                        break;
                    case Buffers::OneBuffer:
                        in[1] = outp[0] = outp[1] = in[0];
                        break;
                }
                std::copy_n(plain.in(0).data(), frames, in[0]);
                if (in[1] != in[0]) std::copy_n(plain.in(1).data(), frames, in[1]);
                for (std::uint32_t c = 0; c < 2; ++c) {
                    if (outp[c] != in[0] && outp[c] != in[1]) std::fill_n(outp[c], frames, AudioBuffers::sentinel());
                }
                clap_audio_buffer_t sub_in{};
                sub_in.data32 = in;
                sub_in.channel_count = 2;
                clap_audio_buffer_t sub_out{};
                sub_out.data32 = outp;
                sub_out.channel_count = 2;
                clap_process_t p = subject->make_process(nullptr, &events, &out, frames);
                p.audio_inputs = &sub_in;
                p.audio_outputs = &sub_out;
                p.audio_inputs_count = 1;
                p.audio_outputs_count = 1;
                ASSERT_EQ(subject->get()->process(subject->get(), &p), CLAP_PROCESS_CONTINUE);
                ASSERT_EQ(reference->process(&plain, &events, &out, frames), CLAP_PROCESS_CONTINUE);
                // With one buffer for every channel the last channel written is what stays.
                for (std::uint32_t c = 0; c < 2; ++c) {
                    const float* want = plain.out(shape == Buffers::OneBuffer ? 1 : c);
                    for (std::uint32_t i = 0; i < frames; ++i) {
                        ASSERT_TRUE(std::isfinite(outp[c][i])) << "block " << b << " channel " << c << " frame " << i;
                        ASSERT_EQ(outp[c][i], want[i]) << "block " << b << " channel " << c << " frame " << i;
                    }
                }
                for (const auto& [id, value] : newest) ASSERT_EQ(subject->value(id), value) << "block " << b;
                if (b % 16 == 15) check_values_and_state(*subject, newest);
            }
        }
    }
}

// 200 instances at once at every rate and both widths, each one's blocks interleaved with the
// others', each holding its own parameters.
TEST_F(HostileHost, TwoHundredInstances) {
    constexpr std::size_t count = 200;
    constexpr std::uint32_t frames = 64;
    std::vector<std::unique_ptr<ClapPluginHandle>> plugins;
    std::vector<std::map<clap_id, double>> newest(count);
    for (std::size_t i = 0; i < count; ++i) {
        plugins.push_back(make(i % 2 == 0 ? 2 : 1, rates[i % rates.size()], frames));
        ASSERT_TRUE(plugins.back()->start_processing());
    }
    Random random{77};
    InputEvents events;
    OutputEvents out;
    AudioBuffers stereo(2, 2, frames);
    AudioBuffers mono(1, 1, frames);
    for (std::uint32_t round = 0; round < 6; ++round) {
        for (std::size_t i = 0; i < count; ++i) {
            AudioBuffers& audio = i % 2 == 0 ? stereo : mono;
            for (std::uint32_t c = 0; c < audio.out_channels(); ++c) {
                for (std::uint32_t f = 0; f < frames; ++f)
                    audio.in(c)[f] = 0.5f * std::sin(0.05f * static_cast<float>(f + i));
            }
            block_events(random, frames, events, newest[i]);
            audio.fill_outputs(AudioBuffers::sentinel());
            ASSERT_EQ(plugins[i]->process(&audio, &events, &out, frames), CLAP_PROCESS_CONTINUE);
            ASSERT_TRUE(audio.outputs_written()) << "instance " << i;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (const auto& [id, value] : newest[i]) ASSERT_EQ(plugins[i]->value(id), value) << "instance " << i;
    }
    check_values_and_state(*plugins.front(), newest.front());
    check_values_and_state(*plugins.back(), newest.back());
    plugins.clear();  // destroyed in order of creation
}

// 10,000 activations of one instance at changing rates (served and not) and maximum sizes, with
// a block of the new maximum now and then; events sent between activations through the flush.
TEST_F(HostileHost, TenThousandActivations) {
    constexpr int cycles = 10000;
    const double rates_tried[] = {44100.0, 48000.0, 88200.0, 96000.0, 22050.0, 192000.0};
    const std::uint32_t sizes[] = {1, 7, 64, 1024, 4096};
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(plugin && plugin.init());
    const auto* params = plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    Random random{1234};
    std::map<clap_id, double> newest;
    InputEvents events;
    OutputEvents out;
    AudioBuffers audio(2, 2, 4096);
    for (std::uint32_t i = 0; i < 4096; ++i)
        audio.in(0)[i] = audio.in(1)[i] = 0.4f * std::sin(0.01f * static_cast<float>(i));
    for (int cycle = 0; cycle < cycles; ++cycle) {
        const std::uint32_t max_frames = sizes[static_cast<std::size_t>(cycle) % std::size(sizes)];
        ASSERT_TRUE(
            plugin.activate(rates_tried[static_cast<std::size_t>(cycle / 5) % std::size(rates_tried)], 1, max_frames));
        if (cycle % 97 == 0) {
            ASSERT_TRUE(plugin.start_processing());
            block_events(random, max_frames, events, newest);
            audio.fill_outputs(AudioBuffers::sentinel());
            ASSERT_EQ(plugin.process(&audio, &events, &out, max_frames), CLAP_PROCESS_CONTINUE);
            for (std::uint32_t c = 0; c < 2; ++c) {
                for (std::uint32_t i = 0; i < max_frames; ++i) ASSERT_TRUE(std::isfinite(audio.out(c)[i]));
            }
            plugin.stop_processing();
        }
        plugin.deactivate();
        if (cycle % 89 == 0) {
            block_events(random, 1, events, newest);
            params->flush(plugin.get(), events.list(), out.list());
        }
    }
    check_values_and_state(plugin, newest);
}

// The audio thread processes a few blocks (its events chosen there), stops processing and says
// so; the main thread deactivates and destroys the plug-in at once, while the audio thread is
// still on its way out. Never concurrently with process: the contract forbids that.
TEST_F(HostileHost, DestroyedRightAfterTheLastProcess) {
    host.audio_thread_is_main = false;
    Random random{99};
    for (int run = 0; run < 200; ++run) {
        const std::uint32_t frames = run % 3 == 0 ? 1 : (run % 3 == 1 ? 7 : 512);
        auto plugin = make(run % 2 == 0 ? 2 : 1, rates[static_cast<std::size_t>(run) % rates.size()], 512);
        const std::uint32_t blocks = 1 + random.below(12);
        std::map<clap_id, double> newest;
        std::atomic<bool> stopped{false};
        std::atomic<long> bad{0};
        Random audio_random{random.next()};
        std::thread audio_thread([&] {
            const std::uint32_t channels = run % 2 == 0 ? 2 : 1;
            AudioBuffers audio(channels, channels, frames, run % 4 == 1);
            InputEvents events;
            OutputEvents out;
            if (!plugin->get()->start_processing(plugin->get())) ++bad;
            for (std::uint32_t b = 0; b < blocks; ++b) {
                for (std::uint32_t c = 0; c < channels; ++c) {
                    for (std::uint32_t i = 0; i < frames; ++i)
                        audio.in(c)[i] = 0.6f * std::sin(0.03f * static_cast<float>(b * frames + i));
                }
                block_events(audio_random, frames, events, newest);
                const clap_process_t p = plugin->make_process(&audio, &events, &out, frames);
                if (plugin->get()->process(plugin->get(), &p) != CLAP_PROCESS_CONTINUE) ++bad;
                for (std::uint32_t c = 0; c < channels; ++c) {
                    for (std::uint32_t i = 0; i < frames; ++i) {
                        if (!std::isfinite(audio.out(c)[i])) ++bad;
                    }
                }
            }
            plugin->get()->stop_processing(plugin->get());
            stopped.store(true, std::memory_order_release);
        });
        while (!stopped.load(std::memory_order_acquire)) std::this_thread::yield();
        // `newest` was written before the release above. Most runs go straight on to destroy;
        // every fifth checks the values and the state first.
        if (run % 5 == 4) check_values_and_state(*plugin, newest);
        plugin->deactivate();
        plugin.reset();  // destroy
        audio_thread.join();
        EXPECT_EQ(bad.load(), 0) << "run " << run;
    }
}

// State through streams that take or give one byte per call, or fail at any call: a save that
// fails says so, a load that fails (an error, or an end before the blob is complete) changes
// nothing, and the rest round-trips.
TEST_F(HostileHost, StateStreamsOfOneByteThatFailAtAnyCall) {
    auto plugin = make(2, 48000.0, 256);
    const auto* state = plugin->extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    Random random{5};
    // Away from the defaults, so a load of them would show.
    InputEvents events;
    std::map<clap_id, double> newest;
    for (clap_id id = first_param; id <= last_param; ++id) {
        const double value = lawful_value(id, random);
        events.add_param_value(0, id, value);
        newest[id] = value;
    }
    OutputEvents out;
    plugin->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS)->flush(plugin->get(), events.list(), out.list());
    const std::vector<std::uint8_t> blob = save(*plugin);
    ASSERT_GT(blob.size(), 16u);
    check_values_and_state(*plugin, newest);

    // A save failing at each of its calls.
    for (long fail_at = 0; fail_at <= static_cast<long>(blob.size()); ++fail_at) {
        Writer writer;
        writer.fail_at = fail_at;
        const bool saved = state->save(plugin->get(), &writer.stream);
        EXPECT_EQ(saved, fail_at == static_cast<long>(blob.size())) << fail_at;
        if (saved) {
            EXPECT_EQ(writer.bytes, blob);
        }
    }

    // Loads into an instance holding other values: each one that fails leaves them all.
    auto other = make(1, 44100.0, 64);
    const std::map<clap_id, double> before = values(*other);
    const std::vector<std::uint8_t> other_blob = save(*other);
    const auto* other_state = other->extension<clap_plugin_state_t>(CLAP_EXT_STATE);
    for (long call = 0; call <= static_cast<long>(blob.size()); ++call) {
        for (const bool error : {true, false}) {
            Reader reader;
            reader.bytes = blob;
            (error ? reader.fail_at : reader.end_at) = call;
            const bool loaded = other_state->load(other->get(), &reader.stream);
            // An error always fails and the whole blob always loads. The blob's last field (the
            // empty persisted section's length, 8 bytes) may be absent, so an end just before
            // it still loads the same values; an end anywhere earlier fails.
            const auto size = static_cast<long>(blob.size());
            if (error) {
                ASSERT_FALSE(loaded) << "error at call " << call;
            } else if (call == size || call == size - 8) {
                ASSERT_TRUE(loaded) << "end at call " << call;
            } else {
                ASSERT_FALSE(loaded) << "end at call " << call;
            }
            if (loaded) {
                ASSERT_EQ(values(*other), values(*plugin)) << call;
                ASSERT_TRUE(load(*other, other_blob));  // back to its own values for the next round
            }
            ASSERT_EQ(values(*other), before) << call;
            ASSERT_EQ(save(*other), other_blob) << call;
        }
    }
    // A failed save changes nothing either, and the blob still loads one byte at a time.
    ASSERT_TRUE(load(*other, blob, 1));
    EXPECT_EQ(values(*other), values(*plugin));
    check_values_and_state(*other, newest);
}

}  // namespace
