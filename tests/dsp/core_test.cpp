/*
 * Drives the prepared core directly, one channel and one buffer at a time, without the engine
 * around it. A core is prepared for a maximum block and a rate, takes new controls through
 * set_controls, and then processes in place while its ramps move toward the new targets. Several
 * tests run two cores side by side and compare outputs exactly, so any difference in filter memory
 * or ramp position shows up as unequal samples. The rest check limits: block size, non-finite
 * input, output range and rejected controls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "dsp/brakmoor_core.h"
#include "dsp/curves.h"
#include "signals.h"

namespace skarnvel::dsp {
namespace {

// The fields hold mostly distinct mid-range values. The input of 0.5 matters most: it gives a gain
// of exactly 1, where the ramp test starts.
BrakmoorControls base() {
    BrakmoorControls c;
    c.input = 0.5f;
    c.meat_path.meat = 0.12f;
    c.meat_path.meat_crossover = 0.34f;
    c.meat_path.meat_drive = 0.42f;
    c.meat_path.meat_crush = 0.25f;
    c.meat_path.meat_punch = 0.66f;
    c.meat_path.meat_tight = 0.7f;
    c.meat_path.meat_blend = 0.5f;
    c.grinder.filth = 0.36f;
    c.grinder.grinder_low = 0.8f;
    c.grinder.grinder_high = 0.96f;
    c.grinder.body = 0.38f;
    c.grinder.bite = 0.76f;
    c.grinder.voltage = 0.65f;
    c.grinder.saw_blend = 0.8f;
    c.grinder.grinder_level = 0.5f;
    c.grinder.voice = 2;
    return c;
}

// Prepares in the constructor for blocks of up to 512 at 48000 Hz. A failure is reported with
// EXPECT because a fatal assertion cannot be used in a constructor.
struct Core {
    explicit Core(const BrakmoorControls& c = base(), HostGeometry g = {512, 0, 48000}) {
        EXPECT_FALSE(core.prepare_with_blend_source(g, c).has_value());
    }
    PreparedBrakmoorCore core;
};

// The ramp lasts 1440 samples, 30 ms at 48000 Hz. From a gain of 1 to about 7.94 (+18 dB), each
// step adds roughly 0.0048.
TEST(Core, InputGainRampsInEqualLinearStepsToPlus18dB) {
    Core k;
    EXPECT_EQ(k.core.input_gain_ramp().current(), 1.0f);
    BrakmoorControls c = base();
    c.input = 1.0f;
    ASSERT_FALSE(k.core.set_controls(c).has_value());
    const float target = input_gain(1.0f);
    EXPECT_NEAR(20.0 * static_cast<double>(std::log10(target)), 18.0, 1e-4);
    EXPECT_EQ(k.core.input_gain_ramp().step(), (target - 1.0f) / 1440.0f);
    // Silence is enough, since the ramp advances by samples processed and not by signal.
    std::vector<float> block(512, 0.0f);
    for (int i = 0; i < 2; ++i) ASSERT_FALSE(k.core.process_in_place(block.data(), 512).has_value());
    EXPECT_EQ(k.core.input_gain_ramp().remaining(), 1440u - 1024u);
    // Brings the total to 1024 + 415 = 1439, one step short of the target.
    ASSERT_FALSE(k.core.process_in_place(block.data(), 415).has_value());
    EXPECT_NE(k.core.input_gain_ramp().current(), target);
    ASSERT_FALSE(k.core.process_in_place(block.data(), 1).has_value());  // the 1440th sample
    // Exact equality requires the last step to land on the target itself, with no rounding left
    // over from 1440 additions.
    EXPECT_EQ(k.core.input_gain_ramp().current(), target);
    EXPECT_FALSE(k.core.input_gain_ramp().running());
}

TEST(Core, OversizedBlockIsRefusedUntouchedAndAdvancesNothing) {
    Core a, b;
    // One frame more than the core was prepared for.
    std::vector<float> big = test::sine(513, 100.0, 48000.0, 0.5);
    const std::vector<float> before = big;
    const ProcessCheck e = a.core.process_in_place(big.data(), 513);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->kind, DspProcessErrorKind::BlockTooLong);
    EXPECT_EQ(big, before);
    // The refused block left no trace: both cores now produce the same output.
    std::vector<float> x = test::pluck(512, 110.0, 48000.0, 0.7), y = x;
    // Core b never saw the refused block, so equal output means a's ramps and memories did not
    // move.
    ASSERT_FALSE(a.core.process_in_place(x.data(), 512).has_value());
    ASSERT_FALSE(b.core.process_in_place(y.data(), 512).has_value());
    EXPECT_EQ(x, y);
}

TEST(Core, NonFiniteInputIsProcessedAsZeroOnBothPaths) {
    BrakmoorControls c = base();
    // With both at 1, bad samples that got past the check on only one path would still reach the
    // output and be noticed.
    c.meat_path.meat = c.meat_path.meat_blend = 1.0f;  // make the parallel path's dry feed audible
    Core a(c), b(c);
    std::vector<float> x = test::pluck(512, 82.0, 48000.0, 0.8), y = x;
    x[10] = std::numeric_limits<float>::quiet_NaN();
    x[11] = std::numeric_limits<float>::infinity();
    y[10] = y[11] = 0.0f;
    ASSERT_FALSE(a.core.process_in_place(x.data(), 512).has_value());
    ASSERT_FALSE(b.core.process_in_place(y.data(), 512).has_value());
    // This also rules out NaN in the output, because NaN never equals itself and the comparison
    // would fail.
    EXPECT_EQ(x, y);
}

TEST(Core, ExtremeInputGivesBoundedFiniteOutputAndRecovers) {
    Core k;
    std::vector<float> x(512);
    // Mixes non-finite values, finite ones near the top of the float range that a gain could
    // overflow, and subnormals. The eight repeat 64 times across the block.
    const float specials[] = {std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              3e38f,
                              -3e38f,
                              1e-40f,
                              -1e-42f,
                              0.0f};
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = specials[i % 8];
    ASSERT_FALSE(k.core.process_in_place(x.data(), 512).has_value());
    for (float v : x) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.5f);
    // An ordinary block afterwards shows that nothing non-finite stayed in the filter memories.
    // Level is taken from the second half, leaving 256 samples to settle.
    std::vector<float> y = test::sine(512, 200.0, 48000.0, 0.5);
    ASSERT_FALSE(k.core.process_in_place(y.data(), 512).has_value());
    for (float v : y) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.5f);
    EXPECT_GT(test::rms(y.data() + 256, 256), 0.01);
}

// Core a has played a note and b has not. After the same controls and a reset they must match
// exactly, so nothing of a's past may survive.
TEST(Core, ResetClearsMemoriesAndEndsRamps) {
    Core a, b;
    std::vector<float> x = test::pluck(512, 110.0, 48000.0, 0.9);
    ASSERT_FALSE(a.core.process_in_place(x.data(), 512).has_value());
    BrakmoorControls c = base();
    c.input = 0.9f;
    c.grinder.filth = 0.9f;
    ASSERT_FALSE(a.core.set_controls(c).has_value());
    ASSERT_FALSE(b.core.set_controls(c).has_value());
    a.core.reset();
    b.core.reset();
    std::vector<float> p = test::pluck(512, 110.0, 48000.0, 0.9), q = p;
    ASSERT_FALSE(a.core.process_in_place(p.data(), 512).has_value());
    ASSERT_FALSE(b.core.process_in_place(q.data(), 512).has_value());
    EXPECT_EQ(p, q);
    // Needed as a separate check: if reset left the ramps running, both cores would ramp alike and
    // the outputs would still match. Only 512 of 1440 samples have passed, so the ramp cannot have
    // ended by itself.
    EXPECT_FALSE(a.core.input_gain_ramp().running());
}

TEST(Core, RejectedControlsLeaveEveryRampAsItWas) {
    Core k;
    BrakmoorControls c = base();
    c.meat_path.meat_blend = -0.5f;  // last field: grinder and input fields before it are valid
    c.grinder.filth = 0.9f;
    // Valid and different from the current setting, so applying fields one by one before checking
    // them all would start this ramp.
    c.input = 1.0f;
    EXPECT_EQ(k.core.set_controls(c), (DspControlError{DspControlErrorKind::OutOfRange, "meat blend"}));
    EXPECT_FALSE(k.core.input_gain_ramp().running());
    EXPECT_FALSE(k.core.grinder().ramp(GrinderRamp::Filth).running());
}

}  // namespace
}  // namespace skarnvel::dsp
