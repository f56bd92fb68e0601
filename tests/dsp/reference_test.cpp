// The engine's block-wise stages against the sample-by-sample oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "dsp/brakmoor_core.h"
#include "dsp/denormals.h"
#include "dsp/reference.h"
#include "dsp/state_image.h"
#include "signals.h"

namespace skarnvel::dsp {
namespace {

BrakmoorControls settings(std::uint8_t voice, float filth, float bite, float crossover, float tight, float low,
                          float high) {
    BrakmoorControls c;
    c.input = 0.5f;
    c.meat_path.meat = 0.8f;
    c.meat_path.meat_crossover = crossover;
    c.meat_path.meat_drive = 0.7f;
    c.meat_path.meat_crush = 0.6f;
    c.meat_path.meat_punch = 0.9f;
    c.meat_path.meat_tight = tight;
    c.meat_path.meat_blend = 0.9f;
    c.grinder.filth = filth;
    c.grinder.grinder_low = low;
    c.grinder.grinder_high = high;
    c.grinder.body = 0.7f;
    c.grinder.bite = bite;
    c.grinder.voltage = 0.55f;
    c.grinder.saw_blend = 0.9f;
    c.grinder.grinder_level = 0.6f;
    c.grinder.voice = voice;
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

// Silence after loud input, with the filters at rest cleared at the end of every silent block
// as the engine does it: both chains still agree, both come to exact zeros within seconds, and
// there the fast chain's state stays as it is (the fixed point the silence shortcut waits for;
// without the clearing, some tone networks cycle through tiny values for ever).
TEST(ReferenceAgreement, BothChainsComeToRestInSilence) {
    constexpr std::size_t block = 512;
    const std::uint32_t rates[] = {44100, 48000, 88200, 96000};
    const BrakmoorControls cases[] = {
        settings(0, 0.3f, 0.2f, 0.0f, 0.0f, 0.3f, 0.85f), settings(2, 0.9f, 0.8f, 0.5f, 1.0f, 0.9f, 0.2f),
        settings(1, 0.74f, 0.7f, 0.42f, 0.7f, 1.0f, 1.0f), settings(0, 1.0f, 0.0f, 0.2f, 0.8f, 0.5f, 1.0f)};
    for (std::size_t r = 0; r < 4; ++r) {
        const std::uint32_t rate = rates[r];
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        const HostGeometry g{block, 0, rate};
        PreparedBrakmoorCore fast;
        reference::PreparedBrakmoorCore slow;
        ASSERT_FALSE(fast.prepare_with_blend_source(g, cases[r]).has_value());
        ASSERT_FALSE(slow.prepare_with_blend_source(g, cases[r]).has_value());
        const ScopedFlushDenormals ftz;
        std::vector<float> a = test::pluck(rate / 2, 82.4, rate, 0.9);
        a.resize(a.size() + 6 * rate, 0.0f);
        std::vector<float> b = a;
        double worst = 0.0;
        for (std::size_t at = 0; at < a.size(); at += block) {
            const std::size_t n = std::min(block, a.size() - at);
            const bool silent = at >= rate / 2;
            ASSERT_FALSE(fast.process_in_place(a.data() + at, n).has_value());
            ASSERT_FALSE(slow.process_in_place(b.data() + at, n).has_value());
            if (silent) {
                fast.clear_at_rest();
                slow.clear_at_rest();
            }
            for (std::size_t i = at; i < at + n; ++i)
                worst = std::max(worst, static_cast<double>(std::fabs(a[i] - b[i])));
        }
        EXPECT_LE(worst, 1e-5);
        EXPECT_EQ(a.back(), 0.0f);
        EXPECT_EQ(b.back(), 0.0f);
        // At rest: nothing left to clear, and the last sample of one more silent block changes
        // nothing (its first samples may turn the sign of a zero memory, once).
        EXPECT_FALSE(fast.clear_at_rest());
        EXPECT_FALSE(slow.clear_at_rest());
        std::vector<float> x(block, 0.0f);
        ASSERT_FALSE(fast.process_in_place(x.data(), block - 1).has_value());
        StateImage before, after;
        fast.write_state(before);
        ASSERT_FALSE(fast.process_in_place(x.data() + block - 1, 1).has_value());
        fast.write_state(after);
        EXPECT_TRUE(before == after);
        EXPECT_EQ(x.back(), 0.0f);
    }
}

}  // namespace
}  // namespace skarnvel::dsp

namespace skarnvel::dsp {
namespace {

// A stereo pair through process_pair gives each channel exactly what its core alone gives,
// also when only one channel's controls ramp or both ramp alike, with non-finite input and odd
// block lengths; a block too long for the chains is refused with both channels untouched.
TEST(StereoPair, MatchesEachChannelAlone) {
    const std::uint32_t rate = 48000;
    const HostGeometry g{1024, 0, rate};
    const BrakmoorControls a = settings(2, 0.4f, 0.7f, 0.3f, 0.6f, 0.8f, 0.9f);
    const BrakmoorControls b = settings(1, 0.9f, 0.2f, 0.9f, 0.1f, 0.2f, 0.4f);
    PreparedBrakmoorCore pl, pr, sl, sr;
    for (PreparedBrakmoorCore* core : {&pl, &pr, &sl, &sr}) ASSERT_FALSE(core->prepare_with_blend_source(g, a));
    std::vector<float> left = test::pluck(rate, 82.4, rate, 0.9);
    std::vector<float> right = test::sine(rate, 147.0, rate, 0.7);
    left[1000] = std::numeric_limits<float>::quiet_NaN();
    right[2000] = std::numeric_limits<float>::infinity();
    std::vector<float> pair_l = left, pair_r = right;
    const std::size_t blocks[] = {1, 37, 64, 301, 1024};
    std::size_t at = 0;
    for (std::size_t k = 0; at < left.size(); ++k) {
        const std::size_t n = std::min(blocks[k % 5], left.size() - at);
        if (k % 7 == 3) {  // the right channel alone changes, so only its ramps run
            ASSERT_FALSE(pr.set_controls(k % 2 ? b : a));
            ASSERT_FALSE(sr.set_controls(k % 2 ? b : a));
        }
        if (k % 11 == 5) {
            ASSERT_FALSE(pl.set_controls(k % 2 ? a : b));
            ASSERT_FALSE(sl.set_controls(k % 2 ? a : b));
        }
        ASSERT_FALSE(PreparedBrakmoorCore::process_pair(pl, pair_l.data() + at, pr, pair_r.data() + at, n));
        ASSERT_FALSE(sl.process_in_place(left.data() + at, n));
        ASSERT_FALSE(sr.process_in_place(right.data() + at, n));
        at += n;
    }
    // Then both channels set alike, as a host sets a stereo pair: the first record's ramps start
    // from where each channel was, the next ones (pots moving) from the same place in both.
    const BrakmoorControls alike[] = {a, settings(2, 0.4f, 0.7f, 0.3f, 0.6f, 0.05f, 1.0f), b};
    for (const BrakmoorControls& c : alike) {
        for (PreparedBrakmoorCore* core : {&pl, &pr, &sl, &sr}) ASSERT_FALSE(core->set_controls(c));
        const std::size_t end = at + rate / 8;
        for (std::vector<float>* x : {&left, &right, &pair_l, &pair_r}) x->resize(end);
        for (std::size_t i = at; i < end; ++i) {
            left[i] = pair_l[i] = 0.5f * std::sin(0.02f * static_cast<float>(i));
            right[i] = pair_r[i] = 0.5f * std::sin(0.03f * static_cast<float>(i));
        }
        for (std::size_t k = 0; at < end; ++k) {
            const std::size_t n = std::min(blocks[k % 5], end - at);
            ASSERT_FALSE(PreparedBrakmoorCore::process_pair(pl, pair_l.data() + at, pr, pair_r.data() + at, n));
            ASSERT_FALSE(sl.process_in_place(left.data() + at, n));
            ASSERT_FALSE(sr.process_in_place(right.data() + at, n));
            at += n;
        }
    }
    for (std::size_t i = 0; i < left.size(); ++i) {
        ASSERT_EQ(pair_l[i], left[i]) << i;
        ASSERT_EQ(pair_r[i], right[i]) << i;
    }
    EXPECT_GT(test::rms(pair_r.data(), pair_r.size()), 0.01);

    std::vector<float> long_l(1025, 0.25f), long_r(1025, -0.25f);
    EXPECT_TRUE(PreparedBrakmoorCore::process_pair(pl, long_l.data(), pr, long_r.data(), long_l.size()));
    EXPECT_EQ(long_l, std::vector<float>(1025, 0.25f));
    EXPECT_EQ(long_r, std::vector<float>(1025, -0.25f));
}

}  // namespace
}  // namespace skarnvel::dsp
