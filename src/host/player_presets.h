// The player's own presets: Oast preset files that the program (never the plug-in) writes into
// the user preset folder the plug-in's preset discovery reads, so every CLAP host offers them
// too. Each file is named by its preset and written atomically (a temporary file in the same
// folder, flushed, then renamed over the old one), so a crash leaves the old file or the new
// one, never half of either. Main thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skarnvel::host {

class ClapSession;

// The folder (it may not exist yet): where the plug-in's preset discovery looks for the user's
// presets. Nothing when no application-data folder is known (no HOME).
[[nodiscard]] std::optional<std::filesystem::path> player_preset_folder();

// Why `name` cannot name a preset file, as one sentence for the player; empty when it can.
[[nodiscard]] std::string refuse_preset_name(std::string_view name);

// The file a preset named `name` is kept in.
[[nodiscard]] std::filesystem::path player_preset_file(const std::filesystem::path& folder, std::string_view name);

enum class PresetWrite {
    done,
    exists,   // a preset of that name is there and `replace` was false: nothing was written
    refused,  // the name cannot be a file name: `error` says why
    failed,   // the folder or the file could not be written: `error` says why
};

// Saves the session's current state as the preset `name` in `folder` (created when missing).
PresetWrite save_player_preset(ClapSession& session, const std::filesystem::path& folder, std::string_view name,
                               bool replace, std::string& error);

// Gives the preset in `file` the name `name` (its file too); its sound and its load key stay.
PresetWrite rename_player_preset(const std::filesystem::path& file, std::string_view name, bool replace,
                                 std::string& error);

// Removes the preset in `file`.
bool delete_player_preset(const std::filesystem::path& file, std::string& error);

}  // namespace skarnvel::host
