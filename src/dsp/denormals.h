// Flush-to-zero and denormals-are-zero for the extent of a scope, the previous mode restored
// on exit. Recursive filters decaying towards silence would otherwise crawl through denormal
// numbers at a hundred times the cost of normal ones.
#pragma once

#if defined(__x86_64__) || defined(_M_X64) || (defined(__i386__) && defined(__SSE__))
#include <xmmintrin.h>
#define SKARNVEL_DSP_HAS_MXCSR 1
#endif

// The block loops are compiled for three instruction sets and the best one the processor
// offers is chosen when the library loads (the baseline build runs everywhere). Results are
// the same on every path: the code has no contraction into fused multiply-adds.
// ThreadSanitizer builds go without: their instrumented ifunc resolvers would run before the
// sanitizer runtime is up and crash every program at load. SKARNVEL_DSP_NO_CLONES builds only
// the baseline, so that a test can check the path every processor can take.
#if defined(SKARNVEL_DSP_HAS_MXCSR) && defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__) && \
    !defined(__SANITIZE_THREAD__) && !defined(SKARNVEL_DSP_NO_CLONES)
#define SKARNVEL_DSP_CLONES __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#else
#define SKARNVEL_DSP_CLONES
#endif
// Block kernels inline into each of those clones.
#define SKARNVEL_DSP_KERNEL __attribute__((always_inline)) inline

namespace skarnvel::dsp {

#ifdef SKARNVEL_DSP_HAS_MXCSR
class ScopedFlushDenormals {
  public:
    static constexpr unsigned flags = 0x8040u;  // FTZ (bit 15) | DAZ (bit 6)
    ScopedFlushDenormals() noexcept : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | flags); }
    ~ScopedFlushDenormals() { _mm_setcsr(saved_); }
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;
    [[nodiscard]] static unsigned current() noexcept { return _mm_getcsr(); }

  private:
    unsigned saved_;
};
#else
// No control word to set on this processor: the guard does nothing.
class ScopedFlushDenormals {
  public:
    static constexpr unsigned flags = 0;
    ScopedFlushDenormals() noexcept = default;
    ScopedFlushDenormals(const ScopedFlushDenormals&) = delete;
    ScopedFlushDenormals& operator=(const ScopedFlushDenormals&) = delete;
    [[nodiscard]] static unsigned current() noexcept { return 0; }
};
#endif

}  // namespace skarnvel::dsp
