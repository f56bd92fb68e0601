/*
 * Covers the small building blocks the larger stages rest on: the ramp that smooths control
 * changes, the recursive filters, the curves that turn knob positions into gains, and a fast tanh.
 * The ramp tests compare exact floats where the end value must be hit without drift, while the
 * filter and curve tests mostly allow for rounding. Ramps and filters hold state, so the number of
 * calls before a check is part of what is tested.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "dsp/curves.h"
#include "dsp/fast_tanh.h"
#include "dsp/primitives.h"

namespace skarnvel::dsp {
namespace {

TEST(SmoothingFrames, ThirtyMillisecondsAtLeastOneFrame) {
    // The length is 0.03 * rate, so 44100 gives 1323. A rate of 33 comes to 0.99 and gives 1, and
    // rate 0 also gives 1, so a ramp of this length always has a step to take.
    const std::pair<std::uint32_t, std::uint64_t> cases[] = {{44100, 1323}, {48000, 1440}, {88200, 2646}, {96000, 2880},
                                                             {8000, 240},   {33, 1},       {0, 1}};
    for (auto [rate, frames] : cases) EXPECT_EQ(smoothing_frames(rate), frames) << rate;
}

TEST(LinearRamp, ReachesTargetExactlyOnLastStepInEqualSteps) {
    LinearRamp r(0.0f);
    r.set_target(1.0f, smoothing_frames(48000));
    EXPECT_EQ(r.next(), 1.0f / 1440.0f);
    float previous = 1.0f / 1440.0f;
    // Covers steps 2 to 1439. The ramp must still be running afterwards, with only the final step
    // left.
    for (int i = 2; i < 1440; ++i) {
        const float v = r.next();
        EXPECT_NEAR(v - previous, 1.0f / 1440.0f, 1e-6f);
        previous = v;
    }
    EXPECT_TRUE(r.running());
    EXPECT_EQ(r.next(), 1.0f);  // sample 1440: exactly the target
    EXPECT_FALSE(r.running());
    EXPECT_EQ(r.next(), 1.0f);
}

TEST(LinearRamp, EqualTargetOrZeroLengthTakesEffectAtOnce) {
    LinearRamp r(0.25f);
    r.set_target(0.75f, 100);
    (void)r.next();
    // One step has moved the value from 0.25 to 0.255. Aiming at that very value must also clear
    // the old step of 0.005, or the ramp would keep drifting.
    r.set_target(r.current(), 100);  // equal to where it stands: ramp ends
    EXPECT_FALSE(r.running());
    EXPECT_EQ(r.step(), 0.0f);

    r.set_target(0.5f, 0);
    EXPECT_EQ(r.next(), 0.5f);
    EXPECT_FALSE(r.running());
}

TEST(LinearRamp, RetargetStartsFreshFullRampFromCurrentValue) {
    LinearRamp r(0.0f);
    r.set_target(1.0f, 10);
    for (int i = 0; i < 5; ++i) (void)r.next();
    const float from = r.current();
    r.set_target(0.0f, 10);
    EXPECT_EQ(r.remaining(), 10u);
    // After five of ten steps the value is about 0.5, so the new step is about -0.05. The five
    // steps left over from the old ramp are dropped, not reused.
    EXPECT_EQ(r.step(), (0.0f - from) / 10.0f);
    float last = 0.0f;
    for (int i = 0; i < 10; ++i) last = r.next();
    EXPECT_EQ(last, 0.0f);
}

TEST(LinearRamp, FillMatchesNextAndEndJumps) {
    LinearRamp a(0.0f), b(0.0f);
    a.set_target(2.0f, 37);
    b.set_target(2.0f, 37);
    float block[64];
    // The block outlasts the ramp: 37 moving samples, then 27 at the target. fill has to stop
    // moving at the same sample as repeated next calls.
    a.fill(block, 64);
    for (float v : block) EXPECT_EQ(v, b.next());
    a.set_target(-1.0f, 37);
    a.end();
    EXPECT_EQ(a.next(), -1.0f);
    EXPECT_FALSE(a.running());
}

TEST(OnePole, CoefficientAt1kHz) {
    EXPECT_NEAR(OnePoleLowpass::at(1000.0f, 48000.0f).k, 0.8773f, 5e-5f);
    // The exponent is -0.1309, which gives 0.8773. The line above checks that rounded value, this
    // one the formula.
    EXPECT_NEAR(OnePoleLowpass::at(1000.0f, 48000.0f).k, std::exp(-2.0 * std::numbers::pi * 1000.0 / 48000.0), 1e-6);
}

TEST(Filters, NonFiniteResultBecomesZeroAndDoesNotPoisonMemory) {
    Biquad bq = Biquad::lowpass(1000.0f, 48000.0f);
    OnePoleHighpass hp = OnePoleHighpass::at(20.0f, 48000.0f);
    for (int i = 0; i < 10; ++i) {
        (void)bq.process(0.5f);
        (void)hp.process(0.5f);
    }
    EXPECT_EQ(bq.process(std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_EQ(hp.process(std::numeric_limits<float>::infinity()), 0.0f);
    // The stored output is zeroed along with the returned one. These filters feed y1 back, so a
    // NaN left there would never die out.
    EXPECT_EQ(bq.y1, 0.0f);
    EXPECT_EQ(hp.y1, 0.0f);
    // The NaN input itself sits in x1 for two samples; once it has left, output is finite again.
    (void)bq.process(0.5f);
    (void)bq.process(0.5f);
    (void)hp.process(0.5f);
    EXPECT_TRUE(std::isfinite(bq.process(0.5f)));
    EXPECT_TRUE(std::isfinite(hp.process(0.5f)));
}

TEST(Biquad, LowpassUnityAtDcAndResetClears) {
    Biquad bq = Biquad::lowpass(450.0f, 48000.0f);
    float y = 0.0f;
    // A constant input run until the filter has settled, so the last output is its gain at DC.
    for (int i = 0; i < 20000; ++i) y = bq.process(1.0f);
    EXPECT_NEAR(y, 1.0f, 1e-4f);
    bq.reset();
    EXPECT_EQ(bq.x1 + bq.x2 + bq.y1 + bq.y2, 0.0f);
}

TEST(Curves, MorphEndpointsAndGains) {
    const float a = 3.0f, b = -7.0f, c = 11.0f;
    EXPECT_EQ(morph3(0.0f, a, b, c), a);
    EXPECT_EQ(morph3(0.5f, a, b, c), b);
    EXPECT_EQ(morph3(1.0f, a, b, c), c);
    // The morph is two straight segments that meet at b: 0.25 lies halfway from a to b, (3 - 7) /
    // 2 = -2, and 0.75 halfway from b to c, (-7 + 11) / 2 = 2.
    EXPECT_FLOAT_EQ(morph3(0.25f, a, b, c), 0.5f * (a + b));
    EXPECT_FLOAT_EQ(morph3(0.75f, a, b, c), 0.5f * (b + c));
    EXPECT_EQ(input_gain(0.5f), 1.0f);
    EXPECT_NEAR(20.0 * static_cast<double>(std::log10(input_gain(0.0f))), -18.0, 1e-4);
    EXPECT_NEAR(20.0 * static_cast<double>(std::log10(input_gain(1.0f))), 18.0, 1e-4);
    // The midpoint of -12 and +6 dB is -3 dB, a factor of 0.708, so the curve is even in decibels
    // at this point.
    EXPECT_NEAR(level_gain(0.5f), 0.708f, 5e-4f);
    EXPECT_NEAR(20.0 * static_cast<double>(std::log10(level_gain(0.0f))), -12.0, 1e-4);
    EXPECT_NEAR(20.0 * static_cast<double>(std::log10(level_gain(1.0f))), 6.0, 1e-4);
    EXPECT_NEAR(meat_drive_gain(0.0f), 32.0f, 1e-4f);
    EXPECT_NEAR(meat_drive_gain(1.0f), 176.0f, 1e-3f);
}

// The vectorizable tanh must stay within a few ulp of the library's over the whole range.
TEST(FastTanh, AgreesWithStdTanhWithinAFewUlp) {
    // Neighbouring floats of one sign have neighbouring bit patterns, so the difference of the
    // patterns counts the floats between them. The patterns are widened to 64 bits first, because
    // the difference between a positive and a negative one can overflow 32 bits.
    auto ulps = [](float a, float b) {
        const auto ia = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(a));
        const auto ib = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(b));
        return ia > ib ? ia - ib : ib - ia;
    };
    std::int64_t worst = 0;
    int same = 0, total = 0;
    for (float x = -25.0f; x <= 25.0f; x += 0.000731f) {
        const std::int64_t d = ulps(tanh_fast(x), std::tanh(x));
        worst = std::max(worst, d);
        same += d == 0;
        ++total;
    }
    // Same float steps as the library: identical for nearly every argument, and for every one
    // where the library is the one whose steps it follows.
    EXPECT_GT(same, total * 98 / 100);
#ifdef __GLIBC__
    EXPECT_EQ(same, total);
#endif
    // The even steps above hardly touch tiny arguments, so this sweep grows by a factor from 1e-30
    // up to 1 and tries both signs.
    for (float x = 1e-30f; x < 1.0f; x *= 1.37f) {
        worst = std::max(worst, ulps(tanh_fast(x), std::tanh(x)));
        worst = std::max(worst, ulps(tanh_fast(-x), std::tanh(-x)));
    }
    EXPECT_LE(worst, 3);
    // Far outside the sweep the result has to be exactly one, with no overflow on the way.
    EXPECT_EQ(tanh_fast(1e6f), 1.0f);
    EXPECT_EQ(tanh_fast(-1e6f), -1.0f);
    // -0.0 compares equal to 0.0, so only the sign bit can show that the sign of zero survives.
    EXPECT_TRUE(std::signbit(tanh_fast(-0.0f)));
}

}  // namespace
}  // namespace skarnvel::dsp
