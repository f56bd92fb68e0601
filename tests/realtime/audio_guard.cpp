/*
 * Catches system calls, lock calls and allocator calls made while the calling thread is armed, and
 * turns them into readable reports. The three sources, a SIGSYS handler fed by a per-thread
 * seccomp filter, an observer in the counting allocator and interposed lock functions, meet in
 * record(), which fills a fixed table without allocating. Take_violations() later drains that
 * table on an unarmed thread, where looking up symbols and building strings is allowed.
 * AudioThread passes jobs to its parked thread through one mutex and condition variable. The
 * signal handler must be in place before a filter is installed, and the table should be drained
 * after the armed work has ended.
 */
#include "audio_guard.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>

#include "counting_alloc.h"

// The one syscall instruction the filter lets through: the SIGSYS handler re-issues trapped calls
// here. Arguments as a C call (number, then up to six), moved into the kernel's registers.
asm(R"(
    .text
    .globl skarnvel_guard_syscall
    .hidden skarnvel_guard_syscall
    .type skarnvel_guard_syscall, @function
skarnvel_guard_syscall:
    .cfi_startproc
    movq %rdi, %rax
    movq %rsi, %rdi
    movq %rdx, %rsi
    movq %rcx, %rdx
    movq %r8, %r10
    movq %r9, %r8
    movq 8(%rsp), %r9
    syscall
    .globl skarnvel_guard_syscall_after
    .hidden skarnvel_guard_syscall_after
skarnvel_guard_syscall_after:
    ret
    .cfi_endproc
    .size skarnvel_guard_syscall, .-skarnvel_guard_syscall
)");

// Returns the kernel's raw result, so a failure is a negative errno value and errno itself is
// untouched. That is the form a trapped caller expects in RAX. The C convention passes the seventh
// argument on the stack, which is why the assembly reads a6 from 8(%rsp), just above the return
// address.
extern "C" long skarnvel_guard_syscall(long nr, long a1, long a2, long a3, long a4, long a5, long a6);
// The address the kernel reports for a call from the instruction above (the one after it).
extern "C" const char skarnvel_guard_syscall_after[];

namespace skarnvel::test::realtime {
namespace {

// ---- recording (async-signal-safe: fixed storage, atomics, backtrace() once preloaded) ----

constexpr int max_records = 64;
// A deeper stack loses its outermost frames, since backtrace() fills the array from the innermost
// one.
constexpr int max_frames = 32;

// One slot of the table. It stores plain values and a pointer, so filling it allocates nothing;
// `what` must therefore point to storage that outlives the slot, and the callers here pass string
// literals. `ready` is set last and tells the reader that the other fields are complete.
struct Record {
    std::atomic<bool> ready{false};
    ViolationKind kind = ViolationKind::SystemCall;
    const char* what = nullptr;  // null for a system call: `number` names it
    long number = 0;
    int depth = 0;
    std::array<void*, max_frames> frames{};
};

std::array<Record, max_records> records;
// Counts claimed slots, not stored records, so it can run past the table: after 70 violations it
// holds 70, with 64 kept and 6 counted as dropped. Readers must clamp it to max_records.
std::atomic<int> next_record{0};
std::atomic<long> dropped_records{0};

// Initial-exec TLS: reading these never calls into the dynamic linker (which may allocate).
__attribute__((tls_model("initial-exec"))) thread_local int armed_depth = 0;
// Set while this thread is inside record(). Whatever backtrace() does there can reach the SIGSYS
// handler or an interposed function again, and without the flag that would recurse and report the
// guard's own work.
__attribute__((tls_model("initial-exec"))) thread_local bool in_guard = false;

// The shared entry point of all three sources. On an unarmed thread it returns after one
// thread-local test, which lets the interposed functions call it unconditionally.
void record(ViolationKind kind, const char* what, long number) noexcept {
    if (armed_depth == 0 || in_guard) return;
    in_guard = true;
    // The atomic increment gives each caller its own slot, so two armed threads can record at once
    // without a lock. Relaxed order is enough because `ready` publishes the contents.
    const int slot = next_record.fetch_add(1, std::memory_order_relaxed);
    if (slot >= max_records) {
        dropped_records.fetch_add(1, std::memory_order_relaxed);
    } else {
        Record& r = records[static_cast<std::size_t>(slot)];
        r.kind = kind;
        r.what = what;
        r.number = number;
        r.depth = backtrace(r.frames.data(), max_frames);
        // The release store pairs with the acquire load in take_violations(): a reader that sees
        // true also sees the fields written above.
        r.ready.store(true, std::memory_order_release);
    }
    in_guard = false;
}

// ---- the SIGSYS handler ----

// rt_sigprocmask must act on the mask the thread gets back when the handler returns, never
// block SIGSYS (a trapped call with SIGSYS blocked kills the process).
long emulate_sigprocmask(ucontext_t* uc, long how, const void* set, void* old, long size) noexcept {
    // The kernel's signal mask on x86-64 is 64 bits, so 8 bytes is the only size accepted; copying
    // just that much also stays clear of the larger sigset_t of the C library.
    if (size != 8) return -EINVAL;
    std::uint64_t mask = 0;
    std::memcpy(&mask, &uc->uc_sigmask, sizeof mask);
    const std::uint64_t before = mask;
    // A null set is a pure query: `how` is then ignored and the mask stays as it is.
    if (set != nullptr) {
        std::uint64_t change = 0;
        std::memcpy(&change, set, sizeof change);
        if (how == SIG_BLOCK) {
            mask |= change;
        } else if (how == SIG_UNBLOCK) {
            mask &= ~change;
        } else if (how == SIG_SETMASK) {
            mask = change;
        } else {
            return -EINVAL;
        }
        // Signal n occupies bit n - 1, so SIGSYS, 31 on x86-64, is bit 30. Clearing it after all
        // three operations means that even a request to block every signal leaves SIGSYS
        // deliverable. The caller is not told of the difference.
        mask &= ~(std::uint64_t{1} << (SIGSYS - 1));
        std::memcpy(&uc->uc_sigmask, &mask, sizeof mask);
    }
    // The old mask is the one from before the change, and it is written last so that `set` and
    // `old` may point to the same memory.
    if (old != nullptr) std::memcpy(old, &before, sizeof before);
    return 0;
}

// Runs on the thread that made the trapped call, with that call's registers saved in the context.
// Edits to the saved context take effect when the handler returns.
void on_sigsys(int, siginfo_t* info, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    greg_t* r = uc->uc_mcontext.gregs;
    const long nr = info->si_syscall;
    // Recorded before the call is re-issued, because some calls, such as exit, do not come back.
    record(ViolationKind::SystemCall, nullptr, nr);
    long result = 0;
    switch (nr) {
        case SYS_clone:
        case SYS_clone3:
        case SYS_fork:
        case SYS_vfork:
            // The caller sees an ordinary failure with ENOSYS, as if the kernel lacked the call.
            result = -ENOSYS;
            break;
        case SYS_rt_sigprocmask:
            // Re-issuing this one would change only the handler's own mask, which the return from
            // the signal replaces with the saved one; the saved mask is edited instead.
            result = emulate_sigprocmask(uc, r[REG_RDI], reinterpret_cast<const void*>(r[REG_RSI]),
                                         reinterpret_cast<void*>(r[REG_RDX]), r[REG_R10]);
            break;
        default:
            // The kernel takes its fourth argument in R10, not in RCX as a C function does,
            // because the syscall instruction overwrites RCX.
            result = skarnvel_guard_syscall(nr, r[REG_RDI], r[REG_RSI], r[REG_RDX], r[REG_R10], r[REG_R8], r[REG_R9]);
    }
    // The saved instruction pointer is already past the trapped instruction, so the thread resumes
    // there and finds this value as the call's result.
    r[REG_RAX] = result;
}

// Traps every system call of the calling thread except rt_sigreturn and those made by the
// trampoline. No TSYNC: the other threads keep their (absent) filters.
bool install_filter(std::string& error) {
    // Filters compare 32 bits at a time, so the allowed address is split into halves. For example
    // 0x00007f1234567890 becomes low 0x34567890 and high 0x00007f12; on this little-endian machine
    // the low half comes first in seccomp_data.
    const auto ip = reinterpret_cast<std::uintptr_t>(skarnvel_guard_syscall_after);
    const auto ip_low = static_cast<std::uint32_t>(ip & 0xffffffffu);
    const auto ip_high = static_cast<std::uint32_t>(ip >> 32);
    // Jump counts are relative to the next instruction. The rt_sigreturn test is at index 4, so
    // its 4 leads to 5 + 4 = 9, the ALLOW; a mismatch of the low half at index 6 leads to 7 + 3 =
    // 10, the final TRAP. Adding or removing an instruction means recounting these. Rt_sigreturn
    // must pass untrapped, since it is how the handler itself returns.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_rt_sigreturn, 4, 0),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ip_low, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, instruction_pointer) + 4),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ip_high, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
    };
    sock_fprog prog{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    // An unprivileged thread may install a filter only after giving up new privileges. Neither
    // step can be undone for the thread.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        error = std::string("PR_SET_NO_NEW_PRIVS: ") + std::strerror(errno);
        return false;
    }
    // From a successful return onward this thread's calls trap, so the SIGSYS handler must already
    // be installed; with the default action the next call would kill the process.
    if (syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &prog) != 0) {
        error = std::string("seccomp: ") + std::strerror(errno);
        return false;
    }
    return true;
}

// ---- names ----

const char* syscall_name(long nr) {
    struct Name {
        long nr;
        const char* name;
    };
    static constexpr Name names[] = {
        {SYS_read, "read"},
        {SYS_write, "write"},
        {SYS_open, "open"},
        {SYS_openat, "openat"},
        {SYS_close, "close"},
        {SYS_stat, "stat"},
        {SYS_fstat, "fstat"},
        {SYS_newfstatat, "newfstatat"},
        {SYS_poll, "poll"},
        {SYS_ppoll, "ppoll"},
        {SYS_lseek, "lseek"},
        {SYS_mmap, "mmap"},
        {SYS_mprotect, "mprotect"},
        {SYS_munmap, "munmap"},
        {SYS_mremap, "mremap"},
        {SYS_madvise, "madvise"},
        {SYS_brk, "brk"},
        {SYS_rt_sigaction, "rt_sigaction"},
        {SYS_rt_sigprocmask, "rt_sigprocmask"},
        {SYS_ioctl, "ioctl"},
        {SYS_writev, "writev"},
        {SYS_sched_yield, "sched_yield"},
        {SYS_nanosleep, "nanosleep"},
        {SYS_clock_nanosleep, "clock_nanosleep"},
        {SYS_clock_gettime, "clock_gettime"},
        {SYS_gettimeofday, "gettimeofday"},
        {SYS_getpid, "getpid"},
        {SYS_getppid, "getppid"},
        {SYS_gettid, "gettid"},
        {SYS_clone, "clone"},
        {SYS_clone3, "clone3"},
        {SYS_fork, "fork"},
        {SYS_vfork, "vfork"},
        {SYS_futex, "futex"},
        {SYS_sendmsg, "sendmsg"},
        {SYS_recvmsg, "recvmsg"},
        {SYS_getrandom, "getrandom"},
        {SYS_exit, "exit"},
        {SYS_exit_group, "exit_group"},
    };
    for (const Name& n : names)
        if (n.nr == nr) return n.name;
    // Null is a normal answer: take_violations() then prints the number, for example "syscall
    // 9999".
    return nullptr;
}

// Builds address, symbol with offset, then module with offset, leaving out what dladdr() cannot
// supply. A frame at 0x1050 in a function that starts at 0x1000 gets "+0x50". It allocates, so it
// belongs to reporting and not to record().
std::string symbolise(void* frame) {
    char address[32];
    std::snprintf(address, sizeof address, "%p", frame);
    Dl_info info{};
    if (dladdr(frame, &info) == 0 || info.dli_fname == nullptr) return address;
    std::string line = address;
    line += ' ';
    if (info.dli_sname != nullptr) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status);
        // A name that does not demangle is printed as it stands. The demangled buffer comes from
        // malloc, hence the free below, which accepts null.
        line += status == 0 && demangled != nullptr ? demangled : info.dli_sname;
        std::free(demangled);
        char offset[32];
        std::snprintf(offset, sizeof offset, "+0x%zx",
                      static_cast<std::size_t>(static_cast<char*>(frame) - static_cast<char*>(info.dli_saddr)));
        line += offset;
        line += ' ';
    }
    // The module and offset, for addr2line when the symbol is not exported.
    char offset[32];
    std::snprintf(offset, sizeof offset, "+0x%zx",
                  static_cast<std::size_t>(static_cast<char*>(frame) - static_cast<char*>(info.dli_fbase)));
    line += std::string("(") + info.dli_fname + offset + ")";
    return line;
}

// A sanitizer's own checks (UBSan's type cache, ASan's reports) make system calls of their own in
// instrumented builds; those belong to the test build, not to the code under test. Interceptors
// (a sanitizer's write, say) carry the C function's name and still count.
bool inside_sanitizer_check(const Record& r) {
    for (int f = 0; f < r.depth; ++f) {
        Dl_info info{};
        // A frame without a visible symbol says nothing either way, so the search goes on to the
        // outer frames.
        if (dladdr(r.frames[static_cast<std::size_t>(f)], &info) == 0 || info.dli_sname == nullptr) continue;
        const std::string_view name = info.dli_sname;
        if (name.starts_with("__ubsan_handle_") || name.starts_with("__asan_") || name.starts_with("__sanitizer_"))
            return true;
    }
    return false;
}

void on_allocator_call(bool allocation) noexcept {
    record(ViolationKind::Allocation, allocation ? "malloc" : "free", 0);
}

}  // namespace

// ---- the guarded thread ----

struct AudioThread::Impl {
    std::mutex mutex;
    // Serves three conditions: ready, has_job and not busy. Waiters on different conditions share
    // it, which is why each change uses notify_all.
    std::condition_variable changed;
    std::function<void()> job;
    bool has_job = false;
    // True from start() until the job has ended, not just while it runs, so a wait() that comes
    // before the thread has woken still blocks.
    bool busy = false;
    bool ready = false;
    bool guarded = false;
    std::string error;
    std::exception_ptr failure;

    void body() {
        // backtrace() loads its unwinder on first use, which allocates and opens files.
        void* frame = nullptr;
        backtrace(&frame, 1);
        std::string why;
        const bool ok = install_filter(why);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            guarded = ok;
            error = why;
            ready = true;
        }
        changed.notify_all();
        for (;;) {
            std::function<void()> next;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [this] { return has_job; });
                next = std::move(job);
                // This flag, not the state of the moved-from `job`, says whether there is work;
                // leaving it set would run an empty function on the next round.
                has_job = false;
            }
            std::exception_ptr thrown;
            try {
                next();
            } catch (...) {
                // An exception leaving the thread's function would end the process, so it is kept
                // here and rethrown by wait() on the waiting thread.
                thrown = std::current_exception();
            }
            // Destroys the job and its captures before busy is cleared, so nothing of it is left
            // on this thread when wait() returns and the caller's locals go out of scope.
            next = nullptr;
            {
                const std::lock_guard<std::mutex> lock(mutex);
                failure = thrown;
                busy = false;
            }
            changed.notify_all();
        }
    }
};

AudioThread::AudioThread() : impl_(new Impl) {
    struct sigaction action {};
    action.sa_sigaction = on_sigsys;
    // SA_SIGINFO supplies the call number and the saved registers. SA_NODEFER keeps SIGSYS
    // unblocked inside the handler, so a call made there, by backtrace() for instance, traps in a
    // nested handler instead of killing the process.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSYS, &action, nullptr);
    set_allocator_observer(on_allocator_call);
    // Never joined: see the header.
    std::thread([impl = impl_] { impl->body(); }).detach();
    std::unique_lock<std::mutex> lock(impl_->mutex);
    // Returning only after the filter attempt has finished makes its outcome final before anyone
    // can ask for it.
    impl_->changed.wait(lock, [this] { return impl_->ready; });
}

AudioThread& AudioThread::get() {
    static AudioThread* thread = new AudioThread;  // lives until the process ends
    return *thread;
}

// Read without the mutex: both this and the error text are written once, before the constructor
// returns.
bool AudioThread::guarded() const { return impl_->guarded; }
const std::string& AudioThread::error() const { return impl_->error; }

// Wait for the previous job first; a second start() before the thread picks up the first would
// replace it.
void AudioThread::start(std::function<void()> job) {
    {
        const std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->job = std::move(job);
        impl_->has_job = true;
        impl_->busy = true;
    }
    impl_->changed.notify_all();
}

void AudioThread::wait() {
    std::exception_ptr failure;
    {
        std::unique_lock<std::mutex> lock(impl_->mutex);
        impl_->changed.wait(lock, [this] { return !impl_->busy; });
        failure = impl_->failure;
        // Cleared so that one failure is thrown once, and a later wait() with no new job returns
        // quietly.
        impl_->failure = nullptr;
    }
    if (failure) std::rethrow_exception(failure);
}

// The state is kept per thread, so repeated calls do not stack further filters. After a failure, a
// later call with an empty error string gets a general message, while the first call reports the
// failing step.
bool guard_calling_thread(std::string& error) {
    static thread_local int state = 0;  // 0: not yet, 1: guarded, 2: failed
    if (state == 0) {
        (void)AudioThread::get();  // the SIGSYS handler and the allocator observer, process-wide
        void* frame = nullptr;
        // Loads the unwinder while calls are still untrapped and the thread is unarmed, so the
        // first record does not have to.
        backtrace(&frame, 1);
        state = install_filter(error) ? 1 : 2;
    }
    if (state == 2 && error.empty()) error = "the guard could not be installed on this thread";
    return state == 1;
}

// ---- arming ----

Armed::Armed() noexcept { ++armed_depth; }
Armed::~Armed() { --armed_depth; }
bool armed() noexcept { return armed_depth > 0; }

// Call it when no armed code is running. Resetting the slot counter while another thread records
// would hand out the same slots again.
std::vector<Violation> take_violations(long* dropped) {
    std::vector<Violation> out;
    const int count = std::min(next_record.load(), max_records);
    for (int i = 0; i < count; ++i) {
        Record& r = records[static_cast<std::size_t>(i)];
        // Skips a slot that was claimed but not yet filled.
        if (!r.ready.load(std::memory_order_acquire)) continue;
        r.ready.store(false, std::memory_order_relaxed);
        // Only system calls are excused this way; locks and allocations under a sanitizer frame
        // still count. The excused record has used up a slot all the same.
        if (r.kind == ViolationKind::SystemCall && inside_sanitizer_check(r)) continue;
        Violation v;
        v.kind = r.kind;
        if (r.what != nullptr) {
            v.what = r.what;
        } else {
            const char* name = syscall_name(r.number);
            v.what = name != nullptr ? name : "syscall " + std::to_string(r.number);
        }
        for (int f = 0; f < r.depth; ++f) v.backtrace.push_back(symbolise(r.frames[static_cast<std::size_t>(f)]));
        out.push_back(std::move(v));
    }
    // With a null pointer the count is not cleared and carries over to the next call that asks for
    // it.
    if (dropped != nullptr) *dropped = dropped_records.exchange(0);
    next_record.store(0);
    return out;
}

// An empty list gives an empty string. Otherwise each violation starts a line such as "lock
// pthread_mutex_lock on the audio thread", followed by its indented frames.
std::string describe(const std::vector<Violation>& violations) {
    std::string text;
    for (const Violation& v : violations) {
        text += v.kind == ViolationKind::SystemCall ? "system call "
                : v.kind == ViolationKind::Lock     ? "lock "
                                                    : "allocator ";
        text += v.what + " on the audio thread\n";
        for (const std::string& line : v.backtrace) text += "    " + line + "\n";
    }
    return text;
}

}  // namespace skarnvel::test::realtime

// ---- the lock primitives, interposed ----
//
// Each records when called on the armed thread, then forwards to the next definition (the C
// library's, or a sanitizer's interceptor). The forward is looked up on first use, which is
// never on the armed thread: the process takes locks long before any test arms the guard.

namespace {

// RTLD_NEXT searches the modules after this one. A default lookup could find the interposing
// function itself and recurse without end. The result is cached in the caller's slot.
template <typename Function>
Function next_definition(Function& slot, const char* name) {
    if (slot == nullptr) slot = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    return slot;
}

}  // namespace

// The name serves as the exported symbol, the recorded text and the lookup key, so it must match
// the library's spelling exactly. Each function has its own static pointer; being initialised with
// a constant, it needs no run-time initialisation guard. Recording comes first, so an attempt is
// reported even if the forwarded call then blocks.
#define SKARNVEL_INTERPOSE(ret, name, params, args)                                                \
    extern "C" ret name params {                                                                   \
        skarnvel::test::realtime::record(skarnvel::test::realtime::ViolationKind::Lock, #name, 0); \
        static ret(*real) params = nullptr;                                                        \
        return next_definition(real, #name) args;                                                  \
    }

// NOLINTBEGIN
SKARNVEL_INTERPOSE(int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
SKARNVEL_INTERPOSE(int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
SKARNVEL_INTERPOSE(int, pthread_mutex_timedlock, (pthread_mutex_t * m, const struct timespec* t), (m, t))
SKARNVEL_INTERPOSE(int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
SKARNVEL_INTERPOSE(int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
SKARNVEL_INTERPOSE(int, pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))
SKARNVEL_INTERPOSE(int, pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))
SKARNVEL_INTERPOSE(int, pthread_rwlock_timedrdlock, (pthread_rwlock_t * l, const struct timespec* t), (l, t))
SKARNVEL_INTERPOSE(int, pthread_rwlock_timedwrlock, (pthread_rwlock_t * l, const struct timespec* t), (l, t))
SKARNVEL_INTERPOSE(int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m))
SKARNVEL_INTERPOSE(int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const struct timespec* t),
                   (c, m, t))
SKARNVEL_INTERPOSE(int, pthread_cond_clockwait,
                   (pthread_cond_t * c, pthread_mutex_t* m, clockid_t k, const struct timespec* t), (c, m, k, t))
SKARNVEL_INTERPOSE(int, pthread_cond_signal, (pthread_cond_t * c), (c))
SKARNVEL_INTERPOSE(int, pthread_cond_broadcast, (pthread_cond_t * c), (c))
SKARNVEL_INTERPOSE(int, pthread_spin_lock, (pthread_spinlock_t * s), (s))
SKARNVEL_INTERPOSE(int, pthread_spin_trylock, (pthread_spinlock_t * s), (s))
SKARNVEL_INTERPOSE(int, sem_wait, (sem_t * s), (s))
SKARNVEL_INTERPOSE(int, sem_trywait, (sem_t * s), (s))
SKARNVEL_INTERPOSE(int, sem_timedwait, (sem_t * s, const struct timespec* t), (s, t))
SKARNVEL_INTERPOSE(int, sem_post, (sem_t * s), (s))
// NOLINTEND
