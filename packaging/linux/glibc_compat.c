// The shipped Linux binaries are built on a newer glibc than the one they must load on (2.31:
// Ubuntu 20.04, Debian 11). A program linked here takes the newest version of every glibc symbol
// it calls, and the static C++ runtime inside it (libstdc++, libgcc's unwinder) calls a few
// functions that older glibc does not have at all. The link step of each shipped binary
// redirects those references here with `-Wl,--wrap=NAME` (cmake/glibc-compat.cmake holds the
// list), and each __wrap_NAME below either calls the same function under the oldest version that
// glibc still exports, or, where 2.31 has no such function, does the work itself.
//
// The old versions are what older glibc calls these functions; newer glibc keeps them as
// compatibility symbols, so one binary runs on both. Where the newer glibc added a symbol version
// without changing the computation (log, pow: only the error handling of the retired SVID mode
// differs; hypotf: the old name wraps the same routine) the results are the same bits, which
// tests/install/glibc_compat_test.c checks on the build machine.
//
// Nothing here allocates or locks except where the function it stands for does.
#define _GNU_SOURCE 1
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

// The version goes in a string: a formatter would split GLIBC_2.2.5 as a number.
#define SKARNVEL_OLD(local, versioned) __asm__(".symver " #local "," versioned)

// Math: the same routines under the names of glibc 2.2.5.
SKARNVEL_OLD(old_log, "log@GLIBC_2.2.5");
SKARNVEL_OLD(old_pow, "pow@GLIBC_2.2.5");
SKARNVEL_OLD(old_exp, "exp@GLIBC_2.2.5");
SKARNVEL_OLD(old_log2, "log2@GLIBC_2.2.5");
SKARNVEL_OLD(old_exp2, "exp2@GLIBC_2.2.5");
SKARNVEL_OLD(old_hypotf, "hypotf@GLIBC_2.2.5");
double old_log(double);
double old_pow(double, double);
double old_exp(double);
double old_log2(double);
double old_exp2(double);
float old_hypotf(float, float);
double __wrap_log(double x) { return old_log(x); }
double __wrap_pow(double x, double y) { return old_pow(x, y); }
double __wrap_exp(double x) { return old_exp(x); }
double __wrap_log2(double x) { return old_log2(x); }
double __wrap_exp2(double x) { return old_exp2(x); }
float __wrap_hypotf(float x, float y) { return old_hypotf(x, y); }

// The dynamic loader's interface moved from libdl into libc in 2.34 and got a new version there;
// the old one lives in libdl.so.2 on older systems (which the link step names as needed).
SKARNVEL_OLD(old_dlopen, "dlopen@GLIBC_2.2.5");
SKARNVEL_OLD(old_dlsym, "dlsym@GLIBC_2.2.5");
SKARNVEL_OLD(old_dlvsym, "dlvsym@GLIBC_2.2.5");
SKARNVEL_OLD(old_dlclose, "dlclose@GLIBC_2.2.5");
SKARNVEL_OLD(old_dlerror, "dlerror@GLIBC_2.2.5");
SKARNVEL_OLD(old_dladdr, "dladdr@GLIBC_2.2.5");
SKARNVEL_OLD(old_dladdr1, "dladdr1@GLIBC_2.3.3");
void* old_dlopen(const char*, int);
void* old_dlsym(void*, const char*);
void* old_dlvsym(void*, const char*, const char*);
int old_dlclose(void*);
char* old_dlerror(void);
int old_dladdr(const void*, Dl_info*);
int old_dladdr1(const void*, Dl_info*, void**, int);
void* __wrap_dlopen(const char* file, int mode) { return old_dlopen(file, mode); }
void* __wrap_dlsym(void* handle, const char* name) { return old_dlsym(handle, name); }
void* __wrap_dlvsym(void* handle, const char* name, const char* version) { return old_dlvsym(handle, name, version); }
int __wrap_dlclose(void* handle) { return old_dlclose(handle); }
char* __wrap_dlerror(void) { return old_dlerror(); }
int __wrap_dladdr(const void* address, Dl_info* info) { return old_dladdr(address, info); }
int __wrap_dladdr1(const void* address, Dl_info* info, void** extra, int flags) {
    return old_dladdr1(address, info, extra, flags);
}

// The threads interface likewise moved from libpthread (libpthread.so.0 on older systems).
SKARNVEL_OLD(old_pthread_create, "pthread_create@GLIBC_2.2.5");
SKARNVEL_OLD(old_pthread_join, "pthread_join@GLIBC_2.2.5");
SKARNVEL_OLD(old_pthread_detach, "pthread_detach@GLIBC_2.2.5");
SKARNVEL_OLD(old_pthread_once, "pthread_once@GLIBC_2.2.5");
SKARNVEL_OLD(old_pthread_key_create, "pthread_key_create@GLIBC_2.2.5");
SKARNVEL_OLD(old_pthread_key_create_internal, "__pthread_key_create@GLIBC_2.2.5");
SKARNVEL_OLD(old_pthread_sigmask, "pthread_sigmask@GLIBC_2.2.5");
SKARNVEL_OLD(old_pthread_cancel, "pthread_cancel@GLIBC_2.2.5");
SKARNVEL_OLD(old_pthread_key_delete, "pthread_key_delete@GLIBC_2.2.5");
SKARNVEL_OLD(old_pthread_getspecific, "pthread_getspecific@GLIBC_2.2.5");
SKARNVEL_OLD(old_pthread_setspecific, "pthread_setspecific@GLIBC_2.2.5");
SKARNVEL_OLD(old_pthread_testcancel, "pthread_testcancel@GLIBC_2.2.5");
int old_pthread_create(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
int old_pthread_join(pthread_t, void**);
int old_pthread_detach(pthread_t);
int old_pthread_once(pthread_once_t*, void (*)(void));
int old_pthread_key_create(pthread_key_t*, void (*)(void*));
int old_pthread_key_create_internal(pthread_key_t*, void (*)(void*));
int old_pthread_sigmask(int, const sigset_t*, sigset_t*);
int old_pthread_cancel(pthread_t);
int old_pthread_key_delete(pthread_key_t);
void* old_pthread_getspecific(pthread_key_t);
int old_pthread_setspecific(pthread_key_t, const void*);
void old_pthread_testcancel(void);
int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
    return old_pthread_create(thread, attr, start, arg);
}
int __wrap_pthread_join(pthread_t thread, void** result) { return old_pthread_join(thread, result); }
int __wrap_pthread_detach(pthread_t thread) { return old_pthread_detach(thread); }
int __wrap_pthread_once(pthread_once_t* once, void (*init)(void)) { return old_pthread_once(once, init); }
int __wrap_pthread_key_create(pthread_key_t* key, void (*destroy)(void*)) {
    return old_pthread_key_create(key, destroy);
}
// libstdc++ and libgcc take a weak reference to this one to ask whether threads are in use; the
// wrapper's address is never null, so they always take their locks, which is right in a host.
int __wrap___pthread_key_create(pthread_key_t* key, void (*destroy)(void*)) {
    return old_pthread_key_create_internal(key, destroy);
}
int __wrap_pthread_sigmask(int how, const sigset_t* set, sigset_t* old) { return old_pthread_sigmask(how, set, old); }
int __wrap_pthread_cancel(pthread_t thread) { return old_pthread_cancel(thread); }
int __wrap_pthread_key_delete(pthread_key_t key) { return old_pthread_key_delete(key); }
void* __wrap_pthread_getspecific(pthread_key_t key) { return old_pthread_getspecific(key); }
int __wrap_pthread_setspecific(pthread_key_t key, const void* value) { return old_pthread_setspecific(key, value); }
void __wrap_pthread_testcancel(void) { old_pthread_testcancel(); }

// glibc 2.32 tells libstdc++ whether the process has only one thread, so reference counts can
// skip their atomic operations; without it they always use them, which is always correct.
char __wrap___libc_single_threaded = 0;

// stat and its kin became functions of their own in 2.33; before, the headers turned them into
// calls of __xstat and friends with the layout's version number (1 on x86-64), which glibc keeps.
enum { stat_layout = 1 };
int __xstat(int, const char*, struct stat*);
int __lxstat(int, const char*, struct stat*);
int __fxstat(int, int, struct stat*);
int __fxstatat(int, int, const char*, struct stat*, int);
int __wrap_stat(const char* path, struct stat* out) { return __xstat(stat_layout, path, out); }
int __wrap_lstat(const char* path, struct stat* out) { return __lxstat(stat_layout, path, out); }
int __wrap_fstat(int fd, struct stat* out) { return __fxstat(stat_layout, fd, out); }
int __wrap_fstatat(int dir, const char* path, struct stat* out, int flags) {
    return __fxstatat(stat_layout, dir, path, out, flags);
}
// On x86-64 struct stat64 is struct stat.
int __wrap_stat64(const char* path, struct stat* out) { return __xstat(stat_layout, path, out); }
int __wrap_lstat64(const char* path, struct stat* out) { return __lxstat(stat_layout, path, out); }
int __wrap_fstat64(int fd, struct stat* out) { return __fxstat(stat_layout, fd, out); }
int __wrap_fstatat64(int dir, const char* path, struct stat* out, int flags) {
    return __fxstatat(stat_layout, dir, path, out, flags);
}

// arc4random (2.36), which std::random_device reads: the kernel's generator, as glibc's own
// arc4random uses it, through getrandom (2.25) and, on a kernel without that call, /dev/urandom.
// Like glibc's it never fails: with no source of randomness at all it ends the process.
static void fill_random(void* buffer, size_t size) {
    unsigned char* at = buffer;
    while (size > 0) {
        const ssize_t got = getrandom(at, size, 0);
        if (got > 0) {
            at += got;
            size -= (size_t)got;
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
    if (size == 0) return;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    while (fd >= 0 && size > 0) {
        const ssize_t got = read(fd, at, size);
        if (got > 0) {
            at += got;
            size -= (size_t)got;
        } else if (!(got < 0 && errno == EINTR)) {
            break;
        }
    }
    if (fd >= 0) close(fd);
    if (size != 0) abort();
}
uint32_t __wrap_arc4random(void) {
    uint32_t value;
    fill_random(&value, sizeof value);
    return value;
}
void __wrap_arc4random_buf(void* buffer, size_t size) { fill_random(buffer, size); }

// _dl_find_object (2.35) is how GCC 12's unwinder finds the exception tables of the code a
// throw passes through; it trusts the answer and has no other way once it asks. Newer glibc has
// the function (lock-free), so it is taken from there when present; elsewhere the answer comes
// from dl_iterate_phdr, which is how the unwinder searched before: the loaded object whose
// segments hold the address, and its PT_GNU_EH_FRAME segment.
typedef int (*find_object_fn)(void*, struct dl_find_object*);
static find_object_fn system_find_object;
static int find_object_looked_up;

__attribute__((constructor(101))) static void look_up_find_object(void) {
    if (__atomic_load_n(&find_object_looked_up, __ATOMIC_ACQUIRE)) return;
#ifdef SKARNVEL_COMPAT_SEARCH_ONLY
    // The tests' build: unwind as on a system without the function.
    const find_object_fn found = NULL;
#else
    const find_object_fn found = (find_object_fn)old_dlvsym(RTLD_DEFAULT, "_dl_find_object", "GLIBC_2.35");
    // A failed lookup leaves its message for the next dlerror(); this runs inside the host's
    // dlopen of the plug-in, so the message is read away here rather than left for the host.
    if (found == NULL) (void)old_dlerror();
#endif
    __atomic_store_n(&system_find_object, found, __ATOMIC_RELEASE);
    __atomic_store_n(&find_object_looked_up, 1, __ATOMIC_RELEASE);
}

struct object_search {
    uintptr_t address;
    struct dl_find_object* result;
    int found;
};

static int search_object(struct dl_phdr_info* info, size_t size, void* data) {
    (void)size;
    struct object_search* search = data;
    uintptr_t start = UINTPTR_MAX, end = 0, eh_frame = 0;
    int holds = 0;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)* segment = &info->dlpi_phdr[i];
        const uintptr_t from = info->dlpi_addr + segment->p_vaddr;
        if (segment->p_type == PT_LOAD) {
            if (from < start) start = from;
            if (from + segment->p_memsz > end) end = from + segment->p_memsz;
            if (search->address >= from && search->address < from + segment->p_memsz) holds = 1;
        } else if (segment->p_type == PT_GNU_EH_FRAME) {
            eh_frame = from;
        }
    }
    if (!holds) return 0;
    search->found = eh_frame != 0;
    search->result->dlfo_map_start = (void*)start;
    search->result->dlfo_map_end = (void*)end;
    search->result->dlfo_eh_frame = (void*)eh_frame;
    return 1;
}

// Also what the tests call to compare this search with the system's answer.
int skarnvel_find_object_by_search(void* address, struct dl_find_object* result) {
    memset(result, 0, sizeof *result);
    struct object_search search = {(uintptr_t)address, result, 0};
    dl_iterate_phdr(search_object, &search);
    if (!search.found) return -1;
    Dl_info info;
    void* map = NULL;
    if (old_dladdr1(address, &info, &map, RTLD_DL_LINKMAP) != 0) result->dlfo_link_map = map;
    return 0;
}

int __wrap__dl_find_object(void* address, struct dl_find_object* result) {
    look_up_find_object();
    const find_object_fn system = __atomic_load_n(&system_find_object, __ATOMIC_ACQUIRE);
    if (system != NULL) return system(address, result);
    return skarnvel_find_object_by_search(address, result);
}
