/*
 * Exercises the low-band path that takes two feeds: a dry one it only reads and a wet one it
 * rewrites in place with part of its lows exchanged for a driven band made from the dry feed. A
 * path is prepared with controls and a geometry, after which it carries filter state from call to
 * call, so comparisons use separately prepared instances. Silencing one feed isolates what the
 * other contributes. Errors come back as optional values, and an empty one means success.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/meat_path.h"
#include "signals.h"

namespace skarnvel::dsp {
namespace {

// In order: the largest block in frames, the alignment delay in samples, and the sample rate.
constexpr HostGeometry geometry48{16384, 0, 48000};

// The values are matched to fields by position, so reordering the fields of MeatControls would
// change these settings without a compile error.
MeatControls base() { return {0.7f, 0.4f, 0.6f, 0.5f, 0.6f, 0.3f, 0.8f}; }

PreparedMeatPath prepared(const MeatControls& c, const HostGeometry& g = geometry48) {
    PreparedMeatPath p;
    EXPECT_FALSE(p.prepare(c, g).has_value());
    return p;
}

TEST(MeatCheckpoints, CoefficientsAt48k) {
    // Has to be a copy, because the prepared path is a temporary that is gone after this
    // statement.
    const PreparedMeatPath::Coefficients k = prepared(base()).coefficients();
    // The one-pole values are exp(-2 * pi * f / 48000). The three bands sit at 65, 105 and 165 Hz,
    // their low cuts at 24, 42 and 68 Hz, and the DC corner at 18 Hz. For 65 Hz the exponent is
    // -0.0085085, which gives 0.9915276.
    EXPECT_NEAR(k.band_k[0], 0.9915276f, 1e-6f);
    EXPECT_NEAR(k.band_k[1], 0.9863496f, 1e-6f);
    EXPECT_NEAR(k.band_k[2], 0.9786331f, 1e-6f);
    EXPECT_NEAR(k.low_cut_k[0], 0.9968633f, 1e-6f);
    EXPECT_NEAR(k.low_cut_k[1], 0.9945173f, 1e-6f);
    EXPECT_NEAR(k.low_cut_k[2], 0.9911383f, 1e-6f);
    EXPECT_NEAR(k.dc_k, 0.9976466f, 1e-6f);
    // 1 - cos w0 is computed in single precision, so b0 of this low corner carries a few parts in
    // 1e5 of rounding; the tolerance allows one ulp of the cosine.
    EXPECT_NEAR(k.pre_drive.b0, 0.000832535f, 5e-8f);
    EXPECT_NEAR(k.pre_drive.a1, -1.916741f, 1e-6f);
    EXPECT_NEAR(k.pre_drive.a2, 0.920071f, 1e-6f);
    EXPECT_NEAR(k.post_drive.b0, 0.0171466f, 1e-7f);
    EXPECT_NEAR(k.post_drive.a1, -1.596930f, 1e-6f);
    EXPECT_NEAR(k.post_drive.a2, 0.665516f, 1e-6f);
    // The envelope values are exp(-1 / (t * 48000)): 0.8 ms attack and 35 ms release for the fast
    // pair, 12 ms and 140 ms for the slow one. The fast attack, for instance, spans 38.4 samples,
    // and exp(-1 / 38.4) = 0.9742945.
    EXPECT_NEAR(k.fast_attack, 0.9742945f, 1e-6f);
    EXPECT_NEAR(k.fast_release, 0.9994049f, 1e-6f);
    EXPECT_NEAR(k.slow_attack, 0.9982654f, 1e-6f);
    EXPECT_NEAR(k.slow_release, 0.9998512f, 1e-6f);
}

TEST(MeatPath, ZeroAmountOrZeroBlendPassesWetClamped) {
    // Either control at zero has to switch the path off completely, so each is tried alone with
    // the other left at its normal value.
    for (int which = 0; which < 2; ++which) {
        MeatControls c = base();
        (which == 0 ? c.meat : c.meat_blend) = 0.0f;
        PreparedMeatPath p = prepared(c);
        const std::vector<float> dry = test::pluck(4000, 55.0, 48000.0, 1.0);
        std::vector<float> wet = test::sine(4000, 330.0, 48000.0, 2.0);
        wet[7] = std::numeric_limits<float>::infinity();
        const std::vector<float> before = wet;
        ASSERT_FALSE(p.process_in_place(dry.data(), dry.size(), wet.data(), wet.size()).has_value());
        for (std::size_t i = 0; i < wet.size(); ++i) {
            // Even when switched off, the path still cleans the wet feed: the infinity at index 7
            // becomes 0, and the sine of amplitude 2 is held to 1.5.
            const float expected = std::isfinite(before[i]) ? std::clamp(before[i], -1.5f, 1.5f) : 0.0f;
            ASSERT_EQ(wet[i], expected) << which << " at " << i;
        }
    }
}

TEST(MeatPath, FullAmountRemovesWetLowBandAndAddsProcessedBand) {
    // With a silent dry feed only the wet low band moves: a = 0.5 takes 29 % of it away.
    MeatControls c = base();
    c.meat = c.meat_blend = 1.0f;
    c.meat_crossover = 1.0f;  // 165 Hz band
    PreparedMeatPath p = prepared(c);
    const std::vector<float> dry(48000, 0.0f);
    std::vector<float> wet = test::sine(48000, 20.0, 48000.0, 0.5);  // deep inside the band
    const std::vector<float> before = wet;
    ASSERT_FALSE(p.process_in_place(dry.data(), dry.size(), wet.data(), wet.size()).has_value());
    // The second half leaves the filters 0.5 s to settle and holds exactly ten cycles of 20 Hz, so
    // the phase does not affect the RMS.
    const double ratio = test::rms(wet.data() + 24000, 24000) / test::rms(before.data() + 24000, 24000);
    EXPECT_NEAR(ratio, 0.71, 0.01);

    // The dry feed alone contributes the driven band with weight 0.54.
    PreparedMeatPath q = prepared(c);
    const std::vector<float> low = test::sine(48000, 80.0, 48000.0, 0.5);
    std::vector<float> silent(48000, 0.0f);
    ASSERT_FALSE(q.process_in_place(low.data(), low.size(), silent.data(), silent.size()).has_value());
    const double level = test::rms(silent.data() + 24000, 24000);
    // Only a range is checked, since the exact level depends on the shaping. The lower bound shows
    // that the dry feed arrives; the upper one, 0.675, that its weight is applied.
    EXPECT_GT(level, 0.01);
    EXPECT_LT(level, 0.54 * 1.25);
}

TEST(MeatPath, NonFiniteDrySampleIsProcessedAsZero) {
    std::vector<float> dry_nan = test::pluck(3000, 73.0, 48000.0, 0.9), dry_zero = dry_nan;
    dry_nan[500] = std::numeric_limits<float>::quiet_NaN();
    dry_nan[900] = -std::numeric_limits<float>::infinity();
    dry_zero[500] = dry_zero[900] = 0.0f;
    std::vector<float> a = test::sine(3000, 200.0, 48000.0, 0.3), b = a;
    PreparedMeatPath p = prepared(base()), q = prepared(base());
    ASSERT_FALSE(p.process_in_place(dry_nan.data(), 3000, a.data(), 3000).has_value());
    ASSERT_FALSE(q.process_in_place(dry_zero.data(), 3000, b.data(), 3000).has_value());
    // Exact equality over the whole block shows that the bad samples are replaced before they
    // reach any filter memory. A NaN stored there would spoil the samples after index 500 too.
    EXPECT_EQ(a, b);
}

TEST(MeatPath, LengthMismatchIsRefusedUntouched) {
    PreparedMeatPath p = prepared(base());
    std::vector<float> dry(64, 0.5f), wet(63, 0.25f);
    const ProcessCheck e = p.process_in_place(dry.data(), 64, wet.data(), 63);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind, DspProcessErrorKind::LengthMismatch);
    // The dry length counts as the expected one and the wet length as the actual one.
    EXPECT_EQ(e->expected, 64u);
    EXPECT_EQ(e->actual, 63u);
    EXPECT_EQ(wet, std::vector<float>(63, 0.25f));
}

TEST(MeatPath, AlignmentDelaysTheDryFeed) {
    // A latent amp stage would be lined up by delaying the dry feed; with an alignment of d the
    // output equals the undelayed path fed d samples later.
    const std::size_t d = 37;
    PreparedMeatPath aligned = prepared(base(), {512, d, 48000});
    // Takes 37 more frames per block, because the shifted input is 549 samples long.
    PreparedMeatPath plain = prepared(base(), {512 + d, 0, 48000});
    const std::vector<float> x = test::pluck(512, 60.0, 48000.0, 1.0);
    std::vector<float> shifted(512 + d, 0.0f);
    std::copy(x.begin(), x.end(), shifted.begin() + d);
    std::vector<float> w1(512, 0.0f), w2(512 + d, 0.0f);
    ASSERT_FALSE(aligned.process_in_place(x.data(), 512, w1.data(), 512).has_value());
    ASSERT_FALSE(plain.process_in_place(shifted.data(), 512, w2.data(), 512).has_value());
    // Both outputs start with 37 samples made from silence, then x[0] takes effect at index 37.
    // The last 37 outputs of the plain path have no counterpart, because the aligned path still
    // holds those inputs in its delay.
    for (std::size_t i = 0; i < 512; ++i) ASSERT_EQ(w1[i], w2[i]) << i;
}

TEST(MeatPath, PrepareRejectsBadControlsAndGeometry) {
    PreparedMeatPath p;
    MeatControls c = base();
    c.meat_punch = 1.5f;
    const PrepareCheck e = p.prepare(c, geometry48);
    ASSERT_TRUE(e.has_value());
    // The error is a variant: bad controls give a DspControlError, a bad geometry a
    // DspPrepareError. std::get throws if the other type is held, so the wrong kind of error fails
    // the test too.
    EXPECT_EQ(std::get<DspControlError>(*e).field, "meat punch");
    const PrepareCheck g = p.prepare(base(), {16384, 0, 400000});
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(std::get<DspPrepareError>(*g).kind, DspPrepareErrorKind::UnsupportedSampleRate);
}

}  // namespace
}  // namespace skarnvel::dsp
