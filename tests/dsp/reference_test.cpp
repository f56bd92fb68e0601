// The engine's block-wise stages against the sample-by-sample oracle.
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/brakmoor_core.h"
#include "dsp/reference.h"
#include "signals.h"

namespace skarnvel::dsp {
namespace {

BrakmoorControls settings(std::uint8_t voice, float filth, float bite, float crossover, float tight, float low,
                          float high) {
    BrakmoorControls c;
    c.input = 0.5f;
    c.meat = 0.8f;
    c.meat_crossover = crossover;
    c.meat_drive = 0.7f;
    c.meat_crush = 0.6f;
    c.meat_punch = 0.9f;
    c.meat_tight = tight;
    c.meat_blend = 0.9f;
    c.filth = filth;
    c.grinder_low = low;
    c.grinder_high = high;
    c.body = 0.7f;
    c.bite = bite;
    c.voltage = 0.55f;
    c.saw_blend = 0.9f;
    c.grinder_level = 0.6f;
    c.voice = voice;
    return c;
}

// Both chains run the same signal through the same control changes (including ramps across
// block and chunk boundaries, voicing morphs and pot moves) and must agree within 1e-5. Where the
// vectorized tanh matches the C library's bit for bit (glibc) they agree exactly; the tolerance
// leaves room for a library whose tanh rounds differently, since the chain's gain amplifies an
// ulp of difference by some hundred times.
TEST(ReferenceAgreement, SignalsRatesAndControlChanges) {
    const std::uint32_t rates[] = {44100, 48000, 88200, 96000};
    const std::size_t blocks[] = {1, 37, 64, 301, 4096};
    const std::vector<BrakmoorControls> steps = {
        settings(0, 0.3f, 0.2f, 0.0f, 0.0f, 0.3f, 0.85f), settings(2, 0.9f, 0.8f, 0.5f, 1.0f, 0.9f, 0.2f),
        settings(1, 0.1f, 0.5f, 1.0f, 0.5f, 0.05f, 0.6f), settings(0, 1.0f, 0.0f, 0.2f, 0.8f, 0.5f, 1.0f)};
    for (std::size_t r = 0; r < 4; ++r) {
        const std::uint32_t rate = rates[r];
        const std::size_t block = blocks[(r + 1) % 5];
        const HostGeometry g{4096, 0, rate};
        PreparedBrakmoorCore fast;
        reference::PreparedBrakmoorCore slow;
        ASSERT_FALSE(fast.prepare_with_blend_source(g, steps[0]).has_value());
        ASSERT_FALSE(slow.prepare_with_blend_source(g, steps[0]).has_value());
        std::vector<float> input = test::pluck(rate / 2, 82.4, rate, 0.9);
        const std::vector<float> tone = test::sine(rate / 2, 196.0, rate, 0.6);
        input.insert(input.end(), tone.begin(), tone.end());
        std::vector<float> a = input, b = input;
        std::size_t step = 0;
        for (std::size_t at = 0; at < input.size(); at += block) {
            const std::size_t n = std::min(block, input.size() - at);
            // A new record every ~0.23 s, so that ramps overlap block edges.
            if (at / (rate / 4 + 13) != step && step + 1 < steps.size() * 2) {
                step = at / (rate / 4 + 13);
                ASSERT_FALSE(fast.set_controls(steps[step % steps.size()]).has_value());
                ASSERT_FALSE(slow.set_controls(steps[step % steps.size()]).has_value());
            }
            ASSERT_FALSE(fast.process_in_place(a.data() + at, n).has_value());
            ASSERT_FALSE(slow.process_in_place(b.data() + at, n).has_value());
        }
        double here = 0.0;
        std::size_t where = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const double d = std::fabs(a[i] - b[i]);
            if (d > here) {
                here = d;
                where = i;
            }
        }
        EXPECT_LE(here, 1e-5) << rate << " Hz, sample " << where << ": " << a[where] << " vs " << b[where];
        EXPECT_GT(test::rms(a.data(), a.size()), 0.01) << rate;
    }
}

}  // namespace
}  // namespace skarnvel::dsp
