// The host's view of cost: a plug-in scanner loads the library, reads the factory and creates
// an instance (hosts scan hundreds of plug-ins, so this must stay in the low milliseconds),
// and a DAW sends blocks with automation through process (bundle/*: the figures docs/speed.md
// compares with bench/engine).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench_signal.h"
#include "clap_host_harness.h"

namespace {

using namespace skarnvel::test;

// dlopen, entry init, factory, descriptor, create, init, destroy, deinit, dlclose.
void scan_and_instantiate(benchmark::State& state) {
    for (auto _ : state) {
        ClapLibrary library;
        if (!library.ok()) {
            state.SkipWithError(library.error().c_str());
            return;
        }
        TestHost host;
        ClapPluginHandle plugin(library, host);
        benchmark::DoNotOptimize(plugin.init());
    }
}
BENCHMARK(scan_and_instantiate)->Unit(benchmark::kMillisecond);

// Activation as a host does it on every transport start or sample-rate change.
void activate_deactivate(benchmark::State& state) {
    ClapLibrary library;
    TestHost host;
    ClapPluginHandle plugin(library, host);
    if (!plugin || !plugin.init()) {
        state.SkipWithError("no plug-in");
        return;
    }
    for (auto _ : state) {
        plugin.activate(48000.0, 1, 512);
        plugin.deactivate();
    }
}
BENCHMARK(activate_deactivate)->Unit(benchmark::kMicrosecond);

// One stereo block of the given size at 48 kHz with four parameter changes, per sample.
void process_block(benchmark::State& state) {
    const auto frames = static_cast<std::uint32_t>(state.range(0));
    ClapLibrary library;
    TestHost host;
    ClapPluginHandle plugin(library, host);
    if (!plugin || !plugin.start(48000.0, frames)) {
        state.SkipWithError("no plug-in");
        return;
    }
    AudioBuffers audio(2, 2, frames);
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (std::uint32_t i = 0; i < frames; ++i) audio.in(c)[i] = 0.3f * std::sin(0.03f * static_cast<float>(i));
    }
    InputEvents in;
    for (std::uint32_t k = 0; k < 4; ++k) in.add_param_value(k * frames / 4, 67, 0.2 + 0.1 * k);
    OutputEvents out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(plugin.process(&audio, &in, &out, frames));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * frames);
}
BENCHMARK(process_block)->Arg(64)->Arg(512)->Arg(4096);

// The host's view of the engine's cost, for comparison with bench/engine: the same audio (a
// re-struck three-partial tone, 110 Hz left and 146.8 Hz right, read in place from the host's
// buffers) through the built bundle in stereo 512-frame blocks at 48 kHz, with a parameter event
// at the start of every block. Steady: the event repeats the value Level already has (flat
// automation); Low and High: the pot alternates between two values every block, so its ramp
// never rests; Silence: settled silent input, at 48 kHz and at 44.1 kHz (the rate most sessions
// run at). The counter ns_per_sample_ch is CPU time per
// sample per channel, framework included (events, block splitting, meters, copies).
enum class Case { Steady, LowMoves, HighMoves, Silence };

constexpr double bench_rate = skarnvel::bench::signal_rate;
constexpr std::uint32_t bench_block = 512;
using skarnvel::bench::signal_frames;

void bundle(benchmark::State& state, Case c, double rate = bench_rate) {
    ClapLibrary library;
    TestHost host;
    ClapPluginHandle plugin(library, host);
    if (!plugin || !plugin.start(rate, bench_block)) {
        state.SkipWithError("no plug-in");
        return;
    }
    const std::vector<float> left = skarnvel::bench::struck_tone(110.0, 0.6f),
                             right = skarnvel::bench::struck_tone(146.8, 0.6f);
    const std::vector<float> silent(signal_frames, 0.0f);
    const bool quiet = c == Case::Silence;
    AudioBuffers audio(2, 2, bench_block);
    float* inputs[2] = {nullptr, nullptr};
    audio.input_.data32 = inputs;
    // Two event lists, used on alternate blocks.
    InputEvents even, odd;
    const clap_id moving = c == Case::HighMoves ? 69 : 68;
    if (c == Case::LowMoves || c == Case::HighMoves) {
        even.add_param_value(0, moving, 0.4);
        odd.add_param_value(0, moving, 0.9);
    } else {
        even.add_param_value(0, 74, plugin.value(74));
        odd.add_param_value(0, 74, plugin.value(74));
    }
    OutputEvents out;
    if (quiet) {
        // Loud input, then ten seconds of silence: the chains settle within five of the output
        // falling silent (tests/clap/silence_test.cpp holds that), and the flags cannot tell a
        // settled block from one run in full that happened to hold zeros.
        for (std::size_t f = 0; f + bench_block <= signal_frames; f += bench_block) {
            inputs[0] = const_cast<float*>(left.data() + f);
            inputs[1] = const_cast<float*>(right.data() + f);
            plugin.process(&audio, &even, &out, bench_block);
        }
        inputs[0] = inputs[1] = const_cast<float*>(silent.data());
        for (double t = 0.0; t < 10.0; t += bench_block / rate) plugin.process(&audio, &even, &out, bench_block);
    }
    std::size_t at = 0, index = 0, done = 0;
    for (auto _ : state) {
        if (at + bench_block > signal_frames) at = 0;
        inputs[0] = const_cast<float*>((quiet ? silent : left).data() + at);
        inputs[1] = const_cast<float*>((quiet ? silent : right).data() + at);
        benchmark::DoNotOptimize(plugin.process(&audio, (index++ & 1) != 0 ? &odd : &even, &out, bench_block));
        benchmark::ClobberMemory();
        at += bench_block;
        done += bench_block;
    }
    const double samples = static_cast<double>(done) * 2.0;
    state.counters["ns_per_sample_ch"] =
        benchmark::Counter(samples * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter(static_cast<double>(done) / rate, benchmark::Counter::kIsRate);
    if (quiet && audio.output_.constant_mask != 3) state.SkipWithError("the silence never fell silent");
}
BENCHMARK_CAPTURE(bundle, steady, Case::Steady);
BENCHMARK_CAPTURE(bundle, low_moves, Case::LowMoves);
BENCHMARK_CAPTURE(bundle, high_moves, Case::HighMoves);
BENCHMARK_CAPTURE(bundle, settled_silence, Case::Silence);
BENCHMARK_CAPTURE(bundle, settled_silence_44k, Case::Silence, 44100.0);

}  // namespace

BENCHMARK_MAIN();
