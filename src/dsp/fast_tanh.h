// A hyperbolic tangent the compiler can vectorize, computed the way the classic single-precision
// libm tanh computes it, operation for operation: tanh = 1 - 2 / (expm1(2|x|) + 2) from |x| = 1
// up and -expm1(-2|x|) / (expm1(-2|x|) + 2) below, where expm1 reduces its argument by ln 2 in a
// hi/lo pair and corrects a degree-5 rational approximation. Every branch of that expm1 that the
// two arguments can reach (k = 0, k = -1, k <= -2, 3 <= k <= 22, 23 <= k <= 56, k > 56) is
// evaluated and the right one selected, so the loop has no branches and runs in float lanes.
// Evaluated in the same order with the same constants, it returns the C library's result bit for
// bit on glibc (checked over every float from 0 to 23), so the engine's output does not drift
// from the sample-by-sample evaluation that calls std::tanh; on other C libraries it stays
// within an ulp or two.
#pragma once

#include <bit>
#include <cstdint>

namespace skarnvel::dsp {

namespace tanh_detail {
[[nodiscard]] inline float as_float(std::uint32_t u) noexcept { return std::bit_cast<float>(u); }
[[nodiscard]] inline std::uint32_t as_bits(float f) noexcept { return std::bit_cast<std::uint32_t>(f); }
// All ones where `c` holds. Choices are made with these masks and bitwise operations: written as
// conditionals, they would tempt the compiler into duplicating paths, and the loop would no
// longer vectorize.
[[nodiscard]] inline std::uint32_t mask(bool c) noexcept { return 0u - static_cast<std::uint32_t>(c); }
[[nodiscard]] inline std::uint32_t pick(std::uint32_t m, std::uint32_t a, std::uint32_t b) noexcept {
    return (a & m) | (b & ~m);
}
[[nodiscard]] inline float pick(std::uint32_t m, float a, float b) noexcept {
    return as_float(pick(m, as_bits(a), as_bits(b)));
}
}  // namespace tanh_detail

[[nodiscard]] inline float tanh_fast(float x) noexcept {
    using tanh_detail::as_bits;
    using tanh_detail::as_float;
    using tanh_detail::mask;
    using tanh_detail::pick;
    const std::uint32_t sign_of_x = as_bits(x) & 0x80000000u;
    const float ax = as_float(as_bits(x) & 0x7fffffffu);
    // tanh is 1 in single precision from 22 on; the cap keeps the exponent arithmetic in range.
    // A NaN argument also lands on the cap (the chain never produces one: its inputs are guarded).
    const float a = pick(mask(ax < 22.0f), ax, 22.0f);
    const std::uint32_t large = mask(a >= 1.0f);
    // expm1's argument: 2a from 1 up, -2a below (exact).
    const std::uint32_t arg_sign = ~large & 0x80000000u;
    const float arg = as_float(as_bits(2.0f * a) | arg_sign);
    // The bits of |arg| (= 2a: one more in the exponent), for the range tests of expm1.
    const std::uint32_t hx = as_bits(a) + 0x00800000u;

    // Argument reduction: arg = k ln2 + xr + c. k rounds arg / ln2 half away from zero
    // (truncation of a biased product), except that |arg| below 1.5 ln2 always takes k = +-1
    // and |arg| up to 0.5 ln2 takes k = 0.
    const float kg = 1.4426950216e+00f * arg + as_float(0x3f000000u | arg_sign);
    std::uint32_t ku = static_cast<std::uint32_t>(static_cast<std::int32_t>(kg));
    ku = pick(mask(hx < 0x3f851592u), pick(large, 1u, 0xffffffffu), ku);
    ku = pick(mask(hx > 0x3eb17218u), ku, 0u);
    const auto k = static_cast<std::int32_t>(ku);
    const float kf = static_cast<float>(k);
    const float hi = arg - kf * 6.9313812256e-01f;  // k ln2_hi is exact
    const float lo = kf * 9.0580006145e-06f;
    const float xr = hi - lo;
    const float c = (hi - xr) - lo;

    // expm1 on the reduced argument.
    const float hfx = 0.5f * xr;
    const float hxs = xr * hfx;
    const float r1 =
        1.0f + hxs * (-3.3333335072e-02f +
                      hxs * (1.5873016091e-03f +
                             hxs * (-7.9365076090e-05f + hxs * (4.0082177293e-06f + hxs * -2.0109921195e-07f))));
    const float tt = 3.0f - r1 * hfx;
    const float e0 = hxs * ((r1 - tt) / (6.0f - xr * tt));
    const float k_zero = xr - (xr * e0 - hxs);
    float e = xr * (e0 - c) - c;
    e -= hxs;
    const float k_minus_one = 0.5f * (xr - e) - 0.5f;
    // Scaling by 2^k: k added to the exponent bits; 2^-k built from its exponent (-3 <= k <= 63).
    const std::uint32_t k_exponent = ku << 23;
    const float p = as_float((0x7fu - ku) << 23);
    const float k_outer = as_float(as_bits(1.0f - (e - xr)) + k_exponent) - 1.0f;
    const float k_low = as_float(as_bits((1.0f - p) - (e - xr)) + k_exponent);
    const float k_high = as_float(as_bits((xr - (e + p)) + 1.0f) + k_exponent);
    float t = pick(mask(k < 23), k_low, k_high);
    t = pick(mask(k <= -2) | mask(k > 56), k_outer, t);
    t = pick(mask(k == -1), k_minus_one, t);
    t = pick(mask(k == 0), k_zero, t);
    t = pick(mask(hx < 0x33000000u), arg, t);  // |arg| < 2^-25: expm1(arg) rounds to arg

    // One division with a selected numerator.
    const float q = pick(large, 2.0f, -t) / (t + 2.0f);
    const float z = pick(large, 1.0f - q, q);
    // The sign of the argument, -0 included.
    return as_float(as_bits(z) | sign_of_x);
}

}  // namespace skarnvel::dsp
