// Real-time safety of the loaded module: process (with parameter events), params.flush on the
// audio thread and reset make no heap allocation. Every allocation in this process is counted
// while a window is open: malloc and friends and operator new are replaced here (the module,
// loaded later, binds its malloc calls to this executable's), and sanitizer builds, which own
// malloc, count through the sanitizer's allocator hooks instead.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "clap_host_harness.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};
std::atomic<long> releases{0};

inline void note_allocation() {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}
inline void note_release(const void* p) {
    if (p != nullptr && counting.load(std::memory_order_relaxed)) releases.fetch_add(1, std::memory_order_relaxed);
}

// Counts what happens inside its lifetime.
struct CountingWindow {
    CountingWindow() {
        allocations = 0;
        releases = 0;
        counting = true;
    }
    ~CountingWindow() { counting = false; }
};

}  // namespace

#ifdef SKARNVEL_SANITIZED
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, std::size_t),
                                                         void (*free_hook)(const volatile void*));
namespace {
void malloc_hook(const volatile void*, std::size_t) { note_allocation(); }
void free_hook(const volatile void* p) { note_release(const_cast<const void*>(p)); }
const bool hooks_installed = __sanitizer_install_malloc_and_free_hooks(malloc_hook, free_hook) != 0;
}  // namespace
#else
extern "C" {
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
#endif

#ifndef SKARNVEL_SANITIZED
// The test executable's own operator new and delete, counted the same way.
void* operator new(std::size_t size) {
    note_allocation();
    if (void* p = __builtin_malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { __builtin_free(p); }
void operator delete[](void* p) noexcept { __builtin_free(p); }
void operator delete(void* p, std::size_t) noexcept { __builtin_free(p); }
void operator delete[](void* p, std::size_t) noexcept { __builtin_free(p); }
#endif

using skarnvel::test::AudioBuffers;
using skarnvel::test::ClapLibrary;
using skarnvel::test::ClapPluginHandle;
using skarnvel::test::InputEvents;
using skarnvel::test::OutputEvents;
using skarnvel::test::TestHost;

TEST(ClapRealTime, CountingSeesAllocations) {
    // The counter itself must work, or the test below proves nothing.
    ASSERT_TRUE(hooks_installed);
    long seen = 0;
    {
        CountingWindow window;
        void* volatile p = std::malloc(64);
        std::free(p);
        auto* volatile q = new int(3);
        delete q;
        seen = allocations.load();
    }
    EXPECT_GE(seen, 2);
}

TEST(ClapRealTime, AudioThreadCallsDoNotAllocate) {
    ClapLibrary library;
    ASSERT_TRUE(library.ok()) << library.error();
    TestHost host;
    for (const std::uint32_t channels : {2u, 1u}) {
        ClapPluginHandle plugin(library, host);
        ASSERT_TRUE(plugin && plugin.init());
        if (channels == 1) {
            const auto* configs = plugin.extension<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
            ASSERT_TRUE(configs->select(plugin.get(), 1));
        }
        ASSERT_TRUE(plugin.activate(48000.0, 1, 1024));
        const auto* params = plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);

        // Everything the host side needs is prepared before the window opens.
        AudioBuffers audio(channels, channels, 1024);
        for (std::uint32_t c = 0; c < channels; ++c) {
            for (std::uint32_t i = 0; i < 1024; ++i) audio.in(c)[i] = (i % 64 < 32 ? 0.3f : -0.3f);
        }
        InputEvents in;
        for (std::uint32_t at = 0; at < 1024; at += 40) in.add_param_value(at, 66 + (at / 40) % 17, 0.1 * (at % 7));
        in.add_param_value(17, 4242, 0.5);
        InputEvents flush_in;
        flush_in.add_param_value(0, 74, 0.3);
        OutputEvents out;
        clap_process_t blocks[3] = {plugin.make_process(&audio, &in, &out, 1024),
                                    plugin.make_process(&audio, &in, &out, 333),
                                    plugin.make_process(&audio, nullptr, &out, 1)};

        {
            CountingWindow window;
            plugin.get()->start_processing(plugin.get());
            for (const clap_process_t& block : blocks) {
                EXPECT_EQ(plugin.get()->process(plugin.get(), &block), CLAP_PROCESS_CONTINUE);
            }
            plugin.get()->reset(plugin.get());
            EXPECT_EQ(plugin.get()->process(plugin.get(), &blocks[0]), CLAP_PROCESS_CONTINUE);
            plugin.get()->stop_processing(plugin.get());
            params->flush(plugin.get(), flush_in.list(), out.list());
        }
        EXPECT_EQ(allocations.load(), 0) << channels << " channel(s)";
        EXPECT_EQ(releases.load(), 0) << channels << " channel(s)";
        EXPECT_TRUE(audio.outputs_written());
    }
}
