// Small fixed-width vectors (the compilers' generic vector extension) for filters that run side by
// side: a lane per band, voice or tone slot. Each clone of a block kernel (denormals.h) maps them
// onto its own registers (four doubles per AVX register, eight per AVX-512 register, two per SSE
// register). Element-wise arithmetic is the scalar arithmetic lane by lane: no reassociation, no
// contraction, so a packed filter gives the bits its scalar form gives.
#pragma once

#include <bit>
#include <cstdint>

// The helpers below always inline into the block kernels, so no vector ever crosses a call;
// the compiler's note that passing one by value would differ between instruction sets does not
// apply to them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#endif
#define SKARNVEL_SIMD_INLINE [[nodiscard]] __attribute__((always_inline)) inline

namespace skarnvel::dsp::simd {

using f4 = float __attribute__((vector_size(16)));
using i4 = std::int32_t __attribute__((vector_size(16)));
using d8 = double __attribute__((vector_size(64)));

SKARNVEL_SIMD_INLINE f4 splat(float v) noexcept { return f4{v, v, v, v}; }
SKARNVEL_SIMD_INLINE d8 splat8(double v) noexcept { return d8{v, v, v, v, v, v, v, v}; }

// Lanes holding NaN or an infinity become 0 (the sign of a zero is kept), as finite_or_zero does
// for one float.
SKARNVEL_SIMD_INLINE f4 finite_or_zero(f4 v) noexcept {
    const i4 bits = std::bit_cast<i4>(v);
    const i4 finite = (bits & 0x7fffffff) < 0x7f800000;  // all ones where finite
    return std::bit_cast<f4>(bits & finite);
}

}  // namespace skarnvel::dsp::simd

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
