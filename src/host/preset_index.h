// The plug-in's presets as a CLAP host indexes them: through the plug-in's preset-discovery
// factory, whose providers declare the file types and the folders they read, and describe each
// file the host finds there. The programs list, find and load presets only through this, so what
// they offer is exactly what every other CLAP host offers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace skarnvel::host {

class ClapSession;

struct PresetInfo {
    std::string name;
    std::string file;      // UTF-8; handed to the plug-in's preset-load extension
    std::string load_key;  // empty when the provider gave none
    bool factory = false;  // the plug-in's own content, else the user's
};

// [main-thread] Every preset the plug-in's providers report: locations in the order they are
// declared, the files of a folder location in byte order of their paths (below it, at most six
// levels deep). Empty when the plug-in has no preset-discovery factory.
[[nodiscard]] std::vector<PresetInfo> discover_presets(const ClapSession& session);

// [main-thread] True when a provider describes `file` (UTF-8) as at least one preset: the
// plug-in reads the file as a preset file of its own.
[[nodiscard]] bool is_preset_file(const ClapSession& session, const std::string& file);

// [main-thread] The preset named `name`, ignoring ASCII case; factory presets before the user's
// of the same name. Null when there is none.
[[nodiscard]] const PresetInfo* find_preset(const std::vector<PresetInfo>& presets, std::string_view name);

// The names of `presets`, comma-separated, for a message.
[[nodiscard]] std::string preset_names(const std::vector<PresetInfo>& presets);

}  // namespace skarnvel::host
