// The engine's silence shortcut, as a host meets it, at every served rate, mono and stereo, for
// the defaults and every factory preset: the built bundle (shortcut on, as shipped), the same
// plug-in in process with the shortcut on (where the test can see when it engages) and with it
// off must give the same samples, bit for bit, and the same flags; at every block a channel is
// flagged exactly when the input was silent and the channel held one value; and after loud
// input the shortcut takes over within five seconds of the output falling silent.
#include <gtest/gtest.h>

#include <bit>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "clap_host_harness.h"
#include "framework/clap/entry.h"
#include "framework/clap/plugin.h"
#include "plugin/factory_presets.h"

using skarnvel::framework::clap::ClapPlugin;
using skarnvel::test::AudioBuffers;
using skarnvel::test::ClapLibrary;
using skarnvel::test::ClapPluginHandle;
using skarnvel::test::InputEvents;
using skarnvel::test::TestHost;

namespace {

namespace pid = skarnvel::plugin::param_id;
constexpr std::uint32_t block = 512;

// One block of the script: what the host feeds in, and the parameter events it sends first.
struct Step {
    enum class Input { Silence, Tone, Click } input;
    std::vector<std::pair<clap_id, double>> events;
};

// How long the shortcut may take to engage once the output is silent, and how much silence the
// script gives it (the bound plus room to see it hold).
constexpr double engage_bound_seconds = 5.0;
constexpr double silence_seconds = 7.0;

std::size_t blocks_for(double seconds, double rate) {
    return static_cast<std::size_t>(std::ceil(seconds * rate / block));
}

// The parts of the script, as block ranges [first, end).
struct Script {
    std::vector<Step> steps;
    std::size_t loud_end = 0;     // loud input in [1 + initial, loud_end)
    std::size_t silence_end = 0;  // then silence in [loud_end, silence_end)
    std::size_t click = 0;        // a single click, then silence to the end
};

Script script(const skarnvel::plugin::FactoryPreset* preset, double rate) {
    Script s;
    Step first{Step::Input::Silence, {}};
    if (preset != nullptr) {
        for (const auto& t : skarnvel::plugin::targets(*preset)) {
            const auto* info = skarnvel::plugin::find_param(t.id);
            first.events.emplace_back(t.id, skarnvel::plugin::to_plain(*info, t.normalized));
        }
    }
    s.steps.push_back(first);
    // Silence from the start (the preset's ramps run in it), then a second of loud input.
    for (std::size_t i = 0; i < blocks_for(0.25, rate); ++i) s.steps.push_back({Step::Input::Silence, {}});
    for (std::size_t i = 0; i < blocks_for(1.0, rate); ++i) s.steps.push_back({Step::Input::Tone, {}});
    s.loud_end = s.steps.size();
    for (std::size_t i = 0; i < blocks_for(silence_seconds, rate); ++i) s.steps.push_back({Step::Input::Silence, {}});
    s.silence_end = s.steps.size();
    // A parameter change in settled silence (its ramps run, then settle again), then one that
    // changes nothing audible but the record (Bypass on and off).
    s.steps.push_back({Step::Input::Silence, {{pid::level, 0.9}, {pid::high, 0.2}}});
    for (int i = 0; i < 40; ++i) s.steps.push_back({Step::Input::Silence, {}});
    s.steps.push_back({Step::Input::Silence, {{pid::bypass, 1.0}}});
    for (int i = 0; i < 40; ++i) s.steps.push_back({Step::Input::Silence, {}});
    s.steps.push_back({Step::Input::Silence, {{pid::bypass, 0.0}}});
    // A single click in long silence.
    s.click = s.steps.size();
    s.steps.push_back({Step::Input::Click, {}});
    for (std::size_t i = 0; i < blocks_for(silence_seconds, rate); ++i) s.steps.push_back({Step::Input::Silence, {}});
    return s;
}

void fill(AudioBuffers& audio, std::uint32_t channels, Step::Input input, std::size_t step, double rate) {
    for (std::uint32_t c = 0; c < channels; ++c) {
        auto& x = audio.in(c);
        for (std::uint32_t i = 0; i < block; ++i) {
            const double t = static_cast<double>(step * block + i) / rate;
            switch (input) {
                case Step::Input::Silence:
                    x[i] = 0.0f;
                    break;
                case Step::Input::Tone:
                    x[i] = static_cast<float>(0.7 * std::sin(2 * std::numbers::pi * (110.0 + 37.0 * c) * t));
                    break;
                case Step::Input::Click:
                    x[i] = i == 100 && c == 0 ? 1.0f : 0.0f;
                    break;
            }
        }
    }
}

struct Render {
    std::vector<float> samples;           // block by block, channel by channel
    std::vector<std::uint64_t> masks;     // the output's constant_mask per block
    std::vector<std::uint64_t> shortcut;  // blocks the shortcut wrote so far, after each block
};

// `counted`: the in-process plug-in whose shortcut is watched, if this is it.
Render render(ClapPluginHandle& plugin, std::uint32_t channels, const Script& script, double rate,
              ClapPlugin* counted) {
    Render r;
    AudioBuffers audio(channels, channels, block);
    InputEvents events;
    for (std::size_t s = 0; s < script.steps.size(); ++s) {
        fill(audio, channels, script.steps[s].input, s, rate);
        events.clear();
        for (const auto& [id, value] : script.steps[s].events) events.add_param_value(0, id, value);
        audio.output_.constant_mask = 0;
        EXPECT_EQ(plugin.process(&audio, &events, nullptr, block), CLAP_PROCESS_CONTINUE);
        for (std::uint32_t c = 0; c < channels; ++c) {
            r.samples.insert(r.samples.end(), audio.out(c), audio.out(c) + block);
        }
        r.masks.push_back(audio.output_.constant_mask);
        r.shortcut.push_back(counted != nullptr ? counted->instance().shortcut_blocks() : 0);
    }
    return r;
}

// The first step at which two renders differ, as text, or empty.
std::string first_difference(const Render& a, const Render& b, std::uint32_t channels) {
    if (a.samples.size() != b.samples.size()) return "different lengths";
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(a.samples[i]) != std::bit_cast<std::uint32_t>(b.samples[i])) {
            return "block " + std::to_string(i / (std::size_t{channels} * block)) + ", channel " +
                   std::to_string(i / block % channels) + ", frame " + std::to_string(i % block) + ": " +
                   std::to_string(a.samples[i]) + " vs " + std::to_string(b.samples[i]);
        }
    }
    for (std::size_t s = 0; s < a.masks.size(); ++s) {
        if (a.masks[s] != b.masks[s]) return "flags of block " + std::to_string(s);
    }
    return "";
}

// The flags a block must carry: channel c when the input was silent and c held one value.
std::uint64_t expected_flags(const Render& r, const Script& script, std::size_t s, std::uint32_t channels) {
    if (script.steps[s].input != Step::Input::Silence) return 0;
    std::uint64_t flags = 0;
    for (std::uint32_t c = 0; c < channels; ++c) {
        const float* x = r.samples.data() + (s * channels + c) * block;
        bool constant = true;
        for (std::uint32_t i = 1; i < block && constant; ++i) {
            constant = std::bit_cast<std::uint32_t>(x[i]) == std::bit_cast<std::uint32_t>(x[0]);
        }
        if (constant) flags |= std::uint64_t{1} << c;
    }
    return flags;
}

bool output_silent(const Render& r, std::size_t s, std::uint32_t channels) {
    const float* x = r.samples.data() + s * channels * block;
    for (std::size_t i = 0; i < std::size_t{channels} * block; ++i) {
        if (std::bit_cast<std::uint32_t>(x[i]) != 0) return false;
    }
    return true;
}

// In the silence [first, end): the block from which the output is +0 to the end, and the first
// block the shortcut wrote; the shortcut must go on writing every block after it.
struct Settling {
    std::optional<std::size_t> silent_from;
    std::optional<std::size_t> engaged_at;
    bool held = true;
};

Settling settling(const Render& r, std::size_t first, std::size_t end, std::uint32_t channels) {
    Settling out;
    for (std::size_t s = end; s > first && output_silent(r, s - 1, channels); --s) out.silent_from = s - 1;
    for (std::size_t s = first; s < end; ++s) {
        const bool wrote = r.shortcut[s] > r.shortcut[s - 1];
        if (wrote && !out.engaged_at) out.engaged_at = s;
        if (!wrote && out.engaged_at) out.held = false;
    }
    return out;
}

struct Case {
    double rate;
    std::uint32_t channels;
    int preset;  // -1: the defaults
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.rate << " Hz, " << c.channels << " channel(s), preset " << c.preset;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
    std::string name =
        std::to_string(static_cast<int>(info.param.rate)) + (info.param.channels == 1 ? "_mono_" : "_stereo_");
    if (info.param.preset < 0) return name + "defaults";
    for (const char ch : skarnvel::plugin::factory_presets[static_cast<std::size_t>(info.param.preset)].name) {
        if (std::isalnum(static_cast<unsigned char>(ch)) != 0) name += ch;
    }
    return name;
}

std::vector<Case> every_case() {
    std::vector<Case> cases;
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
        for (const std::uint32_t channels : {1u, 2u}) {
            for (int preset = -1; preset < static_cast<int>(skarnvel::plugin::factory_presets.size()); ++preset) {
                cases.push_back({rate, channels, preset});
            }
        }
    }
    return cases;
}

class SilenceShortcut : public ::testing::TestWithParam<Case> {};

// init, the layout, activate, start_processing; `shortcut` false (in process only) turns the
// shortcut off first.
bool start(ClapPluginHandle& plugin, std::uint32_t channels, double rate, bool shortcut = true) {
    if (!plugin || !plugin.init()) return false;
    if (!shortcut) ClapPlugin::from(plugin.get())->instance().set_silence_shortcut(false);
    if (channels == 1) {
        const auto* configs = plugin.extension<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
        if (configs == nullptr || !configs->select(plugin.get(), 1)) return false;
    }
    return plugin.activate(rate, 1, block) && plugin.start_processing();
}

TEST_P(SilenceShortcut, GivesTheSamplesOfFullProcessingFlagsEveryConstantBlockAndEngagesWithinSeconds) {
    const Case c = GetParam();
    ClapLibrary bundle;
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    ClapLibrary in_process{&clap_entry, "/tmp/Skarnvel.clap"};
    ASSERT_TRUE(in_process.ok());
    TestHost host;
    const Script s =
        script(c.preset < 0 ? nullptr : &skarnvel::plugin::factory_presets[static_cast<std::size_t>(c.preset)], c.rate);

    ClapPluginHandle shipped(bundle, host);
    ASSERT_TRUE(start(shipped, c.channels, c.rate));
    const Render with = render(shipped, c.channels, s, c.rate, nullptr);

    ClapPluginHandle watched(in_process, host);
    ASSERT_TRUE(start(watched, c.channels, c.rate));
    const Render seen = render(watched, c.channels, s, c.rate, ClapPlugin::from(watched.get()));

    ClapPluginHandle full(in_process, host);
    ASSERT_TRUE(start(full, c.channels, c.rate, false));
    const Render without = render(full, c.channels, s, c.rate, nullptr);

    EXPECT_EQ(first_difference(with, without, c.channels), "");
    EXPECT_EQ(first_difference(seen, without, c.channels), "");
    EXPECT_EQ(without.shortcut.back(), 0u);

    for (std::size_t b = 0; b < s.steps.size(); ++b) {
        ASSERT_EQ(with.masks[b], expected_flags(with, s, b, c.channels)) << "block " << b;
    }
    // The first block after activation is silence, and flagged as such.
    EXPECT_EQ(with.masks[0], c.channels == 1 ? 1u : 3u);

    // Each stretch of silence: the output falls silent, and the shortcut takes over within the
    // bound and holds to the end.
    const std::size_t bound = blocks_for(engage_bound_seconds, c.rate);
    const std::size_t initial_end = s.loud_end - blocks_for(1.0, c.rate);
    for (const auto& [first, end] : {std::pair{std::size_t{1}, initial_end}, std::pair{s.loud_end, s.silence_end},
                                     std::pair{s.click + 1, s.steps.size()}}) {
        SCOPED_TRACE("silence in blocks " + std::to_string(first) + " to " + std::to_string(end));
        const Settling t = settling(seen, first, end, c.channels);
        ASSERT_TRUE(t.silent_from.has_value()) << "the output never fell silent";
        ASSERT_TRUE(t.engaged_at.has_value()) << "the shortcut never engaged";
        EXPECT_LE(*t.engaged_at, *t.silent_from + bound)
            << "silent from block " << *t.silent_from << ", engaged at block " << *t.engaged_at;
        EXPECT_TRUE(t.held);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRateLayoutAndPreset, SilenceShortcut, ::testing::ValuesIn(every_case()), case_name);

// A host's input flags are hints only: a block flagged constant that is not is processed as
// the samples say, and the settled state ends with it.
TEST(SilenceShortcutHints, AnInputFlaggedConstantIsCheckedNotTrusted) {
    constexpr double rate = 48000.0;
    ClapLibrary bundle;
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    TestHost host;
    ClapPluginHandle a(bundle, host), b(bundle, host);
    ASSERT_TRUE(a && a.start(rate, block) && b && b.start(rate, block));
    AudioBuffers audio_a(2, 2, block), audio_b(2, 2, block);
    for (int i = 0; i < 200; ++i) {
        const Step::Input input = i == 150 ? Step::Input::Click : Step::Input::Silence;
        fill(audio_a, 2, input, static_cast<std::size_t>(i), rate);
        fill(audio_b, 2, input, static_cast<std::size_t>(i), rate);
        audio_a.input_.constant_mask = 3;  // a host claiming silence, wrongly at block 150
        audio_b.input_.constant_mask = 0;
        ASSERT_EQ(a.process(&audio_a, nullptr, nullptr, block), CLAP_PROCESS_CONTINUE);
        ASSERT_EQ(b.process(&audio_b, nullptr, nullptr, block), CLAP_PROCESS_CONTINUE);
        for (std::uint32_t c = 0; c < 2; ++c) {
            for (std::uint32_t f = 0; f < block; ++f) {
                ASSERT_EQ(std::bit_cast<std::uint32_t>(audio_a.out(c)[f]),
                          std::bit_cast<std::uint32_t>(audio_b.out(c)[f]))
                    << "block " << i;
            }
        }
        EXPECT_EQ(audio_a.output_.constant_mask, audio_b.output_.constant_mask) << "block " << i;
        if (i == 150) {
            EXPECT_EQ(audio_a.output_.constant_mask, 0u);
        }
    }
}

}  // namespace
