// The engine's silence shortcut, as a host meets it: the built bundle (shortcut on, as shipped)
// and the same plug-in in process with the shortcut off must give the same samples, bit for
// bit, for every factory preset and every kind of silence; at every block, a channel the
// bundle flags constant holds one value, and once a silence has settled its blocks are flagged.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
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
constexpr double rate = 48000.0;
constexpr std::uint32_t block = 512;

// One block of the script: what the host feeds in, and the parameter events it sends first.
struct Step {
    enum class Input { Silence, Tone, Click } input;
    std::vector<std::pair<clap_id, double>> events;
};

// Long enough for the defaults' slowest memories (the tone network's double-precision
// sections, the parallel path's 140 ms envelope) to run down to exact zeros.
constexpr std::size_t settle_blocks = 1500;  // 16 s

std::vector<Step> script(const skarnvel::plugin::FactoryPreset* preset) {
    std::vector<Step> steps;
    Step first{Step::Input::Silence, {}};
    if (preset != nullptr) {
        for (const auto& t : skarnvel::plugin::targets(*preset)) {
            const auto* info = skarnvel::plugin::find_param(t.id);
            first.events.emplace_back(t.id, skarnvel::plugin::to_plain(*info, t.normalized));
        }
    }
    steps.push_back(first);
    // Silence from the start.
    for (int i = 0; i < 20; ++i) steps.push_back({Step::Input::Silence, {}});
    // Loud input, then silence until everything has settled.
    for (int i = 0; i < 40; ++i) steps.push_back({Step::Input::Tone, {}});
    for (std::size_t i = 0; i < settle_blocks; ++i) steps.push_back({Step::Input::Silence, {}});
    // A parameter change in settled silence (its ramps run, then settle again), then one
    // that changes nothing audible but the record (Bypass on and off).
    steps.push_back({Step::Input::Silence, {{pid::level, 0.9}, {pid::high, 0.2}}});
    for (int i = 0; i < 40; ++i) steps.push_back({Step::Input::Silence, {}});
    steps.push_back({Step::Input::Silence, {{pid::bypass, 1.0}}});
    for (int i = 0; i < 40; ++i) steps.push_back({Step::Input::Silence, {}});
    // A single click in long silence.
    steps.push_back({Step::Input::Click, {}});
    for (std::size_t i = 0; i < settle_blocks; ++i) steps.push_back({Step::Input::Silence, {}});
    return steps;
}

void fill(AudioBuffers& audio, Step::Input input, std::size_t step) {
    for (std::uint32_t c = 0; c < 2; ++c) {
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
    std::vector<float> samples;        // block by block, channel 0 then 1
    std::vector<std::uint64_t> masks;  // the output's constant_mask per block
};

Render render(ClapPluginHandle& plugin, const std::vector<Step>& steps) {
    Render r;
    AudioBuffers audio(2, 2, block);
    InputEvents events;
    for (std::size_t s = 0; s < steps.size(); ++s) {
        fill(audio, steps[s].input, s);
        events.clear();
        for (const auto& [id, value] : steps[s].events) events.add_param_value(0, id, value);
        audio.output_.constant_mask = 0;
        EXPECT_EQ(plugin.process(&audio, &events, nullptr, block), CLAP_PROCESS_CONTINUE);
        for (std::uint32_t c = 0; c < 2; ++c) r.samples.insert(r.samples.end(), audio.out(c), audio.out(c) + block);
        r.masks.push_back(audio.output_.constant_mask);
    }
    return r;
}

// The first step at which two renders differ, as text, or empty.
std::string first_difference(const Render& a, const Render& b) {
    if (a.samples.size() != b.samples.size()) return "different lengths";
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        if (std::bit_cast<std::uint32_t>(a.samples[i]) != std::bit_cast<std::uint32_t>(b.samples[i])) {
            return "block " + std::to_string(i / (std::size_t{2} * block)) + ", channel " +
                   std::to_string(i / block % 2) + ", frame " + std::to_string(i % block) + ": " +
                   std::to_string(a.samples[i]) + " vs " + std::to_string(b.samples[i]);
        }
    }
    return "";
}

TEST(SilenceShortcut, TheBundleGivesTheSamplesOfFullProcessingAndFlagsOnlyConstantChannels) {
    ClapLibrary bundle;
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    ClapLibrary in_process{&clap_entry, "/tmp/Skarnvel.clap"};
    ASSERT_TRUE(in_process.ok());
    TestHost host;

    std::vector<const skarnvel::plugin::FactoryPreset*> settings{nullptr};  // the defaults first
    for (const auto& preset : skarnvel::plugin::factory_presets) settings.push_back(&preset);
    for (const auto* preset : settings) {
        SCOPED_TRACE(preset != nullptr ? std::string(preset->name) : std::string("defaults"));
        const std::vector<Step> steps = script(preset);

        ClapPluginHandle shipped(bundle, host);
        ASSERT_TRUE(shipped && shipped.start(rate, block));
        const Render with = render(shipped, steps);

        ClapPluginHandle full(in_process, host);
        ASSERT_TRUE(full && full.init());
        ClapPlugin::from(full.get())->instance().set_silence_shortcut(false);
        ASSERT_TRUE(full.activate(rate, 1, block) && full.start_processing());
        const Render without = render(full, steps);

        EXPECT_EQ(first_difference(with, without), "");

        // Flags: a flagged channel is constant over its block; full processing flags nothing.
        std::size_t flagged = 0;
        for (std::size_t s = 0; s < steps.size(); ++s) {
            EXPECT_EQ(without.masks[s], 0u) << "block " << s;
            EXPECT_EQ(with.masks[s] & ~std::uint64_t{3}, 0u) << "block " << s;
            for (std::uint32_t c = 0; c < 2; ++c) {
                if ((with.masks[s] >> c & 1u) == 0) continue;
                ++flagged;
                const float* x = with.samples.data() + (s * 2 + c) * block;
                for (std::uint32_t i = 1; i < block; ++i) {
                    ASSERT_EQ(std::bit_cast<std::uint32_t>(x[i]), std::bit_cast<std::uint32_t>(x[0]))
                        << "block " << s << " channel " << c << " frame " << i;
                }
            }
        }
        // At the defaults each long silence settles within the script: its last blocks are
        // flagged on both channels. (Presets with more resonant tone settings take longer: the
        // tone network's double-precision memories must run down to exact zeros first.)
        if (preset == nullptr) {
            for (const std::size_t end : {std::size_t{61} + settle_blocks, steps.size()}) {
                EXPECT_EQ(with.masks[end - 1], 3u) << "the silence ending at block " << end << " never settled";
            }
        }
        // Nothing is flagged while sound comes in or a change ramps.
        for (std::size_t s = 21; s < 61; ++s) EXPECT_EQ(with.masks[s], 0u) << "block " << s;
        EXPECT_EQ(with.masks[61 + settle_blocks], 0u);
        if (preset == nullptr) {
            EXPECT_GT(flagged, 0u);
        }
    }
}

// A host's input flags are hints only: a block flagged constant that is not is processed as
// the samples say, and the settled state ends with it.
TEST(SilenceShortcut, AnInputFlaggedConstantIsCheckedNotTrusted) {
    ClapLibrary bundle;
    ASSERT_TRUE(bundle.ok()) << bundle.error();
    TestHost host;
    ClapPluginHandle a(bundle, host), b(bundle, host);
    ASSERT_TRUE(a && a.start(rate, block) && b && b.start(rate, block));
    AudioBuffers audio_a(2, 2, block), audio_b(2, 2, block);
    for (int i = 0; i < 200; ++i) {
        const Step::Input input = i == 150 ? Step::Input::Click : Step::Input::Silence;
        fill(audio_a, input, static_cast<std::size_t>(i));
        fill(audio_b, input, static_cast<std::size_t>(i));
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
