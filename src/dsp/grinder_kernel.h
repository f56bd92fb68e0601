// The grinder's per-sample formulas that have no memory: the voices' input limit, the drive,
// the asymmetric shaper's slopes and scale, the tone output gain, Rupture's output fold and the
// limits (docs/dsp.md, sections 4.1 and 4.2). GrinderVoice (one sample at a time) and the
// grinder's vector code both evaluate them from here, so the two cannot drift apart.
#pragma once

#include <algorithm>

namespace skarnvel::dsp::grinder_kernel {

// What a voice and the shaper's input are limited to.
inline constexpr float input_limit = 8.0f;
// A voice's output limit, and the grinder's after the blend.
inline constexpr float voice_limit = 1.4f;
inline constexpr float grinder_limit = 1.5f;
// The passive tone network's output is 20 dB down; the voices make it up before the mid peak.
inline constexpr float tone_gain = 0.1f;

// The drive's divisor: a lower voltage drives the shaper harder.
[[nodiscard]] inline float drive_softness(float voltage) noexcept { return std::max(1.25f - 0.8f * voltage, 0.2f); }
// The gain ahead of the shaper for a voice's drive scale.
[[nodiscard]] inline float drive(float filth, float drive_scale, float softness) noexcept {
    return filth * drive_scale / softness + 1.0f;
}

// The shaper is tanh(u slope) scaled, with a smaller scale and a softer slope below zero.
[[nodiscard]] inline float negative_scale(float voltage) noexcept { return 0.88f - 0.2f * voltage; }
[[nodiscard]] inline float negative_slope(float voltage) noexcept { return 0.5f * voltage + 1.55f; }
[[nodiscard]] inline float positive_slope(float voltage) noexcept { return voltage + 1.8f; }

// Rupture's output fold: E <- 0.62 E + 0.38 tanh(gain E), the gain rising with filth.
[[nodiscard]] inline float rupture_gain(float filth) noexcept { return 2.0f * filth + 2.0f; }
[[nodiscard]] inline float rupture_fold(float e, float tanh_of_gain_e) noexcept {
    return 0.62f * e + 0.38f * tanh_of_gain_e;
}

}  // namespace skarnvel::dsp::grinder_kernel
