// The host's view of cost: a plug-in scanner loads the library, reads the factory and creates
// an instance (hosts scan hundreds of plug-ins, so this must stay in the low milliseconds),
// and a DAW sends blocks with automation through process.
#include <benchmark/benchmark.h>

#include <cmath>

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

}  // namespace

BENCHMARK_MAIN();
