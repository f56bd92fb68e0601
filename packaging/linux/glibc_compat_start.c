// The start of the shipped standalone program on glibc older than 2.34 (see glibc_compat.c).
// The start file of glibc 2.34 and newer calls __libc_start_main@GLIBC_2.34 without an init
// function, since that libc runs the program's constructors itself. The old __libc_start_main
// (2.2.5, which every glibc exports) runs only the init function it is given, so this passes
// one that does what the old start files' __libc_csu_init did: the program's _init, then its
// init_array. Newer glibc, given an init function, likewise runs it instead of its own, so the
// constructors run exactly once on both. Shared libraries' constructors are the dynamic
// loader's business and are not touched; destructors stay with the loader's exit handling.
#include <stddef.h>

typedef int (*main_fn)(int, char**, char**);
typedef void (*init_fn)(int, char**, char**);

__asm__(".symver old_libc_start_main,__libc_start_main@GLIBC_2.2.5");
int old_libc_start_main(main_fn, int, char**, init_fn, void (*)(void), void (*)(void), void*);

// Provided by the linker and the C runtime's start files for every executable.
extern init_fn __init_array_start[];
extern init_fn __init_array_end[];
extern void _init(void);

static void run_constructors(int argc, char** argv, char** envp) {
    _init();
    const size_t count = (size_t)(__init_array_end - __init_array_start);
    for (size_t i = 0; i < count; ++i) __init_array_start[i](argc, argv, envp);
}

int __wrap___libc_start_main(main_fn main, int argc, char** argv, init_fn init, void (*fini)(void),
                             void (*rtld_fini)(void), void* stack_end) {
    (void)init;
    (void)fini;
    return old_libc_start_main(main, argc, argv, run_constructors, NULL, rtld_fini, stack_end);
}
