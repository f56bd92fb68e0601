// CLAP state extension ("clap.state").
#pragma once

#include "clap_abi/core.h"

extern "C" {

// Saves and restores a plugin's state through streams passed in by the host, and lets the plugin
// tell the host when that state has changed.
inline constexpr char CLAP_EXT_STATE[] = "clap.state";

struct clap_plugin_state {
    // [main-thread]
    bool (*save)(const clap_plugin_t* plugin, const clap_ostream_t* stream);
    // [main-thread]
    bool (*load)(const clap_plugin_t* plugin, const clap_istream_t* stream);
};
using clap_plugin_state_t = clap_plugin_state;

struct clap_host_state {
    // [main-thread]
    void (*mark_dirty)(const clap_host_t* host);
};
using clap_host_state_t = clap_host_state;

}  // extern "C"
