// CLAP audio ports ("clap.audio-ports") and their configurations ("clap.audio-ports-config",
// "clap.audio-ports-config-info/1").
#pragma once

#include "clap_abi/core.h"

extern "C" {

// Declares the C interface through which a CLAP host learns a plugin's audio ports and picks among
// whole port layouts. Each side looks up the other's table of function pointers by extension
// string. The host asks count, then get for each index below it, and the plugin calls rescan on
// the host's table when those answers change. Field order and types are a binary contract between
// separately built modules.
inline constexpr char CLAP_EXT_AUDIO_PORTS[] = "clap.audio-ports";
inline constexpr char CLAP_PORT_MONO[] = "mono";
inline constexpr char CLAP_PORT_STEREO[] = "stereo";

// Bits joined in flags: a main port that also takes 64-bit samples has 1 | 2 = 3.
inline constexpr std::uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1 << 0;
inline constexpr std::uint32_t CLAP_AUDIO_PORT_SUPPORTS_64BITS = 1 << 1;
inline constexpr std::uint32_t CLAP_AUDIO_PORT_PREFERS_64BITS = 1 << 2;
inline constexpr std::uint32_t CLAP_AUDIO_PORT_REQUIRES_COMMON_SAMPLE_SIZE = 1 << 3;

struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    // The id of the port in the other direction that can share this one's buffer, or
    // CLAP_INVALID_ID for none.
    clap_id in_place_pair;
};
using clap_audio_port_info_t = clap_audio_port_info;

struct clap_plugin_audio_ports {
    // [main-thread]
    std::uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    // [main-thread]
    bool (*get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input, clap_audio_port_info_t* info);
};
using clap_plugin_audio_ports_t = clap_plugin_audio_ports;

// A name change may be announced while the plugin is active; the other bits need it deactivated
// first.
inline constexpr std::uint32_t CLAP_AUDIO_PORTS_RESCAN_NAMES = 1 << 0;
inline constexpr std::uint32_t CLAP_AUDIO_PORTS_RESCAN_FLAGS = 1 << 1;
inline constexpr std::uint32_t CLAP_AUDIO_PORTS_RESCAN_CHANNEL_COUNT = 1 << 2;
inline constexpr std::uint32_t CLAP_AUDIO_PORTS_RESCAN_PORT_TYPE = 1 << 3;
inline constexpr std::uint32_t CLAP_AUDIO_PORTS_RESCAN_IN_PLACE_PAIR = 1 << 4;
inline constexpr std::uint32_t CLAP_AUDIO_PORTS_RESCAN_LIST = 1 << 5;

struct clap_host_audio_ports {
    // [main-thread]
    bool (*is_rescan_flag_supported)(const clap_host_t* host, std::uint32_t flag);
    // [main-thread]
    void (*rescan)(const clap_host_t* host, std::uint32_t flags);
};
using clap_host_audio_ports_t = clap_host_audio_ports;

inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG[] = "clap.audio-ports-config";
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO[] = "clap.audio-ports-config-info/1";
// The draft name stands for the same table as the one above, so a plugin can answer to both.
inline constexpr char CLAP_EXT_AUDIO_PORTS_CONFIG_INFO_COMPAT[] = "clap.audio-ports-config-info/draft-0";

struct clap_audio_ports_config {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t input_port_count;
    std::uint32_t output_port_count;
    bool has_main_input;
    // This count and the port type after it have meaning only when has_main_input is true.
    std::uint32_t main_input_channel_count;
    const char* main_input_port_type;
    bool has_main_output;
    std::uint32_t main_output_channel_count;
    const char* main_output_port_type;
};
using clap_audio_ports_config_t = clap_audio_ports_config;

struct clap_plugin_audio_ports_config {
    // [main-thread]
    std::uint32_t (*count)(const clap_plugin_t* plugin);
    // [main-thread]
    bool (*get)(const clap_plugin_t* plugin, std::uint32_t index, clap_audio_ports_config_t* config);
    // [main-thread & !active]
    bool (*select)(const clap_plugin_t* plugin, clap_id config_id);
};
using clap_plugin_audio_ports_config_t = clap_plugin_audio_ports_config;

// Describes the ports of a configuration by its id, so a host can compare layouts without
// selecting them.
struct clap_plugin_audio_ports_config_info {
    // [main-thread]
    clap_id (*current_config)(const clap_plugin_t* plugin);
    // [main-thread]
    bool (*get)(const clap_plugin_t* plugin, clap_id config_id, std::uint32_t port_index, bool is_input,
                clap_audio_port_info_t* info);
};
using clap_plugin_audio_ports_config_info_t = clap_plugin_audio_ports_config_info;

struct clap_host_audio_ports_config {
    // [main-thread & !active]
    void (*rescan)(const clap_host_t* host);
};
using clap_host_audio_ports_config_t = clap_host_audio_ports_config;

}  // extern "C"
