// State loads on one thread while the audio thread processes and a third thread writes
// parameters as automation would. Under ThreadSanitizer this shows that loads share nothing but
// atomic words with the other threads; in any build it shows that no value is ever torn (every
// value seen is one that somebody wrote) and that no load loses a value it was meant to set.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "framework/state_load.h"
#include "plugin/params.h"
#include "plugin/state.h"

namespace {

using namespace skarnvel;

// Each writer uses its own value per parameter, so any value read can be traced to a writer.
double load_a(const plugin::ParamInfo& info) { return info.kind == plugin::ParamKind::Continuous ? 0.25 : 1.0; }
double load_b(const plugin::ParamInfo& info) { return info.kind == plugin::ParamKind::Continuous ? 0.75 : 0.0; }
double automation(const plugin::ParamInfo& info) {
    return info.kind == plugin::ParamKind::Continuous ? 0.5 : (info.id == plugin::param_id::mode ? 2.0 : 1.0);
}

std::vector<std::uint8_t> blob_of(double (*value)(const plugin::ParamInfo&)) {
    std::vector<plugin::StateEntry> entries;
    for (const plugin::ParamInfo& info : plugin::param_infos()) entries.push_back({info.id, value(info)});
    return plugin::encode_state(entries);
}

bool known(const plugin::ParamInfo& info, double v) {
    return v == load_a(info) || v == load_b(info) || v == automation(info) || v == info.default_plain;
}

TEST(StateLoad, LoadsRaceProcessingAndAutomationWithoutTornOrLostValues) {
    framework::Instance instance;
    instance.activate(48000.0, 64);
    const std::vector<std::uint8_t> a = blob_of(load_a);
    const std::vector<std::uint8_t> b = blob_of(load_b);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0};

    std::thread audio([&] {
        std::array<float, 64> in_l{}, in_r{}, out_l{}, out_r{};
        const float* ins[2] = {in_l.data(), in_r.data()};
        float* outs[2] = {out_l.data(), out_r.data()};
        int block = 0;
        while (!done.load(std::memory_order_acquire)) {
            in_l.fill(block++ % 2 ? 0.3f : -0.3f);
            in_r = in_l;
            instance.process(ins, outs, 2, 2, 64);
        }
    });
    std::thread writer([&] {
        std::size_t i = 0;
        while (!done.load(std::memory_order_acquire)) {
            const plugin::ParamInfo& info = plugin::param_infos()[i++ % plugin::param_count];
            instance.params().set_plain(info.id, automation(info));
        }
    });
    std::thread reader([&] {
        while (!done.load(std::memory_order_acquire)) {
            const auto values = instance.params().collect();
            for (std::size_t k = 0; k < plugin::param_count; ++k) {
                if (!known(plugin::param_infos()[k], values.values[k])) torn.fetch_add(1);
            }
        }
    });

    int loads = 0;
    for (int i = 0; i < 400; ++i) {
        const framework::StateLoadResult result = framework::load_state(instance, i % 2 ? b : a);
        EXPECT_TRUE(result.ok);
        loads += result.ok ? 1 : 0;
    }
    done.store(true, std::memory_order_release);
    audio.join();
    writer.join();
    reader.join();

    EXPECT_EQ(loads, 400);
    EXPECT_EQ(torn.load(), 0);
    // With the other threads quiet, one more load sets every value it carries.
    ASSERT_TRUE(framework::load_state(instance, b).ok);
    for (const plugin::ParamInfo& info : plugin::param_infos())
        EXPECT_EQ(*instance.params().plain(info.id), load_b(info));
}

TEST(StateLoad, ConcurrentLoadsAllSucceedAndLeaveOnlyValuesTheyWrote) {
    // Hosts load state on their main thread only; should two loads still overlap, each reports
    // success, the older one stops writing once it sees the newer generation, and no value is
    // anything but one of theirs.
    framework::Instance instance;
    const std::vector<std::uint8_t> a = blob_of(load_a);
    const std::vector<std::uint8_t> b = blob_of(load_b);
    std::atomic<int> failures{0};
    auto loader = [&](const std::vector<std::uint8_t>& blob) {
        for (int i = 0; i < 200; ++i) {
            if (!framework::load_state(instance, blob).ok) failures.fetch_add(1);
        }
    };
    std::thread first(loader, std::cref(a));
    std::thread second(loader, std::cref(b));
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    for (const plugin::ParamInfo& info : plugin::param_infos()) {
        const double v = *instance.params().plain(info.id);
        EXPECT_TRUE(v == load_a(info) || v == load_b(info)) << info.name;
    }
}

}  // namespace
