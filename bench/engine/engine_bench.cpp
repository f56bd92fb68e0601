// Cost of the whole engine at 48 kHz stereo: nanoseconds per sample per channel and the
// real-time factor (seconds of stereo audio processed per second of one core), for steady
// controls, for a control that changes every block (its ramps never rest), and for silence
// after loud input (recursive filters decaying towards denormals). The sample-by-sample oracle
// (reference.h) runs the same cases for comparison.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_signal.h"
#include "dsp/brakmoor_core.h"
#include "dsp/denormals.h"
#include "dsp/reference.h"
#include "dsp/skarnvel.h"
#include "framework/engine_controls.h"

namespace {

using namespace skarnvel::dsp;

constexpr double rate = skarnvel::bench::signal_rate;
using skarnvel::bench::signal_frames;

// The first four cases play the loud tone and differ only in what vary changes. SilenceAfterLoud
// keeps the controls still and picks the input instead, which engine does itself.
enum class Case { Steady, DistortionMoves, LowMoves, HighMoves, SilenceAfterLoud };

// Picks one of two values by the parity of the block index, so neighbouring blocks never agree:
// with DistortionMoves, blocks 0, 1, 2 get filth 0.3, 0.7, 0.3. Cases without a branch here leave
// the controls as they were.
void vary(BrakmoorControls& c, Case which, std::size_t block_index) {
    const bool odd = (block_index & 1) != 0;
    if (which == Case::DistortionMoves) c.grinder.filth = odd ? 0.7f : 0.3f;
    if (which == Case::LowMoves) c.grinder.grinder_low = odd ? 0.9f : 0.4f;
    if (which == Case::HighMoves) c.grinder.grinder_high = odd ? 0.9f : 0.4f;
}

// Takes stereo frames, hence the factor of two. kIsRate divides by the elapsed CPU time and
// kInvert flips the result, which turns samples * 1e-9 into nanoseconds per sample. For example,
// 48000 frames in 1 ms of CPU time are 96000 samples: 0.000096 / 0.001 = 0.096, inverted about
// 10.4 ns, with realtime_x at 1000.
void report(benchmark::State& state, std::size_t frames_done) {
    const double samples = static_cast<double>(frames_done) * 2.0;
    state.counters["ns_per_sample_ch"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(frames_done) / rate, benchmark::Counter::kIsRate);
}

// Gives the engine a sink to write its meters to, so that the cost of the virtual call stays in
// the figure; just the latest value is kept.
struct NoMeters final : MeterSink {
    void write_meter(std::uint32_t, float v) noexcept override { last = v; }
    float last = 0.0f;
};

void engine(benchmark::State& state, Case c) {
    const auto block = static_cast<std::uint32_t>(state.range(0));
    BrakmoorControls controls = skarnvel::framework::default_engine_controls();
    Skarnvel e;
    e.init(controls);
    e.reset(rate, block, controls);
    const std::vector<float> loud_l = skarnvel::bench::struck_tone(110.0, 0.6f),
                             loud_r = skarnvel::bench::struck_tone(146.8, 0.6f);
    const std::vector<float> silent(signal_frames, 0.0f);
    std::vector<float> out_l(block), out_r(block);
    float* outs[2] = {out_l.data(), out_r.data()};
    NoMeters meters;
    std::size_t at = 0, index = 0, done = 0;
    if (c == Case::SilenceAfterLoud) {
        // Runs outside the timed loop, so the loud pass leaves its state in the engine without
        // adding to the figures. Only whole blocks are sent: at 512 frames that is 93 blocks, or
        // 47616 frames.
        for (std::size_t f = 0; f + block <= signal_frames; f += block) {
            const float* ins[2] = {loud_l.data() + f, loud_r.data() + f};
            e.process({ins, outs, 2, 2, block}, controls, &meters);
        }
    }
    const bool quiet = c == Case::SilenceAfterLoud;
    for (auto _ : state) {
        // Wraps before reading, so a block never runs past the end of the tone. At 4096 frames the
        // position returns to 0 after 11 blocks (45056 frames), and the remainder of the second is
        // not played.
        if (at + block > signal_frames) at = 0;
        const float* ins[2] = {(quiet ? silent : loud_l).data() + at, (quiet ? silent : loud_r).data() + at};
        vary(controls, c, index++);
        e.process({ins, outs, 2, 2, block}, controls, &meters);
        benchmark::DoNotOptimize(out_l.data());
        at += block;
        done += block;
    }
    report(state, done);
}

// The oracle: two reference cores, driven like the engine drives its cores.
void oracle(benchmark::State& state, Case c) {
    const auto block = static_cast<std::uint32_t>(state.range(0));
    BrakmoorControls controls = skarnvel::framework::default_engine_controls();
    auto l = std::make_unique<reference::PreparedBrakmoorCore>();
    auto r = std::make_unique<reference::PreparedBrakmoorCore>();
    const HostGeometry g{max_block_frames, 0, static_cast<std::uint32_t>(rate)};
    // A prepare result that converts to true means failure, and the right core is not prepared if
    // the left one fails.
    if (l->prepare_with_blend_source(g, controls) || r->prepare_with_blend_source(g, controls)) {
        state.SkipWithError("prepare failed");
        return;
    }
    const std::vector<float> loud_l = skarnvel::bench::struck_tone(110.0, 0.6f),
                             loud_r = skarnvel::bench::struck_tone(146.8, 0.6f);
    std::vector<float> wl(block), wr(block);
    // Both cores were prepared with these values, so in the steady case set_controls is never
    // called.
    BrakmoorControls last = controls;
    std::size_t at = 0, index = 0, done = 0;
    for (auto _ : state) {
        // Built and destroyed on every pass, so its own cost is part of the measured time.
        const ScopedFlushDenormals ftz;
        if (at + block > signal_frames) at = 0;
        vary(controls, c, index++);
        if (!(controls == last)) {
            (void)l->set_controls(controls);
            (void)r->set_controls(controls);
            last = controls;
        }
        // The cores overwrite their buffer, so each block needs a fresh copy of the tone;
        // otherwise the next pass would process its own output. The copying is timed too.
        std::copy_n(loud_l.data() + at, block, wl.data());
        std::copy_n(loud_r.data() + at, block, wr.data());
        (void)l->process_in_place(wl.data(), block);
        (void)r->process_in_place(wr.data(), block);
        benchmark::DoNotOptimize(wl.data());
        at += block;
        done += block;
    }
    report(state, done);
}

// The chain's two big stages on their own (one channel, steady default settings), to see where
// the time of a block goes.
enum class Stage { Grinder, MeatPath };

void stage(benchmark::State& state, Stage which) {
    const auto block = static_cast<std::size_t>(state.range(0));
    const BrakmoorControls controls = skarnvel::framework::default_engine_controls();
    const auto sr = static_cast<std::uint32_t>(rate);
    PreparedGrinder grinder;
    PreparedMeatPath meat;
    if (grinder.prepare(controls.grinder, sr) || meat.prepare(controls.meat_path, {block, 0, sr})) {
        state.SkipWithError("prepare failed");
        return;
    }
    const std::vector<float> loud = skarnvel::bench::struck_tone(110.0, 0.6f);
    std::vector<float> work(block);
    std::size_t at = 0, done = 0;
    for (auto _ : state) {
        const ScopedFlushDenormals ftz;
        if (at + block > signal_frames) at = 0;
        std::copy_n(loud.data() + at, block, work.data());
        // The grinder works on the copy alone, while the meat path also reads the untouched tone
        // at the same position.
        if (which == Stage::Grinder) {
            grinder.process_in_place(work.data(), block);
        } else {
            (void)meat.process_in_place(loud.data() + at, block, work.data(), block);
        }
        benchmark::DoNotOptimize(work.data());
        at += block;
        done += block;
    }
    // One channel: counted as half a stereo frame so that the counters compare with the engine's.
    report(state, done / 2);
}

// Supplies the range(0) that engine reads as its block size. The size also sets how often moving
// controls change: every 1.3 ms at 64 frames, every 85 ms at 4096.
void blocks(benchmark::internal::Benchmark* b) { b->Arg(64)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond); }

BENCHMARK_CAPTURE(engine, steady, Case::Steady)->Apply(blocks);
BENCHMARK_CAPTURE(engine, distortion_moves, Case::DistortionMoves)->Apply(blocks);
BENCHMARK_CAPTURE(engine, low_moves, Case::LowMoves)->Apply(blocks);
BENCHMARK_CAPTURE(engine, high_moves, Case::HighMoves)->Apply(blocks);
BENCHMARK_CAPTURE(engine, silence_after_loud, Case::SilenceAfterLoud)->Apply(blocks);
BENCHMARK_CAPTURE(stage, grinder, Stage::Grinder)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(stage, meat_path, Stage::MeatPath)->Arg(512)->Unit(benchmark::kMicrosecond);
// The oracle always plays the loud tone, so it is registered with cases that differ only in their
// controls.
BENCHMARK_CAPTURE(oracle, steady, Case::Steady)->Arg(512)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(oracle, distortion_moves, Case::DistortionMoves)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
