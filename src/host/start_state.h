// The state a program starts the pedal in, the same for every program that hosts it: a file
// (a preset file or a saved state blob) and then a preset of the plug-in's by name. Everything
// goes through the plug-in's CLAP interfaces: its preset discovery says whether a file is a
// preset file and which presets there are, preset-load loads presets, clap.state reads a blob
// from the file as a stream (the plug-in alone bounds what it reads, so no size limit is
// restated here).
#pragma once

#include <optional>
#include <string>

namespace skarnvel::host {

class ClapSession;

struct StartState {
    std::optional<std::string> file;    // UTF-8 path
    std::optional<std::string> preset;  // a name the plug-in's preset discovery reports
};

enum class StartError {
    none,
    unknown_preset,  // a usage error: the message lists the presets there are
    unreadable,      // the file cannot be read
    refused,         // the plug-in did not take the file or the preset
};

// [main-thread] Applies `start` to the session (before activation). On failure returns why, with
// one line for the user in `message`; the values are then what the last successful step left.
StartError load_start_state(ClapSession& session, const StartState& start, std::string& message);

// [main-thread] A preset file or a state blob in `file`: whichever the plug-in reads it as.
StartError load_state_or_preset_file(ClapSession& session, const std::string& file, std::string& message);

}  // namespace skarnvel::host
