// CLAP remote controls ("clap.remote-controls/2", older hosts ask for the draft name).
#pragma once

#include "clap_abi/core.h"

extern "C" {

// Lets a plugin offer the host pages of eight parameter ids through two tables of function
// pointers. The host walks the pages with count and get, and the plugin answers back through
// changed and suggest_page.
inline constexpr char CLAP_EXT_REMOTE_CONTROLS[] = "clap.remote-controls/2";
inline constexpr char CLAP_EXT_REMOTE_CONTROLS_COMPAT[] = "clap.remote-controls.draft/2";
inline constexpr std::uint32_t CLAP_REMOTE_CONTROLS_COUNT = 8;

struct clap_remote_controls_page {
    char section_name[CLAP_NAME_SIZE];
    // The key suggest_page takes, whereas get takes a position in the page list, so the two
    // numbers are not interchangeable.
    clap_id page_id;
    char page_name[CLAP_NAME_SIZE];
    clap_id param_ids[CLAP_REMOTE_CONTROLS_COUNT];
    bool is_for_preset;
};
using clap_remote_controls_page_t = clap_remote_controls_page;

struct clap_plugin_remote_controls {
    // [main-thread]
    std::uint32_t (*count)(const clap_plugin_t* plugin);
    // [main-thread]
    bool (*get)(const clap_plugin_t* plugin, std::uint32_t page_index, clap_remote_controls_page_t* page);
};
using clap_plugin_remote_controls_t = clap_plugin_remote_controls;

struct clap_host_remote_controls {
    // [main-thread]
    void (*changed)(const clap_host_t* host);
    // [main-thread]
    void (*suggest_page)(const clap_host_t* host, clap_id page_id);
};
using clap_host_remote_controls_t = clap_host_remote_controls;

}  // extern "C"
