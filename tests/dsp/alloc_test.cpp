// The engine allocates in init only: reset, set_controls and process must not touch the heap.
// Every allocation in this process is counted while a window is open.
#include <gtest/gtest.h>

#include <vector>

#include "counting_alloc.h"
#include "dsp/skarnvel.h"
#include "framework/engine_controls.h"
#include "signals.h"

namespace skarnvel::dsp {
namespace {

// Adding each value to a sum gives the meter write a visible effect without touching the heap, so
// the sink adds nothing to the counts.
struct NullMeters final : MeterSink {
    void write_meter(std::uint32_t, float v) noexcept override { sum += v; }
    float sum = 0.0f;
};

using skarnvel::test::CountingWindow;

TEST(Allocation, OnlyInitAllocates) {
    Skarnvel engine;
    BrakmoorControls controls = framework::default_engine_controls();
    {
        // The first window shows that counting works: init must register at least one allocation,
        // or the zeros expected at the end would prove nothing.
        ASSERT_TRUE(skarnvel::test::counting_allocator_ready());
        CountingWindow window;
        engine.init(controls);
        EXPECT_GT(window.close().allocations, 0) << "the counting allocator is not in place";
    }
    std::vector<float> l = test::pluck(16385, 110.0, 48000.0, 0.8);
    std::vector<float> r = test::sine(16385, 220.0, 48000.0, 0.5);
    std::vector<float> ol(16385), orr(16385);  // room for the refused max + 1 block
    const float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    NullMeters meters;

    // Opened after the buffers exist, so their own allocations stay out of the counts.
    CountingWindow window;
    // 192000 is refused by reset, so the calls at that rate cover the unprepared path as well.
    const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
    for (double rate : rates) {
        for (std::uint32_t max : {64u, 512u, 16384u}) {
            engine.reset(rate, max, controls);
            for (std::uint32_t k = 0; k < 6; ++k) {
                // The record changes on every pass, so applying new controls is measured too:
                // filth runs from 0 to 0.5, voice cycles 0, 1, 2, and bypass is on only at k = 4.
                controls.grinder.filth = static_cast<float>(0.1 * k);
                controls.grinder.voice = static_cast<std::uint8_t>(k % 3);
                controls.grinder.bypass = k == 4;
                controls.grinder.grinder_low = static_cast<float>(0.2 + 0.1 * k);
                engine.process({ins, outs, 2, 2, max}, controls, &meters);
                engine.process({ins, outs, 1, 1, max / 2}, controls, nullptr);
                engine.process({ins, outs, 2, 1, max}, controls, &meters);      // refused
                engine.process({ins, outs, 2, 2, max + 1}, controls, &meters);  // refused
                engine.process({ins, outs, 2, 2, 0}, controls, &meters);
            }
        }
    }
    // Closed before the assertions, so nothing the test framework allocates is counted.
    const skarnvel::test::AllocationCounts seen = window.close();
    EXPECT_EQ(seen.allocations, 0);
    EXPECT_EQ(seen.releases, 0);
}

}  // namespace
}  // namespace skarnvel::dsp
