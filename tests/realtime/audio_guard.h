// The audio-thread guard (Linux, x86-64): proof that code run as the host's audio thread makes no
// system call, takes no lock and touches no allocator.
//
// The guard owns one long-lived thread, the guarded audio thread, which installs a seccomp filter
// of its own at start (per thread: the rest of the process works as usual) that traps every
// system call except those issued from the guard's own syscall instruction. Its SIGSYS handler
// re-issues a trapped call through that instruction and puts the result where the caller
// expects it, so the thread works normally (at a cost) as long as the guard is not armed. While
// an `Armed` scope is open on that thread, a trapped call is recorded with a backtrace. The lock
// primitives (pthread mutex, rwlock, condition variable, semaphore; std::mutex goes through them)
// and the allocator (the counting allocator's malloc family and operator new) are interposed in
// the test executable and record the same way when called on the armed thread. Link the target
// `skarnvel_audio_guard` (it exports the executable's symbols, so that a plug-in loaded later
// binds its lock and malloc calls to ours).
//
// The guarded thread never exits: thread exit blocks every signal before its last system calls,
// which the filter would then turn into a kill. It is parked between jobs and ends with the
// process. Jobs must not start threads (a clone re-issued from a signal handler cannot work);
// the guard refuses clone with ENOSYS.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace skarnvel::test::realtime {

enum class ViolationKind { SystemCall, Lock, Allocation };

struct Violation {
    ViolationKind kind = ViolationKind::SystemCall;
    std::string what;                    // "futex", "pthread_mutex_lock", "malloc", ...
    std::vector<std::string> backtrace;  // innermost first, symbolised where symbols are visible
};

// The guarded audio thread. `start` hands it a job and returns at once (so the calling thread
// can keep the main thread busy meanwhile); `wait` returns when the job has finished. One job at
// a time.
class AudioThread {
  public:
    static AudioThread& get();

    // False when the filter could not be installed (no seccomp in this kernel or container): the
    // tests that rely on the guard must fail, not pass vacuously.
    [[nodiscard]] bool guarded() const;
    [[nodiscard]] const std::string& error() const;

    void start(std::function<void()> job);
    void wait();
    void run(std::function<void()> job) {
        start(std::move(job));
        wait();
    }

    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

  private:
    AudioThread();
    struct Impl;
    Impl* impl_;
};

// Puts the guard on the calling thread when it is one the tests did not start (an audio
// library's own callback thread), so that Armed scopes there are checked as on AudioThread.
// Once per thread: later calls only return the first answer. Call it outside any Armed scope
// (installing makes system calls). Such a thread may end: its last system calls go through the
// guard's trap like any other, and SIGSYS stays unblocked.
bool guard_calling_thread(std::string& error);

// Arms the guard on the calling thread (only meaningful on the guarded audio thread) for its
// lifetime. Nested scopes are fine.
class Armed {
  public:
    Armed() noexcept;
    ~Armed();
    Armed(const Armed&) = delete;
    Armed& operator=(const Armed&) = delete;
};

// True while an Armed scope is open on the calling thread.
[[nodiscard]] bool armed() noexcept;

// The violations recorded since the last call (at most a fixed number are kept; later ones are
// counted in `dropped`).
std::vector<Violation> take_violations(long* dropped = nullptr);

// "system call futex", then the backtrace lines, for a test failure message.
std::string describe(const std::vector<Violation>& violations);

}  // namespace skarnvel::test::realtime
