// CLAP note ports ("clap.note-ports").
#pragma once

#include "clap_abi/core.h"

extern "C" {

inline constexpr char CLAP_EXT_NOTE_PORTS[] = "clap.note-ports";

// Single bits, so a port can offer several: CLAP and MIDI together give 3.
inline constexpr std::uint32_t CLAP_NOTE_DIALECT_CLAP = 1 << 0;
inline constexpr std::uint32_t CLAP_NOTE_DIALECT_MIDI = 1 << 1;
inline constexpr std::uint32_t CLAP_NOTE_DIALECT_MIDI_MPE = 1 << 2;
inline constexpr std::uint32_t CLAP_NOTE_DIALECT_MIDI2 = 1 << 3;

struct clap_note_port_info {
    clap_id id;
    std::uint32_t supported_dialects;
    // Exactly one bit, and one that is also set in supported_dialects; a combined mask would name
    // no single choice.
    std::uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};
using clap_note_port_info_t = clap_note_port_info;

// Input and output ports are numbered apart: index 0 with is_input true is another port than index
// 0 with false.
struct clap_plugin_note_ports {
    // [main-thread]
    std::uint32_t (*count)(const clap_plugin_t* plugin, bool is_input);
    // [main-thread]
    bool (*get)(const clap_plugin_t* plugin, std::uint32_t index, bool is_input, clap_note_port_info_t* info);
};
using clap_plugin_note_ports_t = clap_plugin_note_ports;

// A full rescan needs an inactive plug-in, while a change of names can be reported at other times.
inline constexpr std::uint32_t CLAP_NOTE_PORTS_RESCAN_ALL = 1 << 0;
inline constexpr std::uint32_t CLAP_NOTE_PORTS_RESCAN_NAMES = 1 << 1;

struct clap_host_note_ports {
    // [main-thread]
    std::uint32_t (*supported_dialects)(const clap_host_t* host);
    // [main-thread]
    void (*rescan)(const clap_host_t* host, std::uint32_t flags);
};
using clap_host_note_ports_t = clap_host_note_ports;

}  // extern "C"
