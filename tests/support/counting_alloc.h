// Counts every heap allocation and release this process makes while a window is open, including
// those of a plug-in module loaded into it. Linking counting_alloc.cpp into a test program
// replaces malloc and its relatives and the global operator new and delete (export the
// executable's symbols so that a module loaded later binds its malloc calls to ours). In
// sanitizer builds the sanitizer's runtime owns malloc, so the counts come from its allocator
// hooks instead.
#pragma once

namespace skarnvel::test {

struct AllocationCounts {
    long allocations = 0;
    long releases = 0;  // frees of non-null pointers
};

// True once the counting is in place (checked by every test that relies on it: a counter that
// sees nothing proves nothing).
[[nodiscard]] bool counting_allocator_ready() noexcept;

// Called on every allocation (true) and release (false) of a non-null pointer the counting
// allocator sees, counted or not, on the thread that makes it. It must not allocate. The
// audio-thread guard uses it to catch the allocator on the audio thread.
using AllocatorObserver = void (*)(bool allocation) noexcept;
void set_allocator_observer(AllocatorObserver observer) noexcept;

// Counts what happens inside its lifetime; only one window is open at a time.
class CountingWindow {
  public:
    CountingWindow() noexcept;
    ~CountingWindow();
    CountingWindow(const CountingWindow&) = delete;
    CountingWindow& operator=(const CountingWindow&) = delete;

    // The counts so far; the window stays open.
    [[nodiscard]] AllocationCounts counts() const noexcept;
    // Closes the window (allocations after this are not counted) and returns its counts.
    AllocationCounts close() noexcept;
};

}  // namespace skarnvel::test
