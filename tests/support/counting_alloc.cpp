/*
 * Puts a counting step in front of the process's heap calls and then forwards them to the real
 * allocator. Allocation entry points pass through note_allocation and releases through
 * note_release, which update shared atomic counters while a CountingWindow is open and call the
 * observer if one is set, window or not. The sanitizer branch gets the same two calls from runtime
 * hooks and leaves malloc and operator new alone.
 */
#include "counting_alloc.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// These four are constant-initialised, so a malloc that runs before any dynamic initialiser
// already finds them valid.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> releases{0};
std::atomic<skarnvel::test::AllocatorObserver> observer{nullptr};

// Runs inside malloc itself, so anything here that allocates would re-enter it without end.
inline void note_allocation() noexcept {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (const auto notify = observer.load(std::memory_order_relaxed)) notify(true);
}
inline void note_release(const void* p) noexcept {
    if (p == nullptr) return;
    if (counting.load(std::memory_order_relaxed)) releases.fetch_add(1, std::memory_order_relaxed);
    if (const auto notify = observer.load(std::memory_order_relaxed)) notify(false);
}

}  // namespace

#ifdef SKARNVEL_SANITIZED
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
namespace {
void malloc_hook(const volatile void*, std::size_t) { note_allocation(); }
void free_hook(const volatile void* p) { note_release(const_cast<const void*>(p)); }
// A dynamic initialiser: allocations made before it runs do not reach the hooks.
const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(malloc_hook, free_hook) != 0;
}  // namespace
#else
extern "C" {
// glibc's own entry points; forwarding to std::malloc instead would call the replacement below
// again.
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);

void* malloc(std::size_t size) {
    note_allocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    note_allocation();
    return __libc_calloc(count, size);
}
// Counts as one allocation and no release, even when an existing block is resized or moved.
void* realloc(void* p, std::size_t size) {
    note_allocation();
    return __libc_realloc(p, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}
void* memalign(std::size_t alignment, std::size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    note_allocation();
    void* p = __libc_memalign(alignment, size);
    // The error is the return value, and the caller's pointer stays untouched on failure.
    if (p == nullptr) return ENOMEM;
    *out = p;
    return 0;
}
void free(void* p) {
    note_release(p);
    __libc_free(p);
}
}  // extern "C"

namespace {
const bool hooks_installed = true;
}  // namespace

// The program's own operator new and delete go through the counted malloc above (the C++
// runtime's would too, but a statically linked one may call the C library's directly).
void* operator new(std::size_t size) {
    // malloc(0) may return null, which would be taken for exhaustion here, so an empty request
    // asks for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size == 0 ? 1 : size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align) {
    const auto a = static_cast<std::size_t>(align);
    // Rounds the size up to a multiple of the alignment, as aligned_alloc expects: 100 bytes at 64
    // gives 163 / 64 * 64 = 128.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
// Aligned blocks came from aligned_alloc, so plain free releases them too.
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#endif

namespace skarnvel::test {

bool counting_allocator_ready() noexcept { return hooks_installed; }

void set_allocator_observer(AllocatorObserver notify) noexcept { observer.store(notify); }

CountingWindow::CountingWindow() noexcept {
    // Zeroed before counting starts, so that an allocation counted on another thread is not wiped.
    allocations = 0;
    releases = 0;
    counting = true;
}

CountingWindow::~CountingWindow() { counting = false; }

AllocationCounts CountingWindow::counts() const noexcept { return {allocations.load(), releases.load()}; }

AllocationCounts CountingWindow::close() noexcept {
    // Stops before reading; the totals stay readable through counts() until the next window resets
    // them.
    counting = false;
    return counts();
}

}  // namespace skarnvel::test
