// The standalone's audio callback holds to the real-time rules: with the plug-in loaded from its
// bundle, a device's blocks run through it (parameter values queued from the main thread between
// them, muting, blocks larger than the plug-in's largest) without one heap allocation. Every
// allocation of this process is counted while a window is open, the module's included.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "counting_alloc.h"
#include "host/clap_session.h"
#include "plugin/identity.h"
#include "play_through.h"

using skarnvel::host::ClapSession;
using skarnvel::standalone::PlayThrough;
using skarnvel::test::CountingWindow;

namespace {

constexpr std::uint32_t distortion = 67;

TEST(StandaloneRealTime, TheAudioCallbackDoesNotAllocate) {
    ASSERT_TRUE(skarnvel::test::counting_allocator_ready());
    for (const std::uint32_t channels : {1u, 2u}) {
        std::string error;
        auto session =
            ClapSession::open(SKARNVEL_BUILT_CLAP, std::string(skarnvel::plugin::identity.plugin_id), error, "test");
        ASSERT_TRUE(session) << error;
        ASSERT_TRUE(session->set_channels(channels, error)) << error;
        constexpr std::uint32_t max_block = 256;
        ASSERT_TRUE(session->start(48000, max_block, error)) << error;
        PlayThrough play(*session, channels, 2, max_block);

        // A device may hand over more than the plug-in's largest block: 700 frames are three parts.
        constexpr std::uint32_t frames = 700;
        std::vector<float> input(static_cast<std::size_t>(frames) * channels);
        for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.4f * std::sin(0.05f * static_cast<float>(i));
        std::vector<float> output(static_cast<std::size_t>(frames) * 2);

        CountingWindow window;
        for (int block = 0; block < 50; ++block) {
            if (block % 5 == 0) {
                session->queue_value(distortion, 0.02 * block);
            }
            play.set_muted(block == 20);
            play.run(input.data(), output.data(), frames);
        }
        const auto counts = window.close();
        EXPECT_EQ(counts.allocations, 0) << channels << " channel(s)";
        EXPECT_EQ(counts.releases, 0) << channels << " channel(s)";

        // The queued values reached the plug-in as its own input events, and sound came out of
        // both outputs, the one input channel feeding both when mono.
        double now = 0.0;
        ASSERT_TRUE(session->value_of(distortion, now));
        EXPECT_DOUBLE_EQ(now, 0.02 * 45);
        EXPECT_EQ(play.blocks(), 50U);
        EXPECT_FALSE(play.plugin_failed());
        double energy = 0.0;
        for (float v : output) energy += static_cast<double>(v) * static_cast<double>(v);
        EXPECT_GT(energy, 0.0);
        if (channels == 1) {
            for (std::uint32_t i = 0; i < frames; ++i) ASSERT_EQ(output[i], output[frames + i]) << i;
        }
        session->stop();
    }
}

TEST(StandaloneRealTime, MutingSilencesTheOutputsButNotThePedal) {
    std::string error;
    auto session =
        ClapSession::open(SKARNVEL_BUILT_CLAP, std::string(skarnvel::plugin::identity.plugin_id), error, "test");
    ASSERT_TRUE(session) << error;
    ASSERT_TRUE(session->set_channels(1, error)) << error;
    ASSERT_TRUE(session->start(48000, 128, error)) << error;
    PlayThrough play(*session, 1, 2, 128);
    std::vector<float> input(128, 0.5f);
    std::vector<float> output(256, 1.0f);
    play.set_muted(true);
    play.run(input.data(), output.data(), 128);
    for (float v : output) ASSERT_EQ(v, 0.0f);
    EXPECT_EQ(play.blocks(), 1U);
    session->stop();
}

}  // namespace
