// The guard itself: a deliberate system call, lock and allocation on the armed audio thread each
// fail with their name and a backtrace through the function that made them; unarmed, the same
// thread works normally, and the other threads never see the filter.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <semaphore>
#include <shared_mutex>
#include <string>

#include "audio_guard.h"

using namespace skarnvel::test::realtime;

// Deliberate faults, with external names so that the backtrace can name them (the test
// executable exports its symbols); the barrier keeps each call out of tail position, so the
// fault's own frame stays on the stack.
#define KEEP_FRAME() asm volatile("" ::: "memory")
extern "C" __attribute__((noinline)) void guard_fault_syscall() {
    syscall(SYS_getppid);
    KEEP_FRAME();
}
extern "C" __attribute__((noinline)) void guard_fault_write() {
    const char c = 0;
    (void)!write(-1, &c, 1);
    KEEP_FRAME();
}
extern "C" __attribute__((noinline)) void guard_fault_mutex() {
    static std::mutex m;
    const std::lock_guard<std::mutex> lock(m);
    KEEP_FRAME();
}
extern "C" __attribute__((noinline)) void guard_fault_shared_mutex() {
    static std::shared_mutex m;
    const std::shared_lock<std::shared_mutex> lock(m);
    KEEP_FRAME();
}
extern "C" __attribute__((noinline)) void guard_fault_allocation() {
    int* volatile p = new int(1);
    delete p;
    KEEP_FRAME();
}

namespace {

struct Fault {
    const char* name;
    void (*fault)();
    ViolationKind kind;
    const char* what;
};

const Fault faults[] = {
    {"guard_fault_syscall", guard_fault_syscall, ViolationKind::SystemCall, "getppid"},
    {"guard_fault_write", guard_fault_write, ViolationKind::SystemCall, "write"},
    {"guard_fault_mutex", guard_fault_mutex, ViolationKind::Lock, "pthread_mutex_lock"},
    {"guard_fault_shared_mutex", guard_fault_shared_mutex, ViolationKind::Lock, "pthread_rwlock_rdlock"},
    {"guard_fault_allocation", guard_fault_allocation, ViolationKind::Allocation, "malloc"},
};

class AudioGuard : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(AudioThread::get().guarded()) << AudioThread::get().error();
        (void)take_violations();
    }
};

TEST_F(AudioGuard, CatchesEachKindOfFaultWithItsName) {
    for (const Fault& f : faults) {
        AudioThread::get().run([&] {
            const Armed armed;
            f.fault();
        });
        const auto seen = take_violations();
        ASSERT_FALSE(seen.empty()) << f.name << " went unnoticed";
        EXPECT_EQ(seen.front().kind, f.kind) << f.name;
        EXPECT_EQ(seen.front().what, f.what) << f.name;
        const std::string text = describe(seen);
        EXPECT_NE(text.find(f.name), std::string::npos) << "the backtrace misses the culprit:\n" << text;
    }
}

TEST_F(AudioGuard, ArmedWorkWithoutFaultsPassesAndFaultyCallsStillReturnTheirResults) {
    std::atomic<long> sum{0};
    long parent = 0;
    AudioThread::get().run([&] {
        const Armed armed;
        float x = 0.25f;
        for (int i = 0; i < 100000; ++i) {
            x = std::tanh(x * 1.5f + 0.01f);
            sum.fetch_add(1, std::memory_order_relaxed);
        }
        if (!(x > 0.0f)) sum = -1;
    });
    EXPECT_EQ(sum.load(), 100000);
    EXPECT_TRUE(take_violations().empty());

    // The guard reports a call but lets it happen, so the code under test runs on as it would.
    AudioThread::get().run([&] {
        const Armed armed;
        parent = syscall(SYS_getppid);
    });
    EXPECT_EQ(take_violations().size(), 1u);
    EXPECT_EQ(parent, getppid());
}

TEST_F(AudioGuard, UnarmedTheAudioThreadWorksAndTheOtherThreadsAreUnfiltered) {
    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe(fds), 0);
    std::atomic<bool> written{false};
    AudioThread::get().start([&] {
        // System calls, locks and allocations, all allowed while not armed.
        std::string text = "through the trap";
        static std::mutex m;
        const std::lock_guard<std::mutex> lock(m);
        written = write(fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    });
    // Meanwhile this thread makes system calls of its own, unfiltered.
    char buffer[32] = {};
    const ssize_t got = read(fds[0], buffer, sizeof buffer - 1);
    AudioThread::get().wait();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "through the trap");
    EXPECT_GT(syscall(SYS_gettid), 0);
    close(fds[0]);
    close(fds[1]);
    EXPECT_TRUE(take_violations().empty());
}

}  // namespace
