// The engine through the built CLAP bundle, loaded and driven as a DAW does: test signals at
// every supported rate, mono and stereo, with parameters set through the host's events.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "clap_host_harness.h"
#include "signals.h"

namespace {

using skarnvel::test::AudioBuffers;
using skarnvel::test::ClapLibrary;
using skarnvel::test::ClapPluginHandle;
using skarnvel::test::InputEvents;
using skarnvel::test::TestHost;
namespace sig = skarnvel::dsp::test;

// Serves both as the maximum announced to activate and as the chunk size in run, so no process
// call exceeds what the plugin was told to expect.
constexpr std::uint32_t block = 512;
// Events address parameters by id, so these values must agree with the ids the plugin gives its
// parameters.
constexpr clap_id distortion_id = 67;
constexpr clap_id bypass_id = 75;
constexpr clap_id low_mix_id = 76;

// Sets parameters while inactive (params.flush), then starts: activation clears the engine with
// these values, so nothing ramps in.
void start(ClapPluginHandle& plugin, std::uint32_t channels, double rate, const InputEvents& settings) {
    ASSERT_TRUE(plugin && plugin.init());
    if (channels == 1) {
        // The port layout has to be chosen while the plugin is inactive, so this comes before
        // activate. Stereo callers select nothing and rely on the plugin's default layout.
        const auto* configs = plugin.extension<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
        ASSERT_NE(configs, nullptr);
        ASSERT_TRUE(configs->select(plugin.get(), 1));
    }
    const auto* params = plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    // flush needs somewhere to send events. This list accepts each one by returning true and drops
    // it.
    clap_output_events_t discard{nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    params->flush(plugin.get(), settings.list(), &discard);
    ASSERT_TRUE(plugin.activate(rate, 1, block));
    ASSERT_TRUE(plugin.start_processing());
}

// Feeds the signal through in chunks of at most 512 frames and joins the outputs, so index i of
// the result lines up with index i of the input. It needs at least one channel, and all channels
// as long as the first.
std::vector<std::vector<float>> run(ClapPluginHandle& plugin, const std::vector<std::vector<float>>& input) {
    const auto channels = static_cast<std::uint32_t>(input.size());
    std::vector<std::vector<float>> out(channels, std::vector<float>(input[0].size()));
    for (std::size_t at = 0; at < input[0].size(); at += block) {
        // The last chunk may be shorter: 22050 frames make 43 full blocks and one of 34.
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(block, input[0].size() - at));
        AudioBuffers audio(channels, channels, n);
        for (std::uint32_t c = 0; c < channels; ++c) std::copy_n(input[c].data() + at, n, audio.in(c).data());
        EXPECT_EQ(plugin.process(&audio, nullptr, nullptr, n), CLAP_PROCESS_CONTINUE);
        for (std::uint32_t c = 0; c < channels; ++c) std::copy_n(audio.out(c), n, out[c].data() + at);
    }
    return out;
}

// Returns the part of the measured power that lies in harmonics 2 to 8, between 0 for a pure tone
// and 1 when the fundamental is gone. For f0 = 110 the highest one measured is 880 Hz, well below
// half of each tested rate.
double harmonic_share(const std::vector<float>& x, double f0, double rate) {
    // Leaves out the first quarter so the onset does not colour the measurement.
    const std::size_t skip = x.size() / 4;
    const double fundamental = sig::goertzel_power(x.data() + skip, x.size() - skip, f0, rate);
    double harmonics = 0.0;
    for (int h = 2; h <= 8; ++h) harmonics += sig::goertzel_power(x.data() + skip, x.size() - skip, f0 * h, rate);
    return harmonics / (harmonics + fundamental);
}

class ClapAudio : public ::testing::Test {
  protected:
    // A fatal failure in SetUp keeps the test body from running, so no plugin is created from a
    // bundle that did not load.
    void SetUp() override { ASSERT_TRUE(library.ok()) << library.error(); }
    ClapLibrary library;
    TestHost host;
};

TEST_F(ClapAudio, TestSignalsFollowTheControlsAtEveryRate) {
    for (double rate : {44100.0, 48000.0, 88200.0, 96000.0}) {
        const auto frames = static_cast<std::size_t>(rate / 2);
        const std::vector<float> sine = sig::sine(frames, 110.0, rate, 0.1);
        const std::vector<float> pluck = sig::pluck(frames, 82.41, rate, 0.8);
        for (std::uint32_t channels : {1u, 2u}) {
            // Below any possible share, so the run at distortion 0 passes this comparison and sets
            // the mark that the run at distortion 1 must beat.
            double previous = -1.0;
            for (double distortion : {0.0, 1.0}) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch, distortion " +
                             std::to_string(distortion));
                // A new instance for each setting, so no filter memory or ramp carries over from
                // the run before.
                ClapPluginHandle plugin(library, host);
                InputEvents settings;
                settings.add_param_value(0, distortion_id, distortion);
                settings.add_param_value(0, low_mix_id, 0.0);
                start(plugin, channels, rate, settings);
                // The sine must stay on channel 0, because the harmonic share is measured there
                // against 110 Hz. The pluck gives the second channel different material.
                std::vector<std::vector<float>> in{sine};
                if (channels == 2) in.push_back(pluck);
                const auto out = run(plugin, in);
                for (const auto& ch : out) {
                    for (float v : ch) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 1.5f);
                    // A silent output would pass the finite and bounded checks, so this floor
                    // makes sure there is sound.
                    EXPECT_GT(sig::rms(ch.data(), ch.size()), 0.005);
                }
                const double share = harmonic_share(out[0], 110.0, rate);
                EXPECT_GT(share, previous);
                previous = share;
            }
        }
    }
}

TEST_F(ClapAudio, BypassWithoutLowMixPassesTheInputLimited) {
    ClapPluginHandle plugin(library, host);
    InputEvents settings;
    settings.add_param_value(0, bypass_id, 1.0);
    settings.add_param_value(0, low_mix_id, 0.0);
    start(plugin, 2, 88200.0, settings);
    // The left sine swings to 2.0, past the 1.5 limit, so the clamp really acts on it. The 6000
    // frames also end in a partial block of 368.
    const std::vector<float> l = sig::sine(6000, 60.0, 88200.0, 2.0), r = sig::pluck(6000, 110.0, 88200.0, 0.9);
    const auto out = run(plugin, {l, r});
    for (std::size_t i = 0; i < l.size(); ++i) {
        // Exact equality leaves no room for gain, filtering or delay: a shift of one sample would
        // already fail.
        ASSERT_EQ(out[0][i], std::clamp(l[i], -1.5f, 1.5f)) << i;
        ASSERT_EQ(out[1][i], std::clamp(r[i], -1.5f, 1.5f)) << i;
    }
}

}  // namespace
