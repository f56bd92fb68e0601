/*
 * Drives the engine through init, reset and process, and checks which calls make sound, which give
 * silence and what the meters report. A rig owns the engine, its controls and its buffers; each
 * run refills the outputs with a marker value and clears the meters before one block is processed,
 * so a test sees what that block alone wrote. Engine state carries over from run to run, which the
 * tests of refusal, recovery and control changes rely on. A block makes sound only after a reset
 * with a supported rate and block size.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "dsp/denormals.h"
#include "dsp/skarnvel.h"
#include "framework/engine_controls.h"
#include "signals.h"

namespace skarnvel::dsp {
namespace {

// The map keeps the last value for each id while writes counts every call, so a block that reports
// nothing can be told from one that reports zeros.
struct Meters final : MeterSink {
    void write_meter(std::uint32_t id, float value) noexcept override {
        values[id] = value;
        ++writes;
    }
    std::map<std::uint32_t, float> values;
    int writes = 0;
};

// An engine with buffers for up to three channels.
struct Rig {
    // The default of 16385 frames is one more than the largest block size reset accepts. The
    // member initialiser fills controls before this body runs, so init gets the default record.
    explicit Rig(std::size_t frames = 16385) {
        engine.init(controls);
        for (int c = 0; c < 3; ++c) {
            in[c] = test::sine(frames, 220.0 * (c + 1), 48000.0, 0.5);
            out[c].assign(frames, 7.0f);
            in_ptr[c] = in[c].data();
            out_ptr[c] = out[c].data();
        }
    }
    void run(std::uint32_t in_channels, std::uint32_t out_channels, std::uint32_t frames) {
        // 7 marks samples the engine did not write: a silent block must overwrite it with zeros,
        // and an untouched channel must keep it.
        for (auto& o : out) std::fill(o.begin(), o.end(), 7.0f);
        meters = Meters{};
        engine.process({in_ptr, out_ptr, in_channels, out_channels, frames}, controls, &meters);
    }
    [[nodiscard]] bool silent(std::uint32_t channels, std::uint32_t frames) const {
        for (std::uint32_t c = 0; c < channels; ++c) {
            for (std::uint32_t i = 0; i < frames; ++i) {
                if (out[c][i] != 0.0f) return false;
            }
        }
        return true;
    }
    // A silent block still has to report: four writes, all zero. No writes at all fails here.
    [[nodiscard]] bool meters_zero() const {
        if (meters.writes != 4) return false;
        for (const auto& [id, v] : meters.values) {
            if (v != 0.0f) return false;
        }
        return true;
    }

    Skarnvel engine;
    BrakmoorControls controls = framework::default_engine_controls();
    std::vector<float> in[3], out[3];
    // These point into the vectors above, so a test may change samples in place but must not
    // resize the vectors.
    const float* in_ptr[3];
    float* out_ptr[3];
    Meters meters;
};

TEST(Engine, UnpreparedAndUnsupportedRatesAreSilentUntilAGoodReset) {
    Rig rig;
    rig.run(2, 2, 256);  // after init, before any reset
    EXPECT_TRUE(rig.silent(2, 256));
    EXPECT_TRUE(rig.meters_zero());

    // Each pair breaks one condition: a rate that is not supported, even half a hertz away from
    // 44100, or a block size outside 1 to 16384. NaN and a negative rate are refused in the same
    // way.
    const std::pair<double, std::uint32_t> bad[] = {{22050.0, 512},      {176400.0, 512}, {192000.0, 512},
                                                    {44100.5, 512},      {48000.0, 0},    {48000.0, 16385},
                                                    {std::nan(""), 512}, {-48000.0, 512}};
    for (auto [rate, max_frames] : bad) {
        rig.engine.reset(rate, max_frames, rig.controls);
        EXPECT_FALSE(rig.engine.prepared()) << rate << " / " << max_frames;
        rig.run(2, 2, 256);
        EXPECT_TRUE(rig.silent(2, 256)) << rate;
        EXPECT_TRUE(rig.meters_zero()) << rate;
    }
    for (std::uint32_t rate : supported_rates) {
        rig.engine.reset(rate, 16384, rig.controls);
        ASSERT_TRUE(rig.engine.prepared()) << rate;
        rig.run(2, 2, 16384);
        EXPECT_GT(test::rms(rig.out[0].data(), 16384), 0.01) << rate;
        EXPECT_EQ(rig.meters.writes, 4);
        EXPECT_FLOAT_EQ(rig.meters.values[0x1000000], 0.5f);
        EXPECT_GT(rig.meters.values[0x1000003], 0.0f);
    }
}

TEST(Engine, RefusedBlocksAreSilentAndTheNextValidBlockProcesses) {
    Rig rig;
    rig.engine.reset(44100.0, 512, rig.controls);
    rig.run(2, 2, 512);
    EXPECT_FALSE(rig.silent(2, 512));
    EXPECT_EQ(rig.meters.writes, 4);
    EXPECT_GT(rig.meters.values[0x1000002], 0.0f);

    // With a maximum of 512, the first is one frame too long; the others have unequal channel
    // counts or three channels. Every output must be zeroed, including one with no matching input.
    const std::array<std::uint32_t, 3> refused[] = {{2, 2, 513}, {1, 2, 256}, {2, 1, 256}, {3, 3, 256}};
    for (const auto& [ins, outs, frames] : refused) {
        rig.run(ins, outs, frames);
        EXPECT_TRUE(rig.silent(outs, frames)) << ins << "/" << outs << "/" << frames;
        EXPECT_TRUE(rig.meters_zero());
    }
    rig.run(2, 2, 512);
    EXPECT_FALSE(rig.silent(2, 512));
    // A refused block does not unprepare the engine, so no new reset is needed, unlike after a bad
    // parameter.
    EXPECT_TRUE(rig.engine.prepared());
}

TEST(Engine, ZeroFrameBlockWritesNothing) {
    Rig rig;
    rig.engine.reset(48000.0, 512, rig.controls);
    rig.run(2, 2, 0);
    EXPECT_EQ(rig.meters.writes, 0);
    EXPECT_EQ(rig.out[0][0], 7.0f);
}

TEST(Engine, MonoProcessesChannelZeroOnly) {
    Rig rig;
    rig.engine.reset(96000.0, 1024, rig.controls);
    rig.run(1, 1, 1024);
    EXPECT_FALSE(rig.silent(1, 1024));
    // The rig passes pointers for three channels, but the counts limit the engine to the first, so
    // the second keeps its marker.
    EXPECT_EQ(rig.out[1][0], 7.0f);
    EXPECT_GT(rig.meters.values[0x1000000], 0.0f);
    EXPECT_EQ(rig.meters.values[0x1000001], 0.0f);
    EXPECT_GT(rig.meters.values[0x1000002], 0.0f);
    EXPECT_EQ(rig.meters.values[0x1000003], 0.0f);
}

TEST(Engine, ControlsAreAppliedOnlyWhenTheyChange) {
    Rig rig;
    rig.engine.reset(48000.0, 256, rig.controls);
    // Read after reset, so the checks below count only updates made by process.
    const std::uint64_t start = rig.engine.control_updates();
    for (int i = 0; i < 5; ++i) rig.run(2, 2, 256);
    EXPECT_EQ(rig.engine.control_updates(), start);
    rig.controls.grinder.filth = 0.9f;
    rig.run(2, 2, 256);
    rig.run(2, 2, 256);
    EXPECT_EQ(rig.engine.control_updates(), start + 1);
    rig.controls.grinder.voice = 0;
    rig.run(2, 2, 256);
    rig.run(2, 2, 256);  // the same record
    EXPECT_EQ(rig.engine.control_updates(), start + 2);
}

TEST(Engine, OutOfRangeParameterSilencesUntilReset) {
    Rig rig;
    rig.engine.reset(48000.0, 256, rig.controls);
    // One bad value drops the prepared state. Putting a good value back is not enough, as the
    // second run shows; only reset restores sound.
    rig.controls.meat_path.meat_punch = std::numeric_limits<float>::quiet_NaN();
    rig.run(2, 2, 256);
    EXPECT_TRUE(rig.silent(2, 256));
    EXPECT_TRUE(rig.meters_zero());
    EXPECT_FALSE(rig.engine.prepared());
    rig.controls.meat_path.meat_punch = 0.5f;
    rig.run(2, 2, 256);
    EXPECT_TRUE(rig.silent(2, 256));
    rig.engine.reset(48000.0, 256, rig.controls);
    rig.run(2, 2, 256);
    EXPECT_FALSE(rig.silent(2, 256));
}

TEST(Engine, NanInputLeavesInputPeakAndOutputFinite) {
    Rig rig;
    rig.engine.reset(48000.0, 256, rig.controls);
    rig.in[0][3] = std::numeric_limits<float>::quiet_NaN();
    rig.in[1][0] = std::numeric_limits<float>::infinity();
    // Frame 3 holds the NaN, which the meter must skip, so it is left out of the expected peak.
    // The infinity in the other channel does count and is reported as it is.
    float expected = 0.0f;
    for (std::size_t i = 0; i < 256; ++i) {
        if (i != 3) expected = std::max(expected, std::fabs(rig.in[0][i]));
    }
    rig.run(2, 2, 256);
    EXPECT_EQ(rig.meters.values[0x1000000], expected);
    EXPECT_EQ(rig.meters.values[0x1000001], std::numeric_limits<float>::infinity());
    for (int c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < 256; ++i)
            ASSERT_TRUE(std::isfinite(rig.out[c][i]) && std::fabs(rig.out[c][i]) <= 1.5f);
    }
}

// The input meter is the block's largest magnitude wherever it sits: in any of the lanes the
// samples are compared in, in the tail after the last whole group of eight, or in a later piece
// of a long block; a NaN before it changes nothing.
TEST(Engine, InputPeakIsTheLargestMagnitudeWhereverItSits) {
    Rig rig;
    rig.engine.reset(48000.0, 1029, rig.controls);
    // 1029 frames are 128 groups of eight and a tail of five, frames 1024 to 1028. So 1020 lies in
    // the last whole group, 1027 and 1028 in the tail, and 511 and 512 on either side of a
    // power-of-two boundary.
    for (const std::size_t at : {0, 3, 4, 7, 8, 13, 511, 512, 1020, 1027, 1028}) {
        std::fill_n(rig.in[0].begin(), 1029, 0.01f);
        // The NaN sits just before the peak, or just after it when the peak is at frame 0. The
        // refill above removes the one from the previous pass.
        rig.in[0][at == 0 ? 1 : at - 1] = std::numeric_limits<float>::quiet_NaN();
        rig.in[0][at] = -0.75f;
        rig.run(1, 1, 1029);
        EXPECT_EQ(rig.meters.values[0x1000000], 0.75f) << at;
    }
}

TEST(Engine, InPlaceBuffersGiveTheSameResult) {
    Rig a, b;
    a.engine.reset(88200.0, 512, a.controls);
    b.engine.reset(88200.0, 512, b.controls);
    a.run(2, 2, 512);
    // Copies, because processing in place overwrites its input. Both engines start from the same
    // reset and controls, so the samples must match exactly.
    std::vector<float> l = b.in[0], r = b.in[1];
    float* io[2] = {l.data(), r.data()};
    b.engine.process({io, io, 2, 2, 512}, b.controls, nullptr);
    EXPECT_TRUE(std::equal(l.begin(), l.begin() + 512, a.out[0].begin()));
    EXPECT_TRUE(std::equal(r.begin(), r.begin() + 512, a.out[1].begin()));
}

TEST(Engine, NullChannelPointersAreRefused) {
    Rig rig;
    rig.engine.reset(48000.0, 256, rig.controls);
    const float* ins[2] = {rig.in[0].data(), nullptr};
    rig.engine.process({ins, rig.out_ptr, 2, 2, 256}, rig.controls, &rig.meters);
    // The valid first output is still zeroed although an input pointer is null; it held 7 from the
    // constructor.
    EXPECT_EQ(rig.out[0][0], 0.0f);
    rig.engine.process({nullptr, nullptr, 2, 2, 256}, rig.controls, nullptr);
}

TEST(Engine, DenormalModesAreRestoredAfterProcess) {
    Rig rig;
    rig.engine.reset(48000.0, 256, rig.controls);
    const unsigned before = ScopedFlushDenormals::current();
    rig.run(2, 2, 256);
    EXPECT_EQ(ScopedFlushDenormals::current(), before);
    {
        const ScopedFlushDenormals guard;
        // Masked with flags, because the value read may hold other mode bits too. The guard's
        // scope ends before the last check, which expects the earlier value back.
        EXPECT_EQ(ScopedFlushDenormals::current() & ScopedFlushDenormals::flags, ScopedFlushDenormals::flags);
    }
    EXPECT_EQ(ScopedFlushDenormals::current(), before);
}

}  // namespace
}  // namespace skarnvel::dsp
