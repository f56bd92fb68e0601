// The audio both speed benchmarks send (bench/engine through the engine, bench/clap through the
// built bundle), so that their figures compare: a decaying tone of three partials, re-struck
// every quarter second, one second long at 48 kHz.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace skarnvel::bench {

inline constexpr double signal_rate = 48000.0;
inline constexpr std::size_t signal_frames = 48000;

inline std::vector<float> struck_tone(double frequency, float amplitude) {
    std::vector<float> x(signal_frames);
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = static_cast<double>(i) / signal_rate;
        const double env = std::exp(-6.0 * std::fmod(t, 0.25));
        x[i] = static_cast<float>(static_cast<double>(amplitude) * env *
                                  (std::sin(2 * std::numbers::pi * frequency * t) +
                                   0.5 * std::sin(2 * std::numbers::pi * 2 * frequency * t) +
                                   0.25 * std::sin(2 * std::numbers::pi * 3 * frequency * t)));
    }
    return x;
}

}  // namespace skarnvel::bench
