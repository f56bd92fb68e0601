// The loaded VST3 bundle's audio thread under the guard: IAudioProcessor::process (and
// setProcessing) make no system call, take no lock and allocate nothing, at every rate in mono
// and stereo, through parameter storms, silence and bypass, while the main thread reads value
// texts, edits parameters as the editor does, and saves and loads the component's state.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "audio_guard.h"
#include "../clap/param_flood.h"
#include "vst3_host_harness.h"

namespace {

using namespace vst3host;
using namespace skarnvel::test::realtime;

constexpr sb::int32 frames = 512;

void main_round(Plugin& plugin, int round) {
    sv::String128 text{};
    for (sv::ParamID id = 66; id <= 82; ++id) {
        const double v = plugin.controller->getParamNormalized(id);
        EXPECT_EQ(plugin.controller->getParamStringByValue(id, v, text), sb::kResultOk);
        // The editor's own edits reach the same cells the audio thread reads.
        plugin.controller->setParamNormalized(id, std::fmod(0.37 * (id + round), 1.0));
    }
    MemoryStream state;
    EXPECT_EQ(plugin.component->getState(&state), sb::kResultOk);
    state.position = 0;
    EXPECT_EQ(plugin.component->setState(&state), sb::kResultOk);
    state.position = 0;
    EXPECT_EQ(plugin.controller->setComponentState(&state), sb::kResultOk);
}

TEST(GuardedVst3, EveryRateMonoAndStereoWithStormsSilenceAndBypass) {
    ASSERT_TRUE(AudioThread::get().guarded()) << AudioThread::get().error();
    (void)take_violations();
    Module module;
    const double odd[] = {0.0, 1.0, 0.5, std::nan(""), -3.0, 7.0, 1e-300};
    for (const double rate : {44100.0, 48000.0, 88200.0, 96000.0, 32000.0}) {
        for (const auto arrangement : {sv::SpeakerArr::kStereo, sv::SpeakerArr::kMono}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, arrangement " << arrangement);
            Plugin plugin(module);
            ASSERT_EQ(plugin.arrange(arrangement), sb::kResultTrue);
            ASSERT_TRUE(plugin.activate(rate, frames));
            std::atomic<bool> main_done{false};
            std::atomic<bool> audio_done{false};
            std::atomic<long> bad{0};
            std::atomic<long> loud{0};
            AudioThread::get().start([&] {
                ParameterChanges changes;
                {
                    const Armed armed;
                    plugin.processor->setProcessing(false);
                    plugin.processor->setProcessing(true);
                }
                for (int b = 0; b < 96 || !main_done.load(); ++b) {
                    const bool quiet = (b / 24) % 2 == 1;  // long enough for the silence shortcut
                    for (sb::int32 c = 0; c < plugin.channels; ++c) {
                        for (sb::int32 i = 0; i < frames; ++i) {
                            const double t = static_cast<double>(b * frames + i);
                            plugin.in[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                                quiet ? 0.0f : 0.6f * static_cast<float>(std::sin(t * 0.02 + c));
                        }
                    }
                    changes.clear();
                    if (b % 3 == 0) {
                        for (sv::ParamID id = 66; id <= 83; ++id)
                            changes.add(id, static_cast<sb::int32>((id * 29 + static_cast<unsigned>(b)) % frames),
                                        odd[(id + static_cast<unsigned>(b)) % std::size(odd)]);
                    }
                    if (b % 10 == 5) changes.add(75, 100, (b / 10) % 2 == 0 ? 1.0 : 0.0);
                    {
                        const Armed armed;
                        EXPECT_EQ(plugin.process(b % 17 == 16 ? 0 : frames, &changes), sb::kResultOk);
                    }
                    for (sb::int32 c = 0; c < plugin.channels; ++c) {
                        for (const float v : plugin.out[static_cast<std::size_t>(c)]) {
                            if (!std::isfinite(v) || std::fabs(v) > 64.0f) ++bad;
                            if (v != 0.0f) ++loud;
                        }
                    }
                }
                {
                    const Armed armed;
                    plugin.processor->setProcessing(false);
                }
                audio_done = true;
            });
            int round = 0;
            do {
                main_round(plugin, round++);
                main_done = true;
            } while (!audio_done.load());
            AudioThread::get().wait();
            plugin.deactivate();
            const auto seen = take_violations();
            EXPECT_TRUE(seen.empty()) << describe(seen);
            EXPECT_EQ(bad.load(), 0);
            if (rate == 32000.0) {
                EXPECT_EQ(loud.load(), 0) << "an unsupported rate is silent";
            }
        }
    }
}

}  // namespace

// One instance through activation cycles at every rate and both widths, blocks in between, the
// main thread loading state between and during the runs.
TEST(GuardedVst3, ActivationCyclesBetweenBlocks) {
    ASSERT_TRUE(AudioThread::get().guarded()) << AudioThread::get().error();
    (void)take_violations();
    Module module;
    Plugin plugin(module);
    constexpr double rates[] = {44100.0, 48000.0, 88200.0, 96000.0};
    for (int cycle = 0; cycle < 8; ++cycle) {
        ASSERT_EQ(plugin.arrange(cycle % 2 == 0 ? sv::SpeakerArr::kStereo : sv::SpeakerArr::kMono), sb::kResultTrue);
        ASSERT_TRUE(plugin.activate(rates[cycle % 4], frames));
        std::atomic<bool> main_done{false};
        AudioThread::get().start([&] {
            for (auto& channel : plugin.in) std::fill(channel.begin(), channel.end(), 0.25f);
            for (int b = 0; b < 8 || !main_done.load(); ++b) {
                const Armed armed;
                EXPECT_EQ(plugin.process(frames), sb::kResultOk);
            }
            const Armed armed;
            plugin.processor->setProcessing(false);
        });
        main_round(plugin, cycle);
        main_done = true;
        AudioThread::get().wait();
        plugin.deactivate();
        main_round(plugin, cycle + 1);
    }
    const auto seen = take_violations();
    EXPECT_TRUE(seen.empty()) << describe(seen);
}

// Floods past the change list's room, read queue by queue: 17 queues of 241 points in a
// 256-frame block (one point more than the list holds), then larger floods with each queue's
// points in time order, reversed and shuffled, some beyond the block's end; the overflow path,
// the sort and the merge run on the guarded thread, in blocks with audio and in zero-frame
// flushes. Every parameter ends on its newest point.
TEST(GuardedVst3, ChangeFloodsPastTheListInAnyOrder) {
    using skarnvel::test::FloodChange;
    using skarnvel::test::FloodOrder;
    ASSERT_TRUE(AudioThread::get().guarded()) << AudioThread::get().error();
    (void)take_violations();
    constexpr sb::int32 block = 256;
    Module module;
    Plugin plugin(module);
    ASSERT_TRUE(plugin.activate(48000.0, block));
    struct Flood {
        std::vector<FloodChange> read;  // in the order the plug-in reads them
        std::unique_ptr<LargeParameterChanges> changes = std::make_unique<LargeParameterChanges>();
    };
    std::vector<Flood> floods;
    {
        Flood lawful;
        for (sv::ParamID id = 66; id <= 82; ++id) {
            for (sb::int32 p = 0; p < 241; ++p) {
                // Mode and Bypass between their ends, the knobs between two inner values.
                const bool even = (p + static_cast<sb::int32>(id)) % 2 == 0;
                const double v = id == 66 || id == 75 ? (even ? 0.0 : 1.0) : (even ? 0.25 : 0.75);
                const auto at = static_cast<std::uint32_t>(p * block / 241);
                lawful.changes->add(id, static_cast<sb::int32>(at), v);
                lawful.read.push_back({at, id, id == 66 ? 2.0 * v : v, v});
            }
        }
        floods.push_back(std::move(lawful));
    }
    for (const std::size_t count : {std::size_t{5000}, std::size_t{30000}}) {
        for (const FloodOrder order : {FloodOrder::InOrder, FloodOrder::Reversed, FloodOrder::Shuffled}) {
            Flood flood;
            const auto changes = skarnvel::test::param_flood(count, block, order, 30, floods.size());
            for (sv::ParamID id = 66; id <= 82; ++id) {
                for (const auto& c : changes) {
                    if (c.id != id) continue;
                    flood.changes->add(id, static_cast<sb::int32>(c.time), c.normalized);
                    flood.read.push_back(c);
                }
            }
            floods.push_back(std::move(flood));
        }
    }
    std::atomic<long> bad{0};
    std::atomic<long> wrong{0};
    AudioThread::get().run([&] {
        for (std::size_t b = 0; b < 2 * floods.size(); ++b) {
            const Flood& flood = floods[b % floods.size()];
            for (auto& channel : plugin.in) {
                for (std::size_t i = 0; i < channel.size(); ++i)
                    channel[i] = 0.5f * std::sin(0.03f * static_cast<float>(i + b));
            }
            {
                const Armed armed;
                EXPECT_EQ(plugin.process(b < floods.size() ? block : 0, flood.changes.get()), sb::kResultOk);
            }
            for (const auto& channel : plugin.out) {
                for (const float v : channel) {
                    if (!std::isfinite(v)) ++bad;
                }
            }
            for (const auto& [id, plain] : skarnvel::test::newest_plain(flood.read)) {
                if (plugin.controller->getParamNormalized(id) != (id == 66 ? plain / 2.0 : plain)) ++wrong;
            }
        }
        const Armed armed;
        plugin.processor->setProcessing(false);
    });
    plugin.deactivate();
    const auto seen = take_violations();
    EXPECT_TRUE(seen.empty()) << describe(seen);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}
