// Real-time safety of process through the loaded module: malloc and friends are replaced in this
// executable (exported, so the module's calls resolve here) and count while armed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>

#include "vst3_host_harness.h"

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
void __libc_free(void*);
}

namespace {
std::atomic<bool> armed{false};
std::atomic<long> calls{0};
inline void note() noexcept {
    if (armed.load(std::memory_order_relaxed)) calls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

extern "C" {
void* malloc(std::size_t size) {
    note();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    note();
    return __libc_calloc(count, size);
}
void* realloc(void* p, std::size_t size) {
    note();
    return __libc_realloc(p, size);
}
void free(void* p) {
    if (p != nullptr) note();
    __libc_free(p);
}
void* memalign(std::size_t alignment, std::size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
    note();
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) return 12;  // ENOMEM
    *out = p;
    return 0;
}
}

namespace {

using namespace vst3host;

struct Armed {
    Armed() {
        calls.store(0);
        armed.store(true);
    }
    ~Armed() { armed.store(false); }
};

TEST(Vst3RealTime, CounterSeesTheModulesAllocations) {
    // Creating an instance allocates inside the module: the interposition must see it, or the
    // test below would prove nothing.
    Module module;
    long counted = 0;
    {
        Armed armed_scope;
        Plugin plugin(module);
        counted = calls.load();
    }
    EXPECT_GT(counted, 0);
}

TEST(Vst3RealTime, ProcessAllocatesNothing) {
    Module module;
    Plugin plugin(module);
    ASSERT_TRUE(plugin.activate(48000.0, 1024));
    for (auto& channel : plugin.in) std::fill(channel.begin(), channel.end(), 0.3f);

    ParameterChanges changes;
    for (sv::ParamID id = 66; id <= 82; ++id) {
        for (sb::int32 offset : {0, 17, 100, 511, 1023}) changes.add(id, offset, (offset % 7) / 7.0);
    }
    changes.add(9999, 3, 0.5);

    long counted = 0;
    {
        Armed armed_scope;
        plugin.process(1024, &changes);  // the first block after activation
        plugin.process(1024, &changes);
        plugin.process(0, &changes);     // a parameter flush
        plugin.process(33, nullptr);
        counted = calls.load();
    }
    EXPECT_EQ(counted, 0);
}

}  // namespace
