// Control curves shared by the chain's stages and by the oracle in reference.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/level_range.h"
#include "dsp/primitives.h"

namespace skarnvel::dsp {

// Input gain in linear terms: -18 dB at 0, exactly 1 at 0.5, +18 dB at 1.
[[nodiscard]] inline float input_gain(float input) noexcept { return std::pow(10.0f, (input * 36.0f - 18.0f) / 20.0f); }

// Grinder wet level: -12 dB at 0, -3 dB at 0.5, +6 dB at 1 (level_range.h).
[[nodiscard]] inline float level_gain(float level) noexcept {
    return std::pow(10.0f, (level * (level_max_db - level_min_db) + level_min_db) / 20.0f);
}

// Where the voicing morph rests for a voicing index; unknown indices rest on Classic.
[[nodiscard]] inline float voicing_position(std::uint8_t voice) noexcept {
    return voice == 1 ? 0.5f : (voice == 2 ? 1.0f : 0.0f);
}

// Straight-line crossfade a -> b -> c as v goes 0 -> 0.5 -> 1.
[[nodiscard]] inline float morph3(float v, float a, float b, float c) noexcept {
    if (v > 0.5f) {
        const float t = std::min(1.0f, std::max(0.0f, 2.0f * (v - 0.5f)));
        return b + t * (c - b);
    }
    const float t = std::min(1.0f, std::max(0.0f, 2.0f * v));
    return a + t * (b - a);
}

// The same crossfade with selects instead of a branch, for loops that should vectorize; the
// result is bit for bit that of morph3.
[[nodiscard]] inline float morph3_select(float v, float a, float b, float c) noexcept {
    const bool upper = v > 0.5f;
    const float t =
        upper ? std::min(1.0f, std::max(0.0f, 2.0f * (v - 0.5f))) : std::min(1.0f, std::max(0.0f, 2.0f * v));
    const float from = upper ? b : a;
    const float to = upper ? c : b;
    return from + t * (to - from);
}

// Envelope follower coefficient for a time constant in seconds.
[[nodiscard]] inline float envelope_coefficient(float seconds, float sample_rate) noexcept {
    return std::exp(-1.0f / (sample_rate * seconds));
}

// Gain ahead of the parallel path's saturator: 32 at drive 0, 176 at drive 1.
[[nodiscard]] inline float meat_drive_gain(float drive) noexcept {
    return 144.0f * drive / (0.635f * drive + 0.365f) + 32.0f;
}

}  // namespace skarnvel::dsp
