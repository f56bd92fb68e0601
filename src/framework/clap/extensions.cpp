/*
 * Answers a query for a CLAP extension by scanning one constant table, which the listing function
 * exposes too, so both see the same ids.
 */
#include "framework/clap/extensions.h"

#include "framework/clap/state_extensions.h"

#include <array>
#include <cstring>

namespace skarnvel::framework::clap {
namespace {

// A compat id has its own row pointing at the same table, so a host asking by either id reaches
// the same functions.
const std::array offered{
    OfferedExtension{CLAP_EXT_PARAMS, &params_extension},
    OfferedExtension{CLAP_EXT_AUDIO_PORTS, &audio_ports_extension},
    OfferedExtension{CLAP_EXT_AUDIO_PORTS_CONFIG, &audio_ports_config_extension},
    OfferedExtension{CLAP_EXT_NOTE_PORTS, &note_ports_extension},
    OfferedExtension{CLAP_EXT_LATENCY, &latency_extension},
    OfferedExtension{CLAP_EXT_TAIL, &tail_extension},
    OfferedExtension{CLAP_EXT_RENDER, &render_extension},
    OfferedExtension{CLAP_EXT_REMOTE_CONTROLS, &remote_controls_extension},
    OfferedExtension{CLAP_EXT_REMOTE_CONTROLS_COMPAT, &remote_controls_extension},
    OfferedExtension{CLAP_EXT_CONTEXT_MENU, &context_menu_extension},
    OfferedExtension{CLAP_EXT_CONTEXT_MENU_COMPAT, &context_menu_extension},
    OfferedExtension{CLAP_EXT_STATE, &state_extension},
    OfferedExtension{CLAP_EXT_PRESET_LOAD, &preset_load_extension},
    OfferedExtension{CLAP_EXT_PRESET_LOAD_COMPAT, &preset_load_extension},
};

}  // namespace

std::span<const OfferedExtension> offered_extensions() noexcept { return offered; }

const void* find_extension(const char* id) noexcept {
    // Must come before the loop: strcmp on null is undefined behaviour.
    if (id == nullptr) return nullptr;
    for (const auto& extension : offered) {
        // Compares the text, since the host's id string need not share an address with ours; the
        // first matching row wins.
        if (std::strcmp(extension.id, id) == 0) return extension.table;
    }
    return nullptr;
}

}  // namespace skarnvel::framework::clap
