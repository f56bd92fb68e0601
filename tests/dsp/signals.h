// Test signals and a single-bin spectrum probe shared by the engine's tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace skarnvel::dsp::test {

inline std::vector<float> sine(std::size_t n, double frequency, double sample_rate, double amplitude) {
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<float>(amplitude *
                                  std::sin(2.0 * std::numbers::pi * frequency * static_cast<double>(i) / sample_rate));
    }
    return x;
}

// A plucked string (Karplus-Strong): a burst of noise circulating through a delay line of one
// period with a two-point average in the loop; bright attack, decaying harmonics.
inline std::vector<float> pluck(std::size_t n, double frequency, double sample_rate, double amplitude,
                                std::uint32_t seed = 12345u) {
    const std::size_t period = static_cast<std::size_t>(sample_rate / frequency);
    std::vector<float> line(period);
    std::uint32_t state = seed;
    for (float& v : line) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<float>(amplitude * (static_cast<double>(state >> 8) / 8388608.0 - 1.0));
    }
    std::vector<float> x(n);
    std::size_t at = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t next = at + 1 == period ? 0 : at + 1;
        x[i] = line[at];
        line[at] = 0.498f * (line[at] + line[next]);
        at = next;
    }
    return x;
}

// Power of one frequency over a signal (Goertzel).
inline double goertzel_power(const float* x, std::size_t n, double frequency, double sample_rate) {
    const double w = 2.0 * std::numbers::pi * frequency / sample_rate;
    const double k = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double s0 = static_cast<double>(x[i]) + k * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return (s1 * s1 + s2 * s2 - k * s1 * s2) / (static_cast<double>(n) * static_cast<double>(n));
}

inline double rms(const float* x, std::size_t n) {
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    return n == 0 ? 0.0 : std::sqrt(sum / static_cast<double>(n));
}

}  // namespace skarnvel::dsp::test
