/*
 * Turns corner frequencies into single-precision filter coefficients. Each factory returns a
 * filter with cleared memory, so assigning the result over a running filter also drops its
 * history.
 */
#include "dsp/primitives.h"

namespace skarnvel::dsp {

namespace {
constexpr float two_pi_f = 6.2831855f;
}

// Needs 0 < frequency < sample_rate / 2, where alpha is positive and the poles are stable.
Biquad Biquad::lowpass(float frequency, float sample_rate) noexcept {
    const float w0 = two_pi_f * frequency / sample_rate;
    const float cw = std::cos(w0);
    const float alpha = std::sin(w0) * 0.70710677f;
    const float a0 = 1.0f + alpha;
    Biquad f;
    f.b0 = (1.0f - cw) / (2.0f * a0);
    f.b1 = 2.0f * f.b0;
    f.b2 = f.b0;
    f.a1 = -2.0f * cw / a0;
    f.a2 = (1.0f - alpha) / a0;
    return f;
}

Biquad Biquad::peaking(float frequency, float sample_rate, float gain_db, float q) noexcept {
    const float w0 = two_pi_f * frequency / sample_rate;
    const float cw = std::cos(w0);
    // The square root of the linear gain, since a enters numerator and denominator: 6 dB gives
    // about 1.41 and a peak near 2.
    const float a = std::pow(10.0f, gain_db / 40.0f);
    const float alpha = std::sin(w0) / (2.0f * q);
    const float a0 = 1.0f + alpha / a;
    Biquad f;
    f.b0 = (1.0f + alpha * a) / a0;
    f.b1 = -2.0f * cw / a0;
    f.a1 = f.b1;
    f.b2 = (1.0f - alpha * a) / a0;
    f.a2 = (1.0f - alpha / a) / a0;
    return f;
}

float one_pole_coefficient(float frequency, float sample_rate) noexcept {
    // At 65 Hz and 48 kHz the result is about 0.9915.
    return std::exp(-two_pi_f * frequency / sample_rate);
}

OnePoleLowpass OnePoleLowpass::at(float frequency, float sample_rate) noexcept {
    return {one_pole_coefficient(frequency, sample_rate), 0.0f};
}

OnePoleHighpass OnePoleHighpass::at(float frequency, float sample_rate) noexcept {
    return {one_pole_coefficient(frequency, sample_rate), 0.0f, 0.0f};
}

}  // namespace skarnvel::dsp
