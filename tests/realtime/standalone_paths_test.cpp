// The standalone program's audio callback under the guard: a device's blocks through the loaded
// bundle (values queued from the main thread between them, muting, blocks larger than the
// plug-in's largest) make no system call, take no lock and touch no allocator. The counting
// allocator alone (tests/standalone) cannot see a lock or a system call.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio_guard.h"
#include "host/clap_session.h"
#include "play_through.h"
#include "plugin/identity.h"

namespace {

using skarnvel::host::ClapSession;
using skarnvel::standalone::PlayThrough;
using namespace skarnvel::test::realtime;

constexpr std::uint32_t distortion = 67;

TEST(GuardedStandalone, TheAudioCallbackMakesNoSystemCallLockOrAllocation) {
    ASSERT_TRUE(AudioThread::get().guarded()) << AudioThread::get().error();
    for (const std::uint32_t channels : {1u, 2u}) {
        std::string error;
        auto session =
            ClapSession::open(SKARNVEL_BUILT_CLAP, std::string(skarnvel::plugin::identity.plugin_id), error, "test");
        ASSERT_TRUE(session) << error;
        ASSERT_TRUE(session->set_channels(channels, error)) << error;
        constexpr std::uint32_t max_block = 256;
        ASSERT_TRUE(session->start(48000, max_block, error)) << error;
        PlayThrough play(*session, channels, 2, max_block);

        // 700 frames are three parts of the plug-in's largest block.
        constexpr std::uint32_t frames = 700;
        std::vector<float> input(static_cast<std::size_t>(frames) * channels);
        for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.4f * std::sin(0.05f * static_cast<float>(i));
        std::vector<float> output(static_cast<std::size_t>(frames) * 2);
        (void)take_violations();

        for (int block = 0; block < 30; ++block) {
            if (block % 5 == 0) {
                ASSERT_TRUE(session->queue_value(distortion, 0.02 * block));
            }
            play.set_muted(block == 20);
            AudioThread::get().run([&] {
                const Armed armed;
                play.run(input.data(), output.data(), frames);
            });
        }
        const auto seen = take_violations();
        EXPECT_TRUE(seen.empty()) << channels << " channel(s):\n" << describe(seen);

        double now = 0.0;
        ASSERT_TRUE(session->value_of(distortion, now));
        EXPECT_DOUBLE_EQ(now, 0.02 * 25);
        EXPECT_EQ(play.blocks(), 30U);
        EXPECT_FALSE(play.plugin_failed());
        double energy = 0.0;
        for (float v : output) energy += static_cast<double>(v) * static_cast<double>(v);
        EXPECT_GT(energy, 0.0);
        session->stop();
    }
}

}  // namespace
