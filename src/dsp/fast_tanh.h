// A hyperbolic tangent the compiler can vectorize. It takes the classic route of the C
// libraries' single-precision tanh (tanh = 1 - 2 / (expm1(2|x|) + 2) from |x| = 1 up, and
// -expm1(-2|x|) / (expm1(-2|x|) + 2) below), with the expm1 evaluated in double precision by
// range reduction and a Taylor polynomial, then rounded to float. Following the same final
// float operations keeps it within an ulp or two of std::tanh and bit-identical to it for
// almost every argument, so the chain's output agrees with the libm-based evaluation. It is
// branch-free: only adds, multiplies, one division and integer bit moves that SSE2 has.
#pragma once

#include <bit>
#include <cstdint>

namespace skarnvel::dsp {

// exp(t) - 1 for -2 <= t <= 44, in double precision (relative error below 2^-45).
[[nodiscard]] inline double expm1_reduced(double t) noexcept {
    constexpr double log2e = 1.4426950408889634;
    constexpr double ln2_hi = 0.6931471803691238;
    constexpr double ln2_lo = 1.9082149292705877e-10;
    constexpr double shifter = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
    const double biased = t * log2e + shifter;
    const double kd = biased - shifter;
    const double r = (t - kd * ln2_hi) - kd * ln2_lo;  // |r| <= ln2 / 2
    double p = 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r * r + r;  // expm1(r)
    // 2^k from the low bits of the rounded sum (-3 <= k <= 64).
    const std::uint64_t k_bits = std::bit_cast<std::uint64_t>(biased);
    const double scale = std::bit_cast<double>((k_bits + 1023u) << 52);
    return scale * p + (scale - 1.0);  // no cancellation at k = 0
}

[[nodiscard]] inline float tanh_fast(float x) noexcept {
    const float ax = std::bit_cast<float>(std::bit_cast<std::uint32_t>(x) & 0x7fffffffu);
    // tanh is 1 in single precision from 22 on; the cap keeps the exponent trick in range. A NaN
    // argument also lands on the cap (the chain never produces one: its inputs are guarded).
    const float a = ax < 22.0f ? ax : 22.0f;
    const bool large = a >= 1.0f;
    const double two = large ? 2.0 : -2.0;
    const float t = static_cast<float>(expm1_reduced(two * a));
    // 1 - 2 / (t + 2) from 1 up, -t / (t + 2) below: one division with a selected numerator.
    const float q = (large ? 2.0f : -t) / (t + 2.0f);
    const float z = large ? 1.0f - q : q;
    // The sign of the argument, -0 included.
    return std::bit_cast<float>(std::bit_cast<std::uint32_t>(z) | (std::bit_cast<std::uint32_t>(x) & 0x80000000u));
}

}  // namespace skarnvel::dsp
