// CLAP latency ("clap.latency"), tail ("clap.tail") and render mode ("clap.render").
#pragma once

#include "clap_abi/core.h"

extern "C" {

inline constexpr char CLAP_EXT_LATENCY[] = "clap.latency";

struct clap_plugin_latency {
    // [main-thread & (being-activated | active)]
    std::uint32_t (*get)(const clap_plugin_t* plugin);
};
using clap_plugin_latency_t = clap_plugin_latency;

struct clap_host_latency {
    // [main-thread & being-activated]
    void (*changed)(const clap_host_t* host);
};
using clap_host_latency_t = clap_host_latency;

inline constexpr char CLAP_EXT_TAIL[] = "clap.tail";

struct clap_plugin_tail {
    // [main-thread, audio-thread] Samples; INT32_MAX for an infinite tail.
    std::uint32_t (*get)(const clap_plugin_t* plugin);
};
using clap_plugin_tail_t = clap_plugin_tail;

struct clap_host_tail {
    // [audio-thread]
    void (*changed)(const clap_host_t* host);
};
using clap_host_tail_t = clap_host_tail;

inline constexpr char CLAP_EXT_RENDER[] = "clap.render";

using clap_plugin_render_mode = std::int32_t;
inline constexpr clap_plugin_render_mode CLAP_RENDER_REALTIME = 0;
inline constexpr clap_plugin_render_mode CLAP_RENDER_OFFLINE = 1;

struct clap_plugin_render {
    // [main-thread]
    bool (*has_hard_realtime_requirement)(const clap_plugin_t* plugin);
    // [main-thread]
    bool (*set)(const clap_plugin_t* plugin, clap_plugin_render_mode mode);
};
using clap_plugin_render_t = clap_plugin_render;

}  // extern "C"
