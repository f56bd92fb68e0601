// The presets the window's strip steps through, and the player's own that it saves, renames and
// deletes: the plug-in's presets as its preset discovery offers them (the factory presets, then
// the player's folder), loaded through its preset-load extension. Loading a preset leaves the
// pedal's bypass as it was, as picking a preset on the face does. Main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "host/clap_session.h"
#include "host/player_presets.h"
#include "host/preset_index.h"

namespace skarnvel::standalone {

class Presets {
  public:
    // `folder`: the player's preset folder (host::player_preset_folder() unless a test says
    // otherwise); none: the player's presets cannot be saved.
    Presets(host::ClapSession& session, std::optional<std::filesystem::path> folder);

    // Reads the list again from the plug-in's preset discovery.
    void refresh();
    [[nodiscard]] const std::vector<host::PresetInfo>& list() const { return list_; }

    // Loads the list's preset at `index`. `running`: the audio runs, so the bypass is handed
    // back through the process queue rather than set directly.
    bool load(std::size_t index, bool running, std::string& error);
    // The preset after (+1) or before (-1) the loaded one, round the ends (the first or the last
    // when none is loaded): what the strip's arrows, Page Up/Page Down and a foot controller do.
    bool step(int direction, bool running, std::string& error);

    // Takes the list's preset at `index` as the loaded one without loading it (the program
    // started from it).
    void mark_loaded(std::size_t index);
    // The preset loaded last (or saved), while the list still holds it.
    [[nodiscard]] const host::PresetInfo* loaded() const;
    [[nodiscard]] bool loaded_is_players() const { return loaded() != nullptr && !loaded()->factory; }
    // True once a control (other than the bypass) moved since the load or the save; polled.
    [[nodiscard]] bool changed();

    [[nodiscard]] bool can_save() const { return folder_.has_value(); }
    host::PresetWrite save(const std::string& name, bool replace, std::string& error);
    host::PresetWrite rename_loaded(const std::string& name, bool replace, std::string& error);
    bool delete_loaded(std::string& error);

  private:
    void remember(const std::string& file, const std::string& name);
    [[nodiscard]] std::vector<double> values() const;

    host::ClapSession& session_;
    std::optional<std::filesystem::path> folder_;
    std::vector<host::PresetInfo> list_;
    std::optional<std::size_t> loaded_;
    std::string loaded_file_;
    std::string loaded_name_;
    std::vector<double> loaded_values_;
};

}  // namespace skarnvel::standalone
