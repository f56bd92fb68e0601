// The cost of one block's parameter changes, as a host pays it through the built bundles: a
// stereo 256-frame block at 48 kHz carrying a flood of changes of all seventeen parameters (64,
// 4,096 or 100,000 of them; tests/clap/param_flood.h), in time order, reversed or shuffled.
// CLAP gets them as one event list; VST3 as seventeen queues, each holding its parameter's
// changes in the flood's order. `none` is the same block without changes, the floor to
// subtract. The counter ns_per_change is the whole block's CPU time divided by the changes.
//
// SKARNVEL_BENCH_CLAP and SKARNVEL_BENCH_VST3 name other builds of the libraries (the VST3 one
// the .so inside the bundle), so two builds can be measured side by side.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "clap_host_harness.h"
#include "param_flood.h"
#include "vst3_host_harness.h"

namespace {

using skarnvel::test::FloodOrder;

constexpr std::uint32_t frames = 256;
constexpr double rate = 48000.0;

std::string library(const char* variable, const char* built) {
    const char* path = std::getenv(variable);
    return path != nullptr && *path != '\0' ? path : built;
}

// Every case carries the counter (0 for the block without changes), as the CSV output needs.
void set_counters(benchmark::State& state, std::size_t count) {
    state.counters["ns_per_change"] =
        count == 0 ? benchmark::Counter(0.0)
                   : benchmark::Counter(static_cast<double>(count) * 1e-9,
                                        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void clap_flood(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto order = static_cast<FloodOrder>(state.range(1));
    skarnvel::test::ClapLibrary lib(library("SKARNVEL_BENCH_CLAP", SKARNVEL_CLAP_LIBRARY));
    skarnvel::test::TestHost host;
    skarnvel::test::ClapPluginHandle plugin(lib, host);
    if (!lib.ok() || !plugin || !plugin.start(rate, frames)) {
        state.SkipWithError("no CLAP plug-in");
        return;
    }
    skarnvel::test::AudioBuffers audio(2, 2, frames);
    for (std::uint32_t c = 0; c < 2; ++c) {
        for (std::uint32_t i = 0; i < frames; ++i) audio.in(c)[i] = 0.3f * std::sin(0.03f * static_cast<float>(i));
    }
    skarnvel::test::InputEvents in;
    for (const auto& c : skarnvel::test::param_flood(count, frames, order)) in.add_param_value(c.time, c.id, c.plain);
    skarnvel::test::OutputEvents out;
    for (auto _ : state) {
        benchmark::DoNotOptimize(plugin.process(&audio, &in, &out, frames));
        benchmark::ClobberMemory();
    }
    set_counters(state, count);
}

void vst3_flood(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto order = static_cast<FloodOrder>(state.range(1));
    try {
        vst3host::Module module(library("SKARNVEL_BENCH_VST3", SKARNVEL_VST3_LIBRARY));
        vst3host::Plugin plugin(module);
        if (!plugin.activate(rate, frames)) {
            state.SkipWithError("VST3 activation failed");
            return;
        }
        for (auto& channel : plugin.in) {
            for (std::size_t i = 0; i < channel.size(); ++i)
                channel[i] = 0.3f * std::sin(0.03f * static_cast<float>(i));
        }
        auto changes = std::make_unique<vst3host::LargeParameterChanges>();
        const auto flood = skarnvel::test::param_flood(count, frames, order);
        for (std::uint32_t id = skarnvel::test::flood_first_id;
             id < skarnvel::test::flood_first_id + skarnvel::test::flood_param_count; ++id) {
            for (const auto& c : flood) {
                if (c.id == id) changes->add(id, static_cast<vst3host::sb::int32>(c.time), c.normalized);
            }
        }
        for (auto _ : state) {
            benchmark::DoNotOptimize(plugin.process(static_cast<vst3host::sb::int32>(frames), changes.get()));
            benchmark::ClobberMemory();
        }
        set_counters(state, count);
        plugin.deactivate();
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
    }
}

void flood_cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"changes", "order"});
    b->Args({0, 0});
    for (const long count : {64L, 4096L, 100000L}) {
        for (const long order : {0L, 1L, 2L}) b->Args({count, order});
    }
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(clap_flood)->Apply(flood_cases);
BENCHMARK(vst3_flood)->Apply(flood_cases);

}  // namespace

BENCHMARK_MAIN();
