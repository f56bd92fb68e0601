// The audio thread of a playing track, for the benchmarks that measure the editor while audio
// plays: 256-frame blocks of the struck tone (bench_signal.h) processed through a loaded CLAP
// plug-in, each block in its own slot of real time, so the meters move as in a DAW.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_signal.h"
#include "clap_host_harness.h"

namespace skarnvel::bench {

class Player {
  public:
    // The plug-in must be active; processing starts and stops on the player's thread.
    explicit Player(test::ClapPluginHandle& plugin) : plugin_(plugin) {
        thread_ = std::thread([this] { play(); });
    }
    ~Player() {
        stop_ = true;
        thread_.join();
    }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

  private:
    void play() {
        using Clock = std::chrono::steady_clock;
        constexpr std::uint32_t block = 256;
        const std::vector<float> tone = struck_tone(110.0, 0.5f);
        test::AudioBuffers audio(2, 2, block);
        if (!plugin_.start_processing()) return;
        std::size_t at = 0;
        auto due = Clock::now();
        while (!stop_) {
            for (std::uint32_t c = 0; c < 2; ++c)
                for (std::uint32_t i = 0; i < block; ++i) audio.in(c)[i] = tone[(at + i) % tone.size()];
            at += block;
            plugin_.process(&audio, nullptr, nullptr, block);
            due += std::chrono::microseconds(block * 1000000 / 48000);
            std::this_thread::sleep_until(due);
        }
        plugin_.stop_processing();
    }

    test::ClapPluginHandle& plugin_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace skarnvel::bench
