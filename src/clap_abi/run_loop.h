// CLAP run-loop extensions on Linux: timers ("clap.timer-support") and file descriptors
// ("clap.posix-fd-support").
#pragma once

#include "clap_abi/core.h"

extern "C" {

// Lets a plugin be woken on the main thread by timers and file descriptors. It registers through
// the host's table and is called back through its own, where the timer id or descriptor tells it
// which registration fired.
inline constexpr char CLAP_EXT_TIMER_SUPPORT[] = "clap.timer-support";

struct clap_plugin_timer_support {
    // [main-thread]
    void (*on_timer)(const clap_plugin_t* plugin, clap_id timer_id);
};
using clap_plugin_timer_support_t = clap_plugin_timer_support;

// The host hands out the id through the out-pointer, and the plugin keeps it to recognise on_timer
// calls and to unregister later.
struct clap_host_timer_support {
    // [main-thread]
    bool (*register_timer)(const clap_host_t* host, std::uint32_t period_ms, clap_id* timer_id);
    // [main-thread]
    bool (*unregister_timer)(const clap_host_t* host, clap_id timer_id);
};
using clap_host_timer_support_t = clap_host_timer_support;

inline constexpr char CLAP_EXT_POSIX_FD_SUPPORT[] = "clap.posix-fd-support";

using clap_posix_fd_flags_t = std::uint32_t;
// One bit per condition, so a single value can carry several: read and write together are 1 | 2 =
// 3.
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_READ = 1 << 0;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_WRITE = 1 << 1;
inline constexpr clap_posix_fd_flags_t CLAP_POSIX_FD_ERROR = 1 << 2;

struct clap_plugin_posix_fd_support {
    // [main-thread]
    void (*on_fd)(const clap_plugin_t* plugin, int fd, clap_posix_fd_flags_t flags);
};
using clap_plugin_posix_fd_support_t = clap_plugin_posix_fd_support;

struct clap_host_posix_fd_support {
    // [main-thread]
    bool (*register_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    // [main-thread]
    bool (*modify_fd)(const clap_host_t* host, int fd, clap_posix_fd_flags_t flags);
    // [main-thread]
    bool (*unregister_fd)(const clap_host_t* host, int fd);
};
using clap_host_posix_fd_support_t = clap_host_posix_fd_support;

}  // extern "C"
