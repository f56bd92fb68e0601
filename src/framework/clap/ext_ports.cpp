// "clap.audio-ports", "clap.audio-ports-config" and "clap.note-ports": one main bus each way,
// stereo or mono as the selected layout says, and no note ports.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "framework/clap/extensions.h"
#include "framework/clap/plugin.h"
#include "plugin/identity.h"

namespace skarnvel::framework::clap {
namespace {

// Taking the array by reference makes the compiler refuse a buffer of any other size, so the bound
// used here matches the destination. Longer text is cut to leave room for the terminator.
void copy_name(std::string_view text, char (&out)[CLAP_NAME_SIZE]) noexcept {
    const std::size_t length = std::min(text.size(), CLAP_NAME_SIZE - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}

// One channel is reported as mono and any other count as stereo, so a layout wider than two
// channels would need its own case here.
const char* port_type(std::uint32_t channels) noexcept { return channels == 1 ? CLAP_PORT_MONO : CLAP_PORT_STEREO; }

std::uint32_t audio_ports_count(const clap_plugin_t* p, bool) { return ClapPlugin::from(p) != nullptr ? 1 : 0; }

// The input/output flag is ignored because both sides have the same single bus, and index 0 is its
// only valid position.
bool audio_ports_get(const clap_plugin_t* p, std::uint32_t index, bool, clap_audio_port_info_t* info) {
    const auto* self = ClapPlugin::from(p);
    if (self == nullptr || info == nullptr || index != 0) return false;
    std::memset(info, 0, sizeof *info);
    info->id = 0;
    copy_name(plugin::main_bus_name, info->name);
    info->flags = CLAP_AUDIO_PORT_IS_MAIN;
    info->channel_count = self->channels();
    info->port_type = port_type(info->channel_count);
    // No pairing is declared, so the host is not told that input and output may share one buffer.
    info->in_place_pair = CLAP_INVALID_ID;
    return true;
}

std::uint32_t ports_config_count(const clap_plugin_t* p) {
    return ClapPlugin::from(p) != nullptr ? static_cast<std::uint32_t>(plugin::bus_layouts.size()) : 0;
}

bool ports_config_get(const clap_plugin_t* p, std::uint32_t index, clap_audio_ports_config_t* config) {
    if (ClapPlugin::from(p) == nullptr || config == nullptr || index >= plugin::bus_layouts.size()) return false;
    const plugin::BusLayout& layout = plugin::bus_layouts[index];
    std::memset(config, 0, sizeof *config);
    // The id is the table index, and ports_config_select passes it on to select_layout unchanged;
    // reordering bus_layouts would change which layout a given id means.
    config->id = index;
    copy_name(layout.name, config->name);
    config->input_port_count = 1;
    config->output_port_count = 1;
    config->has_main_input = true;
    // Input and output are filled from the same layout entry, so both sides have equal width: a
    // layout with one channel reports mono on each.
    config->main_input_channel_count = layout.channels;
    config->main_input_port_type = port_type(layout.channels);
    config->has_main_output = true;
    config->main_output_channel_count = layout.channels;
    config->main_output_port_type = port_type(layout.channels);
    return true;
}

bool ports_config_select(const clap_plugin_t* p, clap_id config_id) {
    auto* self = ClapPlugin::from(p);
    // Whether the id is accepted is for select_layout to decide, and its answer goes back to the
    // host as it is.
    return self != nullptr && self->select_layout(config_id);
}

std::uint32_t note_ports_count(const clap_plugin_t*, bool) { return 0; }
bool note_ports_get(const clap_plugin_t*, std::uint32_t, bool, clap_note_port_info_t*) { return false; }

}  // namespace

const clap_plugin_audio_ports_t audio_ports_extension{audio_ports_count, audio_ports_get};
const clap_plugin_audio_ports_config_t audio_ports_config_extension{ports_config_count, ports_config_get,
                                                                    ports_config_select};
const clap_plugin_note_ports_t note_ports_extension{note_ports_count, note_ports_get};

}  // namespace skarnvel::framework::clap
