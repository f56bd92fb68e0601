// The engine allocates in init only: reset, set_controls and process must not touch the heap.
// This executable replaces the global operator new (and, outside AddressSanitizer, malloc and
// its relatives) with counting versions.
// Our own operator new allocates with malloc, so freeing with free is the matching call.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "dsp/skarnvel.h"
#include "signals.h"

// A sanitizer runtime owns malloc (SKARNVEL_SANITIZED: the build links one, even where this
// file is not instrumented); then only operator new is counted.
#if defined(SKARNVEL_SANITIZED) || defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SKARNVEL_TEST_INTERPOSE_MALLOC 0
#else
#define SKARNVEL_TEST_INTERPOSE_MALLOC 1
#endif

namespace {
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
void note() noexcept {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

#if SKARNVEL_TEST_INTERPOSE_MALLOC
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);

void* malloc(std::size_t n) {
    note();
    return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) {
    note();
    return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) {
    note();
    return __libc_realloc(p, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    note();
    return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    note();
    void* p = __libc_memalign(alignment, n);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}
#endif

void* operator new(std::size_t n) {
    note();
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    note();
    return std::malloc(n == 0 ? 1 : n);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return ::operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) {
    note();
    const std::size_t al = static_cast<std::size_t>(a);
    void* p = std::aligned_alloc(al, (n + al - 1) / al * al);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n, std::align_val_t a) { return ::operator new(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace skarnvel::dsp {
namespace {

struct NullMeters final : MeterSink {
    void write_meter(std::uint32_t, float v) noexcept override { sum += v; }
    float sum = 0.0f;
};

class Counting {
  public:
    Counting() {
        allocations = 0;
        counting = true;
    }
    ~Counting() { counting = false; }
    long stop() {
        counting = false;
        return allocations.load();
    }
};

TEST(Allocation, OnlyInitAllocates) {
    Skarnvel engine;
    ParamValues values;
    {
        Counting c;
        engine.init(values);
        EXPECT_GT(c.stop(), 0) << "the counting allocator is not in place";
    }
    std::vector<float> l = test::pluck(16385, 110.0, 48000.0, 0.8);
    std::vector<float> r = test::sine(16385, 220.0, 48000.0, 0.5);
    std::vector<float> ol(16385), orr(16385);  // room for the refused max + 1 block
    const float* ins[2] = {l.data(), r.data()};
    float* outs[2] = {ol.data(), orr.data()};
    NullMeters meters;

    Counting c;
    const double rates[] = {44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
    for (double rate : rates) {
        for (std::uint32_t max : {64u, 512u, 16384u}) {
            engine.reset(rate, max, values);
            for (std::uint32_t k = 0; k < 6; ++k) {
                values.distortion = 0.1 * k;
                values.mode = k % 3;
                values.bypass = k == 4;
                values.low = 0.2 + 0.1 * k;
                engine.process({ins, outs, 2, 2, max}, values, &meters);
                engine.process({ins, outs, 1, 1, max / 2}, values, nullptr);
                engine.process({ins, outs, 2, 1, max}, values, &meters);      // refused
                engine.process({ins, outs, 2, 2, max + 1}, values, &meters);  // refused
                engine.process({ins, outs, 2, 2, 0}, values, &meters);
            }
        }
    }
    EXPECT_EQ(c.stop(), 0);
}

}  // namespace
}  // namespace skarnvel::dsp
