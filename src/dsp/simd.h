// Small fixed-width vectors (the compilers' generic vector extension) for filters that run side by
// side: a lane per band, voice or tone slot. Each clone of a block kernel (denormals.h) maps them
// onto its own registers (four doubles per AVX register, eight per AVX-512 register, two per SSE
// register). Element-wise arithmetic is the scalar arithmetic lane by lane: no reassociation, no
// contraction, so a packed filter gives the bits its scalar form gives.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <type_traits>
#include <utility>

#include "dsp/primitives.h"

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
using f8 = float __attribute__((vector_size(32)));
using i8 = std::int32_t __attribute__((vector_size(32)));
using d8 = double __attribute__((vector_size(64)));

SKARNVEL_SIMD_INLINE f4 splat(float v) noexcept { return f4{v, v, v, v}; }
SKARNVEL_SIMD_INLINE d8 splat8(double v) noexcept { return d8{v, v, v, v, v, v, v, v}; }

// Lanes holding NaN or an infinity become 0 (the sign of a zero is kept), as finite_or_zero does
// for one float.
SKARNVEL_SIMD_INLINE f4 finite_or_zero(f4 v) noexcept {
    const i4 bits = (i4)v;                               // a vector cast reinterprets the bits
    const i4 finite = (bits & 0x7fffffff) < 0x7f800000;  // all ones where finite
    return (f4)(bits & finite);
}

SKARNVEL_SIMD_INLINE f8 finite_or_zero(const f8& v) noexcept {
    const i8 bits = (i8)v;
    const i8 finite = (bits & 0x7fffffff) < 0x7f800000;
    return (f8)(bits & finite);
}

// clear_below lane by lane: in each lane where every memory lies below `floor`, all become +0.
template <typename V>
bool clear_lanes_below(std::initializer_list<V*> memories, double floor) noexcept {
    using T = std::remove_cvref_t<decltype(std::declval<V>()[0])>;
    constexpr std::size_t lanes = sizeof(V) / sizeof(T);
    bool changed = false;
    for (std::size_t lane = 0; lane < lanes; ++lane) {
        bool below = true;
        for (const V* m : memories) below = below && std::fabs(static_cast<double>((*m)[lane])) < floor;
        if (!below) continue;
        for (V* m : memories) {
            changed = changed || (*m)[lane] != T{0};
            (*m)[lane] = T{0};
        }
    }
    return changed;
}

// a where `m` is all ones, b where it is 0 (m from a vector comparison).
SKARNVEL_SIMD_INLINE f4 select(i4 m, f4 a, f4 b) noexcept { return (f4)(((i4)a & m) | ((i4)b & ~m)); }

// Up to four biquads side by side (a lane each), lane by lane the arithmetic of
// Biquad::process; idle lanes have zero coefficients and stay at zero.
struct BiquadLanes {
    f4 b0{}, b1{}, b2{}, a1{}, a2{}, x1{}, x2{}, y1{}, y2{};

    void load(std::size_t lane, const Biquad& f) noexcept {
        b0[lane] = f.b0, b1[lane] = f.b1, b2[lane] = f.b2, a1[lane] = f.a1, a2[lane] = f.a2;
        x1[lane] = f.x1, x2[lane] = f.x2, y1[lane] = f.y1, y2[lane] = f.y2;
    }
    void store(std::size_t lane, Biquad& f) const noexcept {
        f.x1 = x1[lane], f.x2 = x2[lane], f.y1 = y1[lane], f.y2 = y2[lane];
    }
    SKARNVEL_SIMD_INLINE f4 process(f4 x) noexcept {
        const f4 y = finite_or_zero(b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2);
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

}  // namespace skarnvel::dsp::simd

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
