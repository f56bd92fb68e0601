// The engine as the plug-in framework drives it: parameters in the parameter set, host blocks
// split at changes, meters in the meter store.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/instance.h"
#include "plugin/params.h"
#include "signals.h"

namespace skarnvel::dsp {
namespace {

namespace id = plugin::param_id;
using framework::Instance;

// Also the block size given to activate, so run never hands over more frames than the instance was
// activated for.
constexpr std::uint32_t host_block = 512;

// Runs `input` (one vector per channel) through the instance in host blocks.
std::vector<std::vector<float>> run(Instance& inst, const std::vector<std::vector<float>>& input) {
    // Needs one or two channels of equal length: the pointer arrays below hold two entries, and
    // the first channel's length sets the loop for both.
    const auto channels = static_cast<std::uint32_t>(input.size());
    std::vector<std::vector<float>> out(channels, std::vector<float>(input[0].size()));
    for (std::size_t at = 0; at < input[0].size(); at += host_block) {
        // The last block may be short: 22050 frames make 43 full blocks and one of 34.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(host_block, input[0].size() - at));
        // For mono the second pointer stays null.
        const float* ins[2] = {};
        float* outs[2] = {};
        for (std::uint32_t c = 0; c < channels; ++c) {
            ins[c] = input[c].data() + at;
            outs[c] = out[c].data() + at;
        }
        inst.process(ins, outs, channels, channels, n);
    }
    return out;
}

// Share of the power above the fundamental, over harmonics 2..8 of `f0`.
double harmonic_share(const std::vector<float>& x, double f0, double rate) {
    const std::size_t skip = x.size() / 4;  // past the ramps and the filters' settling
    const float* p = x.data() + skip;
    const std::size_t n = x.size() - skip;
    // The transforms share one stretch of samples, so their powers can be compared directly. The
    // result lies between 0 for a pure sine and 1 when the fundamental is gone; silence would
    // divide zero by zero.
    const double fundamental = test::goertzel_power(p, n, f0, rate);
    double harmonics = 0.0;
    for (int h = 2; h <= 8; ++h) harmonics += test::goertzel_power(p, n, f0 * h, rate);
    return harmonics / (harmonics + fundamental);
}

std::unique_ptr<Instance> make(double rate, double distortion) {
    auto inst = std::make_unique<Instance>();
    // Parameters go in before activate, so processing starts at these values instead of ramping
    // towards them. Tests that change more of them afterwards activate again for the same reason.
    inst->params().set_plain(id::distortion, distortion);
    inst->activate(rate, host_block);
    return inst;
}

TEST(EngineThroughInstance, TestSignalsAtEveryRateMonoAndStereo) {
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
        const auto frames = static_cast<std::size_t>(rate / 2);
        const std::vector<float> sine = test::sine(frames, 110.0, rate, 0.4);
        const std::vector<float> pluck = test::pluck(frames, 82.41, rate, 0.8);
        for (std::uint32_t channels : {1u, 2u}) {
            auto inst = make(rate, 0.5);
            std::vector<std::vector<float>> in(channels, sine);
            // The right channel gets a different signal, so stereo runs do not merely process two
            // equal channels.
            if (channels == 2) in[1] = pluck;
            const auto out = run(*inst, in);
            for (std::uint32_t c = 0; c < channels; ++c) {
                for (float v : out[c]) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.5f) << rate;
                // A silent output would pass the range check above, so a minimum level is required
                // as well.
                EXPECT_GT(test::rms(out[c].data(), out[c].size()), 0.02) << rate << " channel " << c;
            }
            EXPECT_GT(inst->meters().read(plugin::meter_id::output_left), 0.0f);
            // In mono the right meter has to stay at zero; in stereo it has to move.
            EXPECT_EQ(inst->meters().read(plugin::meter_id::output_right) > 0.0f, channels == 2);
        }
    }
}

TEST(EngineThroughInstance, MoreDistortionGivesMoreHarmonics) {
    // The parallel path saturates its low band whatever the Distortion knob says; with Low Mix
    // at 0 the harmonics are the grinder's own.
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
        const std::vector<float> sine = test::sine(static_cast<std::size_t>(rate / 2), 110.0, rate, 0.1);
        // A share is never negative, so the first distortion setting passes even with no harmonics
        // at all. After that, each setting must exceed the one before.
        double previous = -1.0;
        for (double distortion : {0.0, 0.35, 1.0}) {
            auto inst = make(rate, distortion);
            // make has already activated the instance with the default Low Mix, so the second
            // activate starts it afresh with this value.
            inst->params().set_plain(id::low_mix, 0.0);
            inst->activate(rate, host_block);
            const auto out = run(*inst, {sine});
            const double share = harmonic_share(out[0], 110.0, rate);
            EXPECT_GT(share, previous) << rate << " at distortion " << distortion;
            previous = share;
        }
    }
}

TEST(EngineThroughInstance, LevelFollowsTheLevelKnob) {
    const std::vector<float> pluck = test::pluck(24000, 110.0, 48000.0, 0.5);
    double previous = 0.0;
    for (double level : {0.0, 0.5, 1.0}) {
        auto inst = make(48000.0, 0.3);
        inst->params().set_plain(id::chainsaw_mix, 1.0);
        inst->params().set_plain(id::low_mix, 0.0);
        inst->params().set_plain(id::level, level);
        inst->activate(48000.0, host_block);
        const auto out = run(*inst, {pluck});
        // Leaves out the first 0.1 s, so the start-up does not count towards the level.
        const double r = test::rms(out[0].data() + 4800, out[0].size() - 4800);
        // With previous at 0 the first level only has to give some signal. Each later one must be
        // more than 1.5 times as strong, about 3.5 dB, which rounding or a barely working knob
        // could not produce.
        EXPECT_GT(r, previous * 1.5) << level;
        previous = r;
    }
}

TEST(EngineThroughInstance, BypassWithoutLowMixPassesInputLimited) {
    for (double rate : {44100.0, 96000.0}) {
        auto inst = std::make_unique<Instance>();
        // Set before activation, bypass is complete from the first sample. Switched on while
        // running, it would fade over the ramp length and the exact comparison from index 0 would
        // fail.
        inst->params().set_plain(id::bypass, 1.0);
        inst->params().set_plain(id::low_mix, 0.0);
        inst->activate(rate, host_block);
        std::vector<float> l = test::sine(8000, 60.0, rate, 2.0);
        const std::vector<float> r = test::pluck(8000, 110.0, rate, 0.9);
        const auto out = run(*inst, {l, r});
        for (std::size_t i = 0; i < l.size(); ++i) {
            // The sine of amplitude 2 makes the limit at 1.5 visible. Comparing each channel with
            // its own input also catches swapped or mixed channels.
            ASSERT_EQ(out[0][i], std::clamp(l[i], -1.5f, 1.5f)) << i;
            ASSERT_EQ(out[1][i], std::clamp(r[i], -1.5f, 1.5f)) << i;
        }
    }
}

}  // namespace
}  // namespace skarnvel::dsp
