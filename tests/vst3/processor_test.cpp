// The audio processor through the loaded module: buses and arrangements, processing set-up, and
// blocks of every awkward shape a host sends, with parameter changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "plugin/factory_presets.h"

#include "../clap/param_flood.h"
#include "vst3_host_harness.h"

namespace {

using namespace vst3host;
namespace arr = Steinberg::Vst::SpeakerArr;

constexpr float unwritten = std::numeric_limits<float>::quiet_NaN();

bool all_written(const std::vector<float>& channel, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        if (!std::isfinite(channel[i])) return false;
    }
    return true;
}

// At every served rate, mono and stereo, at the defaults and with every factory preset: silence
// from activation, a second of loud input, then seven seconds of silence. At every block a
// channel is flagged silent exactly when the input was silent and the channel holds +0 all
// through (from the first block on, whether or not the chains have settled yet), and the last
// blocks are flagged on every channel.
class Vst3Silence : public ::testing::TestWithParam<std::pair<double, sb::int32>> {};

TEST_P(Vst3Silence, ABlockIsFlaggedSilentExactlyWhenItsOutputIsZero) {
    const auto [rate, channels] = GetParam();
    constexpr sb::int32 frames = 512;
    const auto blocks = [&](double seconds) { return static_cast<int>(std::ceil(seconds * rate / frames)); };
    std::vector<const skarnvel::plugin::FactoryPreset*> settings{nullptr};
    for (const auto& preset : skarnvel::plugin::factory_presets) settings.push_back(&preset);
    Module module;
    for (const auto* preset : settings) {
        SCOPED_TRACE(preset != nullptr ? std::string(preset->name) : std::string("defaults"));
        Plugin plugin(module);
        ASSERT_EQ(plugin.arrange(channels == 1 ? arr::kMono : arr::kStereo), sb::kResultTrue);
        ASSERT_TRUE(plugin.activate(rate, frames));
        ParameterChanges changes;
        if (preset != nullptr) {
            for (const auto& t : skarnvel::plugin::targets(*preset)) changes.add(t.id, 0, t.normalized);
        }
        const int loud_from = blocks(0.25);
        const int loud_end = loud_from + blocks(1.0);
        const int end = loud_end + blocks(7.0);
        std::uint64_t flags = 0;
        for (int b = 0; b < end; ++b) {
            const bool loud = b >= loud_from && b < loud_end;
            for (sb::int32 c = 0; c < channels; ++c) {
                auto& x = plugin.in[static_cast<std::size_t>(c)];
                for (sb::int32 i = 0; i < frames; ++i) {
                    const double t = static_cast<double>(b * frames + i) / rate;
                    x[static_cast<std::size_t>(i)] =
                        loud ? static_cast<float>(0.7 * std::sin(2 * std::numbers::pi * (110.0 + 37.0 * c) * t)) : 0.0f;
                }
            }
            ASSERT_EQ(plugin.process(frames, b == 0 ? &changes : nullptr), sb::kResultOk);
            std::uint64_t expected = 0;
            for (sb::int32 c = 0; c < channels && !loud; ++c) {
                const auto& y = plugin.out[static_cast<std::size_t>(c)];
                const bool zero = std::all_of(y.begin(), y.begin() + frames,
                                              [](float v) { return std::bit_cast<std::uint32_t>(v) == 0; });
                if (zero) expected |= std::uint64_t{1} << c;
            }
            flags = plugin.out_bus.silenceFlags;
            ASSERT_EQ(flags, expected) << "block " << b;
        }
        EXPECT_EQ(flags, channels == 1 ? 1u : 3u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryRateAndLayout, Vst3Silence,
                         ::testing::Values(std::pair{44100.0, 1}, std::pair{44100.0, 2}, std::pair{48000.0, 1},
                                           std::pair{48000.0, 2}, std::pair{88200.0, 1}, std::pair{88200.0, 2},
                                           std::pair{96000.0, 1}, std::pair{96000.0, 2}),
                         [](const auto& param_info) {
                             return std::to_string(static_cast<int>(param_info.param.first)) +
                                    (param_info.param.second == 1 ? "_mono" : "_stereo");
                         });

TEST(Vst3Processor, BusesAndArrangements) {
    Module module;
    Plugin plugin(module);
    auto& component = *plugin.component;
    auto& processor = *plugin.processor;

    EXPECT_EQ(component.getBusCount(sv::kAudio, sv::kInput), 1);
    EXPECT_EQ(component.getBusCount(sv::kAudio, sv::kOutput), 1);
    EXPECT_EQ(component.getBusCount(sv::kEvent, sv::kInput), 0);
    EXPECT_EQ(component.getBusCount(sv::kEvent, sv::kOutput), 0);

    auto expect_layout = [&](int channels, sv::SpeakerArrangement expected) {
        for (auto dir : {sv::kInput, sv::kOutput}) {
            sv::BusInfo info{};
            ASSERT_EQ(component.getBusInfo(sv::kAudio, dir, 0, info), sb::kResultOk);
            EXPECT_EQ(info.channelCount, channels);
            EXPECT_EQ(narrow(info.name), "Main");
            EXPECT_EQ(info.busType, sv::kMain);
            EXPECT_EQ(info.flags, static_cast<sb::uint32>(sv::BusInfo::kDefaultActive));
            sv::SpeakerArrangement current = 0;
            ASSERT_EQ(processor.getBusArrangement(dir, 0, current), sb::kResultOk);
            EXPECT_EQ(current, expected);
        }
    };
    expect_layout(2, arr::kStereo);  // the default

    EXPECT_EQ(plugin.arrange(arr::kMono), sb::kResultTrue);
    expect_layout(1, arr::kMono);

    // Everything else is refused and leaves the mono layout in place.
    struct Case {
        const char* what;
        std::vector<sv::SpeakerArrangement> ins, outs;
    };
    const Case refused[] = {
        {"mono to stereo", {arr::kMono}, {arr::kStereo}},
        {"stereo to mono", {arr::kStereo}, {arr::kMono}},
        {"three channels", {arr::k30Cine}, {arr::k30Cine}},
        {"surround", {arr::k51}, {arr::k51}},
        {"empty", {arr::kEmpty}, {arr::kEmpty}},
        {"side-chain input", {arr::kStereo, arr::kStereo}, {arr::kStereo}},
        {"no buses", {}, {}},
    };
    for (const Case& c : refused) {
        auto ins = c.ins;
        auto outs = c.outs;
        EXPECT_EQ(processor.setBusArrangements(ins.data(), static_cast<sb::int32>(ins.size()), outs.data(),
                                               static_cast<sb::int32>(outs.size())),
                  sb::kResultFalse)
            << c.what;
    }
    EXPECT_EQ(processor.setBusArrangements(nullptr, 1, nullptr, 1), sb::kInvalidArgument);
    expect_layout(1, arr::kMono);

    EXPECT_EQ(plugin.arrange(arr::kStereo), sb::kResultTrue);
    expect_layout(2, arr::kStereo);

    sv::BusInfo info{};
    EXPECT_EQ(component.getBusInfo(sv::kAudio, sv::kInput, 1, info), sb::kInvalidArgument);
    EXPECT_EQ(component.getBusInfo(sv::kEvent, sv::kInput, 0, info), sb::kInvalidArgument);
    EXPECT_EQ(component.activateBus(sv::kAudio, sv::kOutput, 0, true), sb::kResultOk);
    EXPECT_EQ(component.activateBus(sv::kAudio, sv::kOutput, 3, true), sb::kInvalidArgument);
    sv::SpeakerArrangement current = 0;
    EXPECT_EQ(processor.getBusArrangement(sv::kOutput, 1, current), sb::kInvalidArgument);

    // The layout is fixed while active.
    ASSERT_TRUE(plugin.activate(48000.0, 256));
    EXPECT_EQ(plugin.arrange(arr::kMono), sb::kResultFalse);
    expect_layout(2, arr::kStereo);
}

TEST(Vst3Processor, ProcessingSetup) {
    Module module;
    Plugin plugin(module);
    auto& processor = *plugin.processor;
    EXPECT_EQ(processor.canProcessSampleSize(sv::kSample32), sb::kResultTrue);
    EXPECT_EQ(processor.canProcessSampleSize(sv::kSample64), sb::kResultFalse);

    sv::ProcessSetup bad[] = {
        {sv::kRealtime, sv::kSample64, 512, 48000.0},
        {sv::kRealtime, sv::kSample32, 512, 0.0},
        {sv::kRealtime, sv::kSample32, 512, std::numeric_limits<double>::quiet_NaN()},
        {sv::kRealtime, sv::kSample32, 0, 48000.0},
        {sv::kRealtime, sv::kSample32, -5, 48000.0},
    };
    for (auto& setup : bad) EXPECT_NE(processor.setupProcessing(setup), sb::kResultOk);

    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0, 22050.0}) {
        for (sb::int32 block : {1, 64, 4096}) {
            ASSERT_TRUE(plugin.activate(rate, block));
            EXPECT_EQ(processor.getLatencySamples(), 0u);
            EXPECT_EQ(processor.getTailSamples(), 0u);
            plugin.deactivate();
        }
    }
}

TEST(Vst3Processor, BlocksOfEveryShapeWriteEveryOutputSample) {
    Module module;
    Plugin plugin(module);
    constexpr sb::int32 max_frames = 1024;
    ASSERT_TRUE(plugin.activate(48000.0, max_frames));

    for (sb::int32 frames : {1, 31, 32, 33, 257, max_frames}) {
        for (auto& channel : plugin.out) std::fill(channel.begin(), channel.end(), unwritten);
        ASSERT_EQ(plugin.process(frames), sb::kResultOk) << frames;
        for (auto& channel : plugin.out) EXPECT_TRUE(all_written(channel, static_cast<std::size_t>(frames))) << frames;
        // Silent input: a channel may be flagged silent only when it holds zeros.
        for (std::size_t c = 0; c < 2; ++c) {
            if ((plugin.out_bus.silenceFlags >> c & 1u) == 0) continue;
            for (sb::int32 i = 0; i < frames; ++i)
                EXPECT_EQ(plugin.out[c][static_cast<std::size_t>(i)], 0.0f) << frames;
        }
        EXPECT_EQ(plugin.out_bus.silenceFlags & ~std::uint64_t{3}, 0u);
        EXPECT_EQ(plugin.output_changes.getParameterCount(), 0);
    }

    // In place: the host hands the same buffers in and out.
    std::fill(plugin.in[0].begin(), plugin.in[0].end(), 0.25f);
    std::fill(plugin.in[1].begin(), plugin.in[1].end(), -0.25f);
    std::array<float*, 2> shared{plugin.in[0].data(), plugin.in[1].data()};
    ASSERT_EQ(plugin.process_buffers(77, shared.data(), shared.data()), sb::kResultOk);
    EXPECT_TRUE(all_written(plugin.in[0], 77));
    EXPECT_TRUE(all_written(plugin.in[1], 77));

    // A null channel pointer is skipped; the other channel is still written.
    std::fill(plugin.out[0].begin(), plugin.out[0].end(), unwritten);
    std::array<float*, 2> outputs{plugin.out[0].data(), nullptr};
    std::array<float*, 2> inputs{nullptr, plugin.in[1].data()};
    ASSERT_EQ(plugin.process_buffers(100, inputs.data(), outputs.data()), sb::kResultOk);
    EXPECT_TRUE(all_written(plugin.out[0], 100));

    // A host that hands an output bus we never declared gets silence there, not stale memory.
    std::vector<float> extra(64, unwritten);
    float* extra_ptr = extra.data();
    std::array<sv::AudioBusBuffers, 2> buses{};
    buses[0].numChannels = 2;
    buses[0].channelBuffers32 = plugin.out_ptrs.data();
    buses[1].numChannels = 1;
    buses[1].channelBuffers32 = &extra_ptr;
    sv::ProcessData data;
    data.symbolicSampleSize = sv::kSample32;
    data.numSamples = 64;
    data.numInputs = 1;
    data.inputs = &plugin.in_bus;
    data.numOutputs = 2;
    data.outputs = buses.data();
    ASSERT_EQ(plugin.processor->process(data), sb::kResultOk);
    EXPECT_TRUE(all_written(extra, 64));

    // Null channel arrays with channel counts, and a zero-frame block without buffers.
    EXPECT_EQ(plugin.process_buffers(64, nullptr, nullptr), sb::kResultOk);
    EXPECT_EQ(plugin.process_buffers(0, nullptr, nullptr, nullptr, 0, 0), sb::kResultOk);
    EXPECT_EQ(plugin.process(-1), sb::kInvalidArgument);
}

TEST(Vst3Processor, MonoAndUnservedRatesProcessSilenceSafely) {
    Module module;
    Plugin plugin(module);
    ASSERT_EQ(plugin.arrange(arr::kMono), sb::kResultTrue);
    ASSERT_TRUE(plugin.activate(44100.0, 128));
    std::fill(plugin.out[0].begin(), plugin.out[0].end(), unwritten);
    ASSERT_EQ(plugin.process(128), sb::kResultOk);
    EXPECT_TRUE(all_written(plugin.out[0], 128));
    plugin.deactivate();

    // At a rate the engine does not serve, the output is silence even with signal in.
    ASSERT_EQ(plugin.arrange(arr::kStereo), sb::kResultTrue);
    ASSERT_TRUE(plugin.activate(22050.0, 128));
    for (auto& channel : plugin.in) std::fill(channel.begin(), channel.end(), 0.5f);
    for (auto& channel : plugin.out) std::fill(channel.begin(), channel.end(), unwritten);
    ASSERT_EQ(plugin.process(128), sb::kResultOk);
    for (auto& channel : plugin.out) {
        for (sb::int32 i = 0; i < 128; ++i) ASSERT_EQ(channel[static_cast<std::size_t>(i)], 0.0f) << i;
    }
}

TEST(Vst3Processor, ParameterChangesReachTheParameterSet) {
    Module module;
    Plugin plugin(module);
    ASSERT_TRUE(plugin.activate(48000.0, 512));
    auto& controller = *plugin.controller;

    ParameterChanges changes;
    changes.add(67, 0, 0.1);  // Distortion: every point is applied, the last one wins
    changes.add(67, 40, 0.2);
    changes.add(67, 300, 0.9);
    changes.add(66, 10, 0.74);  // Mode: 0.74 * 2 = 1.48 rounds to Swedish
    changes.add(75, 500, 0.6);  // Bypass: past 0.5 is on
    changes.add(9999, 0, 0.5);  // unknown id: ignored
    changes.add(74, 600, 0.3);  // offset past the block: applied at its end
    ASSERT_EQ(plugin.process(512, &changes), sb::kResultOk);
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(67), 0.9);
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(66), 0.5);
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(75), 1.0);
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(74), 0.3);
    EXPECT_EQ(plugin.output_changes.getParameterCount(), 0);

    // Hosts flush parameters with a zero-frame block and no buffers at all.
    changes.clear();
    changes.add(68, 0, 0.25);
    changes.add(66, 0, 0.75);  // 1.5 rounds away from zero: Rupture
    sv::ProcessData flush;
    flush.numSamples = 0;
    flush.symbolicSampleSize = sv::kSample32;
    flush.inputParameterChanges = &changes;
    ASSERT_EQ(plugin.processor->process(flush), sb::kResultOk);
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(68), 0.25);
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(66), 1.0);

    // Non-finite points are dropped, values outside 0..1 are clamped.
    changes.clear();
    changes.add(69, 0, std::numeric_limits<double>::quiet_NaN());
    changes.add(70, 0, 7.0);
    ASSERT_EQ(plugin.process(16, &changes), sb::kResultOk);
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(69), 0.96);
    EXPECT_DOUBLE_EQ(controller.getParamNormalized(70), 1.0);
}

// However many points a block brings, on however many queues and in whatever order, every
// parameter ends on its newest point (the latest offset; among points at one offset, the last
// one read). The first case is a lawful host's: 17 queues of 241 points in a 256-frame block,
// one point more than the change list holds, Mix Limit's last point 0.9.
TEST(Vst3Processor, EveryParameterEndsOnItsNewestPoint) {
    using skarnvel::test::FloodOrder;
    constexpr sb::int32 frames = 256;
    Module module;
    Plugin plugin(module);
    ASSERT_TRUE(plugin.activate(48000.0, frames));
    auto changes = std::make_unique<LargeParameterChanges>();

    for (sv::ParamID id = 66; id <= 82; ++id) {
        for (sb::int32 p = 0; p < 241; ++p) changes->add(id, p * frames / 241, id == 82 && p == 240 ? 0.9 : 0.1);
    }
    ASSERT_EQ(plugin.process(frames, changes.get()), sb::kResultOk);
    EXPECT_TRUE(all_written(plugin.out[0], frames) && all_written(plugin.out[1], frames));
    EXPECT_DOUBLE_EQ(plugin.controller->getParamNormalized(82), 0.9);

    // Floods read queue by queue: within a queue in the flood's order, the queues in the order
    // of their first point, or that reversed.
    for (const std::size_t count : {std::size_t{64}, std::size_t{4097}, std::size_t{30000}}) {
        for (const FloodOrder order : {FloodOrder::InOrder, FloodOrder::Reversed, FloodOrder::Shuffled}) {
            for (const bool queues_reversed : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << count << " points " << name_of(order) << (queues_reversed ? ", queues reversed" : ""));
                const auto flood = skarnvel::test::param_flood(count, frames, order, 20, count);
                changes->clear();
                std::vector<sv::ParamID> queue_order;
                for (const auto& c : flood) {
                    if (std::find(queue_order.begin(), queue_order.end(), c.id) == queue_order.end())
                        queue_order.push_back(c.id);
                }
                if (queues_reversed) std::reverse(queue_order.begin(), queue_order.end());
                // What the plug-in reads, in its reading order, for the expected values.
                std::vector<skarnvel::test::FloodChange> read;
                for (const sv::ParamID id : queue_order) {
                    sb::int32 index = 0;
                    changes->addParameterData(id, index);
                    for (const auto& c : flood) {
                        if (c.id != id) continue;
                        changes->add(id, static_cast<sb::int32>(c.time), c.normalized);
                        read.push_back(c);
                    }
                }
                ASSERT_EQ(plugin.process(frames, changes.get()), sb::kResultOk);
                EXPECT_TRUE(all_written(plugin.out[0], frames) && all_written(plugin.out[1], frames));
                for (const auto& [id, plain] : skarnvel::test::newest_plain(read)) {
                    const double normalized = id == 66 ? plain / 2.0 : plain;
                    EXPECT_EQ(plugin.controller->getParamNormalized(id), normalized) << "parameter " << id;
                }
            }
        }
    }
}

TEST(Vst3Processor, RestartingProcessingClearsTheEngine) {
    // After a stop and restart the plug-in sounds like a freshly activated one: nothing of the
    // previous signal rings on into the new start.
    Module module;
    Plugin used(module);
    Plugin fresh(module);
    ASSERT_TRUE(used.activate(48000.0, 256));
    ASSERT_TRUE(fresh.activate(48000.0, 256));
    for (std::size_t i = 0; i < 256; ++i) {
        used.in[0][i] = used.in[1][i] = (i % 16 < 8) ? 0.8f : -0.8f;
    }
    ASSERT_EQ(used.process(256), sb::kResultOk);
    used.processor->setProcessing(false);
    used.processor->setProcessing(true);

    for (Plugin* p : {&used, &fresh}) {
        for (std::size_t i = 0; i < 256; ++i) p->in[0][i] = p->in[1][i] = i == 0 ? 1.0f : 0.0f;
        ASSERT_EQ(p->process(256), sb::kResultOk);
    }
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(used.out[c][i], fresh.out[c][i]) << c << " " << i;
    }
}

TEST(Vst3Processor, ProcessBeforeActivationGivesSilenceAndKeepsChanges) {
    Module module;
    Plugin plugin(module);
    for (auto& channel : plugin.in) channel.assign(64, 0.5f);
    for (auto& channel : plugin.out) channel.assign(64, unwritten);
    ParameterChanges changes;
    changes.add(76, 0, 0.4);
    ASSERT_EQ(plugin.process(64, &changes), sb::kResultOk);
    for (auto& channel : plugin.out) {
        for (float sample : channel) ASSERT_EQ(sample, 0.0f);
    }
    EXPECT_DOUBLE_EQ(plugin.controller->getParamNormalized(76), 0.4);
}

}  // namespace
