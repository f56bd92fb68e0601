// The CLAP extensions the plug-in offers. Each extension's function table lives in its own
// source file; offering a new one is a declaration here and one row in the table of
// extensions.cpp.
#pragma once

#include <span>

#include "clap_abi/all.h"

namespace skarnvel::framework::clap {

struct OfferedExtension {
    const char* id;
    const void* table;
};

// Every extension id with its table, in lookup order (several ids may share a table).
[[nodiscard]] std::span<const OfferedExtension> offered_extensions() noexcept;
// The table for an extension id, or null for an unknown or null id.
[[nodiscard]] const void* find_extension(const char* id) noexcept;

extern const clap_plugin_params_t params_extension;            // ext_params.cpp
extern const clap_plugin_audio_ports_t audio_ports_extension;  // ext_ports.cpp
extern const clap_plugin_audio_ports_config_t audio_ports_config_extension;
extern const clap_plugin_note_ports_t note_ports_extension;
extern const clap_plugin_latency_t latency_extension;  // ext_host_settings.cpp
extern const clap_plugin_tail_t tail_extension;
extern const clap_plugin_render_t render_extension;
extern const clap_plugin_remote_controls_t remote_controls_extension;
extern const clap_plugin_context_menu_t context_menu_extension;

}  // namespace skarnvel::framework::clap
