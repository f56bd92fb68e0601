// What the standalone program remembers between runs: the audio settings (a small text file)
// and the pedal's state (the plug-in's own state blob), both in the user's configuration folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace skarnvel::standalone {

// One of the rates the plug-in runs (its identity's list); any other is refused before a device
// is opened.
[[nodiscard]] bool is_supported_rate(std::uint32_t rate);

// What a MIDI controller moves: a parameter by its CLAP id, and how the controller's 0-127 drives it.
enum class MidiMapKind : std::uint8_t {
    Value,   // a continuous parameter across its range
    Steps,   // a stepped parameter ("Mode"): 0-127 cut into as many equal parts as it has steps
    Toggle,  // a switch ("Bypass") flips on each press: a value of 64 or more after one below
    Follow,  // a switch follows the controller: on from 64, off below
};
struct MidiMapping {
    std::uint32_t controller = 0;  // 0-127
    std::uint32_t param_id = 0;
    MidiMapKind kind = MidiMapKind::Value;
    bool operator==(const MidiMapping&) const = default;
};
[[nodiscard]] const char* kind_name(MidiMapKind kind);

struct Settings {
    std::string api;                  // the audio system by its short name ("jack", "alsa"); empty: the library picks
    std::string input_device;         // by name; empty: the system's default
    std::string output_device;        // by name; empty: the system's default
    std::uint32_t rate = 0;           // 0: the device's own rate when the engine runs it, else 48000, else another
    std::uint32_t buffer = 256;       // frames per block asked of the device
    std::uint32_t input_channel = 1;  // 1-based; 0 means stereo in and out
    bool muted = false;
    std::string midi_port;           // a MIDI input by name; empty: every input; "none": no MIDI
    std::uint32_t midi_channel = 0;  // 1-16; 0: program changes and controllers on any channel
    std::vector<MidiMapping> midi_mappings;

    bool operator==(const Settings&) const = default;
};

// $XDG_CONFIG_HOME/skarnvel, else ~/.config/skarnvel; %APPDATA%\Skarnvel on Windows. Empty when
// none of them is known (no HOME), in which case nothing is saved.
[[nodiscard]] std::filesystem::path config_folder();
[[nodiscard]] std::filesystem::path settings_path(const std::filesystem::path& folder);
[[nodiscard]] std::filesystem::path state_path(const std::filesystem::path& folder);

// The settings file's text, and back. A line that cannot be used is named in `problems` (its
// number, what is wrong, the default used instead) and only its setting keeps the default: one
// slip in the file never costs the others. Names it does not know are skipped, so a newer
// program's file still opens.
[[nodiscard]] std::string format_settings(const Settings& settings);
[[nodiscard]] Settings parse_settings(const std::string& text, std::vector<std::string>& problems);

// Reads a whole regular file of at most `cap` bytes. False with `error` set when it cannot, or
// when the path is a FIFO, a device or a folder: reading one of those could block the program
// at start, or never end.
bool read_file(const std::filesystem::path& path, std::size_t cap, std::vector<std::uint8_t>& out, std::string& error);
// Writes through a temporary file and a rename, so a crash never leaves half a file behind; a
// symbolic link is followed (its target replaced, the link kept).
bool write_file(const std::filesystem::path& path, const void* data, std::size_t size, std::string& error);

}  // namespace skarnvel::standalone
