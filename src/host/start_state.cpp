/*
 * Brings a session to its starting state in up to two steps: first a file, then a named preset on
 * top of it. The file goes through load_state_or_preset_file, which lets preset discovery choose
 * between the two load calls; the name is looked up in a freshly discovered list. The first
 * failing step ends the work and fills `message`.
 */
#include "host/start_state.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "host/clap_session.h"
#include "host/preset_index.h"
#include "host/text_paths.h"

namespace skarnvel::host {

namespace fs = std::filesystem;

StartError load_state_or_preset_file(ClapSession& session, const std::string& file, std::string& message) {
    const fs::path path = path_from_utf8(file);
    std::error_code ec;
    // Only regular files: reading a FIFO or a device could wait forever.
    if (!fs::is_regular_file(path, ec)) {
        // `ec` is tested before exists() overwrites it, so an error from the type check is
        // reported in the system's own words.
        message = "cannot read state file '" + file + "'" +
                  (ec                     ? ": " + ec.message()
                   : fs::exists(path, ec) ? ": it is not a regular file"
                                          : ": no such file");
        return StartError::unreadable;
    }
    // The plug-in gets an absolute path, which does not depend on the working directory; if none
    // can be formed, the text goes on as given. Messages keep the user's own spelling.
    const fs::path absolute = fs::absolute(path, ec);
    const std::string where = ec ? file : utf8_of(absolute);
    std::string error;
    const bool ok =
        is_preset_file(session, where) ? session.load_preset_file(where, error) : session.load_state_file(where, error);
    if (ok) return StartError::none;
    message = "the plug-in refused the state in '" + file + "'" + (error.empty() ? "" : ": " + error);
    return StartError::refused;
}

StartError load_start_state(ClapSession& session, const StartState& start, std::string& message) {
    if (start.file) {
        const StartError e = load_state_or_preset_file(session, *start.file, message);
        if (e != StartError::none) return e;
    }
    if (!start.preset) return StartError::none;
    // `preset` points into this vector, so the list has to stay alive until the load below is
    // done.
    const std::vector<PresetInfo> presets = discover_presets(session);
    const PresetInfo* preset = find_preset(presets, *start.preset);
    if (preset == nullptr) {
        message = "unknown preset '" + *start.preset + "'; the presets are: " + preset_names(presets);
        return StartError::unknown_preset;
    }
    std::string error;
    // The load key goes along because one file may hold several presets, and the path alone would
    // not say which was named.
    if (!session.load_preset_file(preset->file, error, preset->load_key)) {
        message = "the plug-in refused the preset '" + preset->name + "'" + (error.empty() ? "" : ": " + error);
        return StartError::refused;
    }
    return StartError::none;
}

}  // namespace skarnvel::host
