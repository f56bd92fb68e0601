// CLAP parameters extension ("clap.params"): plug-in and host sides.
#pragma once

#include "clap_abi/core.h"

extern "C" {

inline constexpr char CLAP_EXT_PARAMS[] = "clap.params";

using clap_param_info_flags = std::uint32_t;
// Values are whole numbers; the host converts a double with a cast, so 2.9 becomes 2.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_STEPPED = 1 << 0;
// The range wraps round, as with a phase, instead of stopping at its ends.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_PERIODIC = 1 << 1;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_HIDDEN = 1 << 2;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_READONLY = 1 << 3;
// Lets the host join its own bypass control to this parameter. It goes with CLAP_PARAM_IS_STEPPED,
// 0 for off and 1 for on.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_BYPASS = 1 << 4;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE = 1 << 5;
// The finer per-note, key, channel and port bits add to CLAP_PARAM_IS_AUTOMATABLE and do not
// replace it.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_NOTE_ID = 1 << 6;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_KEY = 1 << 7;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_CHANNEL = 1 << 8;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_AUTOMATABLE_PER_PORT = 1 << 9;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE = 1 << 10;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_NOTE_ID = 1 << 11;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_KEY = 1 << 12;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_CHANNEL = 1 << 13;
inline constexpr clap_param_info_flags CLAP_PARAM_IS_MODULATABLE_PER_PORT = 1 << 14;
// Changes have to go through process and not flush, for example when they affect the sound in a
// way that needs the audio block.
inline constexpr clap_param_info_flags CLAP_PARAM_REQUIRES_PROCESS = 1 << 15;
// Goes with CLAP_PARAM_IS_STEPPED, and value_to_text must give a text for each whole value in the
// range.
inline constexpr clap_param_info_flags CLAP_PARAM_IS_ENUM = 1 << 16;

struct clap_param_info {
    clap_id id;
    clap_param_info_flags flags;
    // Comes back in parameter events. It must stay valid until the host is told to fetch the
    // information again.
    void* cookie;
    char name[CLAP_NAME_SIZE];
    // Slash-separated group path, such as "filters/low"; it leaves out the parameter's own name.
    char module[CLAP_PATH_SIZE];
    // Plain units, not 0 to 1: a gain from -24 to 24 with its default at 0 is given just so, and
    // events use the same scale.
    double min_value;
    double max_value;
    double default_value;
};
using clap_param_info_t = clap_param_info;

// get_info goes by index from 0 to count() - 1, while the other lookups go by clap_id. The two
// numbers need not agree, so passing an index as an id can hit the wrong parameter.
struct clap_plugin_params {
    // [main-thread]
    std::uint32_t (*count)(const clap_plugin_t* plugin);
    // [main-thread]
    bool (*get_info)(const clap_plugin_t* plugin, std::uint32_t param_index, clap_param_info_t* param_info);
    // [main-thread] The plain value.
    bool (*get_value)(const clap_plugin_t* plugin, clap_id param_id, double* out_value);
    // [main-thread]
    bool (*value_to_text)(const clap_plugin_t* plugin, clap_id param_id, double value, char* out_buffer,
                          std::uint32_t out_buffer_capacity);
    // [main-thread]
    bool (*text_to_value)(const clap_plugin_t* plugin, clap_id param_id, const char* param_value_text,
                          double* out_value);
    // [active ? audio-thread : main-thread] Never concurrent with process.
    void (*flush)(const clap_plugin_t* plugin, const clap_input_events_t* in, const clap_output_events_t* out);
};
using clap_plugin_params_t = clap_plugin_params;

using clap_param_rescan_flags = std::uint32_t;
// Values changed outside the event stream, as after loading a preset; the host reads them again
// with get_value.
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_VALUES = 1 << 0;
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_TEXT = 1 << 1;
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_INFO = 1 << 2;
// For added or removed parameters and other deep changes, which are allowed only while the plug-in
// is inactive.
inline constexpr clap_param_rescan_flags CLAP_PARAM_RESCAN_ALL = 1 << 3;

using clap_param_clear_flags = std::uint32_t;
// Drops automation and modulation together, so a removed parameter leaves no references behind.
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_ALL = 1 << 0;
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_AUTOMATIONS = 1 << 1;
inline constexpr clap_param_clear_flags CLAP_PARAM_CLEAR_MODULATIONS = 1 << 2;

struct clap_host_params {
    // [main-thread]
    void (*rescan)(const clap_host_t* host, clap_param_rescan_flags flags);
    // [main-thread]
    void (*clear)(const clap_host_t* host, clap_id param_id, clap_param_clear_flags flags);
    // [thread-safe, !audio-thread] The host then calls process or params.flush.
    void (*request_flush)(const clap_host_t* host);
};
using clap_host_params_t = clap_host_params;

}  // extern "C"
