/*
 * Checks the grinder stage at two levels: single voices fed sample by sample, and the whole
 * prepared stage fed in place by block. Most tests start from one set of mid-range controls,
 * prepare the stage, run a synthetic signal and compare it with the input or with a second
 * instance that differs in one respect. Controls given to prepare apply from the first sample,
 * while a later set_controls starts ramps, so the order of these calls decides which samples can
 * be compared exactly. The checkpoint tests instead pin filter coefficients as numbers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "dsp/curves.h"
#include "dsp/grinder.h"
#include "dsp/hm2_tone.h"
#include "signals.h"

namespace skarnvel::dsp {
namespace {

GrinderControls base(std::uint8_t voice = 0) {
    GrinderControls c;
    c.filth = 0.6f;
    c.grinder_low = 0.7f;
    c.grinder_high = 0.9f;
    c.body = 0.4f;
    c.bite = 0.7f;
    c.voltage = 0.5f;
    c.saw_blend = 0.8f;
    c.grinder_level = 0.5f;
    c.voice = voice;
    return c;
}

// An empty optional from prepare means success. The check is EXPECT, not ASSERT, because gtest's
// fatal asserts return from the function and so compile only where it returns void.
PreparedGrinder prepared(const GrinderControls& c, std::uint32_t rate = 48000) {
    PreparedGrinder g;
    EXPECT_FALSE(g.prepare(c, rate).has_value());
    return g;
}

TEST(GrinderCheckpoints, CoefficientsAt48k) {
    const PreparedGrinder g = prepared(base());
    const GrinderVoice& classic = g.voices()[0];
    // Both lowpasses have unity gain at DC, which ties their numbers together: 4 * b0 = 1 + a1 +
    // a2. For the pre filter that is 4 * 0.1253178 = 0.50127 = 1 - 0.7799706 + 0.2812419.
    EXPECT_NEAR(classic.pre_filter.b0, 0.1253178f, 1e-6f);
    EXPECT_NEAR(classic.pre_filter.a1, -0.7799706f, 1e-6f);
    EXPECT_NEAR(classic.pre_filter.a2, 0.2812419f, 1e-6f);
    EXPECT_NEAR(classic.post_filter.b0, 0.0976311f, 1e-6f);
    EXPECT_NEAR(classic.post_filter.a1, -0.9428090f, 1e-6f);
    EXPECT_NEAR(classic.post_filter.a2, 0.3333333f, 1e-6f);
    // This equals exp(-2 * pi * 20 / 48000), a corner at 20 Hz.
    EXPECT_NEAR(classic.dc_blocker.k, 0.9973854f, 1e-6f);
    const Biquad& mid = g.voices()[1].mid_peak;
    EXPECT_NEAR(mid.b0, 1.0235049f, 1e-6f);
    EXPECT_NEAR(mid.b1, -1.9437173f, 1e-6f);
    // In a peaking biquad b1 and a1 are the same expression, so the comparison is exact. The
    // remaining values obey b0 + b2 = 1 + a2, here 1.9468005 on both sides.
    EXPECT_EQ(mid.a1, mid.b1);
    EXPECT_NEAR(mid.b2, 0.9232956f, 1e-6f);
    EXPECT_NEAR(mid.a2, 0.9468005f, 1e-6f);
    const std::array<double, 3> drive{4.2, 3.0, 5.5};
    for (std::size_t v = 0; v < 3; ++v) EXPECT_FLOAT_EQ(g.voices()[v].drive_scale, static_cast<float>(drive[v]));

    Hm2Tone tone;
    tone.prepare(48000.0);
    EXPECT_NEAR(tone.sections[0].a1, -1.9966739, 1e-7);
    EXPECT_NEAR(tone.sections[0].a2, 0.9968026, 1e-7);
    // The b coefficients are around 1e-5, so the 1e-7 used for the a values would let errors near
    // one percent through; hence the tighter bounds. The three sum to about zero, which means this
    // section passes no DC.
    EXPECT_NEAR(tone.sections[0].b0, 1.46181e-5, 1e-10);
    EXPECT_NEAR(tone.sections[0].b1, -1.99674e-5, 1e-10);
    EXPECT_NEAR(tone.sections[0].b2, 5.34925e-6, 1e-11);
    // The two values are linked by g = (1 + c) / 2.
    EXPECT_NEAR(tone.g, 0.8704008, 1e-7);
    EXPECT_NEAR(tone.c, 0.7408016, 1e-7);
}

TEST(GrinderCheckpoints, FilterFrequenciesFollowTheRate) {
    // At 96 kHz the nominal 7000 and 6000 Hz apply. At 8 kHz both would lie above the Nyquist
    // frequency of 4000 Hz, and both come down to 0.4 * 8000 = 3200 Hz.
    EXPECT_EQ(pre_filter_frequency(96000.0f), 7000.0f);
    EXPECT_EQ(post_filter_frequency(96000.0f), 6000.0f);
    EXPECT_EQ(pre_filter_frequency(8000.0f), 3200.0f);
    EXPECT_EQ(post_filter_frequency(8000.0f), 3200.0f);
    GrinderVoice v;
    v.prepare(96000, Voicing::Classic);
    // Built from the same frequency and rate as the voice's own filter, so the coefficients must
    // match bit for bit.
    const Biquad expected = Biquad::lowpass(7000.0f, 96000.0f);
    EXPECT_EQ(v.pre_filter.b0, expected.b0);
    EXPECT_EQ(v.pre_filter.a1, expected.a1);
}

TEST(Grinder, SawBlendZeroPassesClampedInputWhateverElse) {
    for (std::uint8_t voice = 0; voice < 3; ++voice) {
        GrinderControls c = base(voice);
        // With the blend at zero before prepare, no ramp runs and the output has to be exact from
        // sample 0, even though filth at its maximum drives the wet path hard.
        c.saw_blend = 0.0f;
        c.filth = 1.0f;
        PreparedGrinder g = prepared(c);
        std::vector<float> x = test::sine(4096, 110.0, 48000.0, 3.0);
        x[100] = std::numeric_limits<float>::quiet_NaN();
        x[200] = 20.0f;
        // Large but finite, so it is clamped to -1.5; only NaN and infinities turn into 0. The
        // 20.0 above becomes 1.5, and the sine of amplitude 3 also crosses the limit in both
        // directions.
        x[201] = -1e30f;
        std::vector<float> y = x;
        g.process_in_place(y.data(), y.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const float expected = std::isfinite(x[i]) ? std::clamp(x[i], -1.5f, 1.5f) : 0.0f;
            ASSERT_EQ(y[i], expected) << i;
        }
    }
}

TEST(Grinder, BypassFadesWetOutLinearlyOverTheRampLength) {
    PreparedGrinder g = prepared(base(2));
    std::vector<float> warm = test::sine(4800, 220.0, 48000.0, 0.5);
    // Runs the voices before the bypass, so the fade starts from a wet signal that is already
    // sounding.
    g.process_in_place(warm.data(), warm.size());

    GrinderControls c = base(2);
    c.bypass = true;
    ASSERT_FALSE(g.set_controls(c).has_value());
    const std::uint64_t len = smoothing_frames(48000);
    std::vector<float> x = test::sine(len + 500, 220.0, 48000.0, 0.5);
    std::vector<float> y = x;
    g.process_in_place(y.data(), y.size());
    // Wet share falls 0.8 -> 0 in equal steps; dry identity only from sample `len` on.
    EXPECT_NE(y[len - 10], x[len - 10]);
    // Index len - 1 is the ramp's step 1440, which lands exactly on the target. Nine steps
    // earlier, at len - 10, the wet share is still 0.8 * 9 / 1440 = 0.005, enough to differ from
    // the input.
    for (std::size_t i = len - 1; i < y.size(); ++i) ASSERT_EQ(y[i], x[i]) << i;
    EXPECT_EQ(g.ramp(GrinderRamp::Bypass).current(), 1.0f);
}

TEST(Grinder, VoicingMorphFromClassicToRupturePassesThroughSwedish) {
    PreparedGrinder moving = prepared(base(0));
    PreparedGrinder swedish = prepared(base(1));
    ASSERT_FALSE(moving.set_controls(base(2)).has_value());
    const std::vector<float> x = test::pluck(1440, 110.0, 48000.0, 0.8);
    // Halfway through the ramp the morph sits on the Swedish voice alone. All voices always run,
    // so their states are the same in both grinders.
    std::vector<float> a = x, b = x;
    moving.process_in_place(a.data(), 720);
    swedish.process_in_place(b.data(), 720);
    // The position goes from 0 to 1 in 1440 steps, so 720 samples bring it to 0.5. The value is a
    // sum of rounded float steps, hence the tolerance; the end of the ramp is exact.
    EXPECT_NEAR(moving.ramp(GrinderRamp::VoicingPosition).current(), 0.5f, 1e-5f);
    EXPECT_NEAR(a[719], b[719], 1e-5f);
    moving.process_in_place(a.data() + 720, 720);
    EXPECT_EQ(moving.ramp(GrinderRamp::VoicingPosition).current(), 1.0f);
}

TEST(Grinder, ClassicIgnoresBodyAndBite) {
    GrinderControls c1 = base(0), c2 = base(0);
    c2.body = 1.0f - c1.body;
    c2.bite = 0.0f;
    PreparedGrinder g1 = prepared(c1), g2 = prepared(c2);
    std::vector<float> a = test::pluck(3000, 82.4, 48000.0, 0.9), b = a;
    g1.process_in_place(a.data(), a.size());
    g2.process_in_place(b.data(), b.size());
    // All voices run whatever the position, and the Swedish one does react to bite. Exact equality
    // therefore also requires that its share at the Classic position is zero, not merely small.
    EXPECT_EQ(a, b);
}

TEST(GrinderVoice, BiteSelectsOneToneSlotAtItsPoints) {
    // Spoiling the slots a bite value must not use leaves the output unchanged.
    const std::pair<float, std::array<bool, 3>> cases[] = {
        {0.0f, {true, false, false}}, {0.5f, {false, true, false}}, {1.0f, {false, false, true}}};
    const std::vector<float> x = test::pluck(2000, 98.0, 48000.0, 0.7);
    for (const auto& [bite, used] : cases) {
        GrinderVoice clean, spoiled;
        clean.prepare(48000, Voicing::Swedish);
        spoiled.prepare(48000, Voicing::Swedish);
        for (std::size_t s = 0; s < 3; ++s) {
            // Retunes the slots that should be silent, so any weight left on them shows up as a
            // difference between the two voices.
            if (!used[s]) spoiled.tones[s].prepare_scaled(48000.0, 3.0, 3.0);
        }
        for (float v : x) {
            // a + 1 * (b - a) rounds to b only within an ulp of the larger of the two.
            ASSERT_NEAR(clean.process(v, 0.5f, 0.6f, 0.7f, 0.5f, bite, 0.4f),
                        spoiled.process(v, 0.5f, 0.6f, 0.7f, 0.5f, bite, 0.4f), 1e-6f)
                << bite;
        }
    }
}

TEST(GrinderVoice, ShaperIsAsymmetric) {
    // A symmetric input through the voice gives unequal positive and negative peaks.
    GrinderVoice v;
    v.prepare(48000, Voicing::Classic);
    const std::vector<float> x = test::sine(9600, 200.0, 48000.0, 1.0);
    float hi = 0.0f, lo = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const float y = v.process(x[i], 0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 1.0f);
        // Leaves 0.1 s for the DC blocker to settle. Its k of 0.9973854 gives a time constant of
        // about 382 samples, so 4800 samples are more than twelve of them, and no start-up offset
        // can pass for asymmetry.
        if (i > 4800) {
            hi = std::max(hi, y);
            lo = std::min(lo, y);
        }
    }
    // lo is negative, so a symmetric wave gives a sum near 0. With hi = 0.50, a lo of -0.48 passes
    // (0.02 > 0.01) and -0.495 does not.
    EXPECT_GT(std::fabs(hi + lo), 0.02f * hi);
}

TEST(Grinder, LevelHalfGivesMinusThreeDecibels) {
    // With voicing Classic and the level ramp at its target, the wet share scales linearly.
    GrinderControls lo = base(0), hi = base(0);
    lo.saw_blend = hi.saw_blend = 1.0f;
    lo.grinder_level = 0.5f;
    hi.grinder_level = 1.0f;
    PreparedGrinder a = prepared(lo), b = prepared(hi);
    std::vector<float> x = test::sine(2000, 100.0, 48000.0, 0.05), y = x;
    a.process_in_place(x.data(), x.size());
    b.process_in_place(y.data(), y.size());
    // Level 0.5 stands for -3 dB and level 1.0 for +6 dB, so the quieter run is 9 dB below the
    // louder one, a ratio of about 0.355.
    EXPECT_NEAR(test::rms(x.data(), x.size()) / test::rms(y.data(), y.size()), std::pow(10.0, -9.0 / 20.0), 1e-3);
}

TEST(Grinder, InvalidControlsChangeNothing) {
    PreparedGrinder g = prepared(base(1));
    GrinderControls bad = base(2);
    bad.bite = std::numeric_limits<float>::infinity();
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(g.set_controls(bad), (DspControlError{DspControlErrorKind::NonFinite, "bite"}));
    EXPECT_FALSE(g.ramp(GrinderRamp::VoicingPosition).running());
    // Voice 2 would have moved the target to 1.0. It stays at voice 1's 0.5, so a record with one
    // bad field is refused before any of its valid fields start a ramp.
    EXPECT_EQ(g.ramp(GrinderRamp::VoicingPosition).target(), 0.5f);
}

}  // namespace
}  // namespace skarnvel::dsp
