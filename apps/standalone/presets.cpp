/*
 * Keeps a list of presets and tracks which one is loaded, by index for stepping and by file and
 * name so it can be found again when the list is rebuilt. Loading, saving and marking also record
 * the control values, and changed() compares the current ones with that record. Saving, renaming
 * and deleting first update the remembered file and name, then call refresh(), which derives the
 * index from them.
 */
#include "presets.h"

#include <utility>

#include "host/text_paths.h"

namespace fs = std::filesystem;

namespace skarnvel::standalone {

namespace {

fs::path from_utf8(const std::string& text) { return host::path_from_utf8(text); }

}  // namespace

Presets::Presets(host::ClapSession& session, std::optional<fs::path> folder)
    : session_(session), folder_(std::move(folder)) {
    refresh();
}

// An index means nothing in a new list, so it is looked up again; loaded_ stays empty when the
// remembered preset is gone. Pointers from loaded() end here.
void Presets::refresh() {
    list_ = host::discover_presets(session_);
    loaded_.reset();
    for (std::size_t i = 0; i < list_.size(); ++i) {
        if (!loaded_file_.empty() && list_[i].file == loaded_file_ && list_[i].name == loaded_name_) loaded_ = i;
    }
}

const host::PresetInfo* Presets::loaded() const { return loaded_ ? &list_[*loaded_] : nullptr; }

// The bypass is left out, so switching it does not count as a change to the preset.
std::vector<double> Presets::values() const {
    std::vector<double> out;
    for (const auto& p : session_.params()) {
        double v = 0.0;
        if (!p.bypass && session_.value_of(p.id, v)) out.push_back(v);
    }
    return out;
}

void Presets::remember(const std::string& file, const std::string& name) {
    loaded_file_ = file;
    loaded_name_ = name;
    loaded_values_ = values();
}

// An index past the end returns false with `error` untouched. A refused preset leaves the
// remembered one in place.
bool Presets::load(std::size_t index, bool running, std::string& error) {
    if (index >= list_.size()) return false;
    const host::PresetInfo preset = list_[index];
    const host::ParamDescription* bypass = nullptr;
    for (const auto& p : session_.params()) {
        if (p.bypass) bypass = &p;
    }
    double bypassed = 0.0;
    const bool had_bypass = bypass != nullptr && session_.value_of(bypass->id, bypassed);
    if (!session_.load_preset_file(preset.file, error, preset.load_key)) {
        if (error.empty()) error = "the plug-in refused the preset '" + preset.name + "'";
        return false;
    }
    double now = 0.0;
    // The bypass is written back only if the preset moved it. A failure here is ignored, since the
    // preset itself did load.
    if (had_bypass && session_.value_of(bypass->id, now) && now != bypassed) {
        if (running) {
            (void)session_.queue_value(bypass->id, bypassed);
        } else {
            std::string ignored;
            (void)session_.set_values({{bypass->id, bypassed}}, ignored);
        }
    }
    loaded_ = index;
    remember(preset.file, preset.name);
    return true;
}

// Records the values as they stand now, so the preset's values must already be in the session.
void Presets::mark_loaded(std::size_t index) {
    if (index >= list_.size()) return;
    loaded_ = index;
    remember(list_[index].file, list_[index].name);
}

bool Presets::step(int direction, bool running, std::string& error) {
    if (list_.empty()) return false;
    const std::size_t n = list_.size();
    std::size_t to = 0;
    if (!loaded_) {
        to = direction >= 0 ? 0 : n - 1;
    } else {
        // Adding n before subtracting keeps the unsigned index from wrapping below zero: from 0 of
        // 5, back gives (0 + 5 - 1) % 5 = 4.
        to = direction >= 0 ? (*loaded_ + 1) % n : (*loaded_ + n - 1) % n;
    }
    return load(to, running, error);
}

bool Presets::changed() { return loaded_ && values() != loaded_values_; }

host::PresetWrite Presets::save(const std::string& name, bool replace, std::string& error) {
    if (!folder_) {
        error = "there is no folder for presets (no HOME or APPDATA)";
        return host::PresetWrite::failed;
    }
    const host::PresetWrite result = host::save_player_preset(session_, *folder_, name, replace, error);
    if (result != host::PresetWrite::done) return result;
    const fs::path file = host::player_preset_file(*folder_, name);
    // Must come before refresh(), which looks for this file and name in the new list.
    remember(host::utf8_of(file), name);
    refresh();
    return result;
}

host::PresetWrite Presets::rename_loaded(const std::string& name, bool replace, std::string& error) {
    if (!loaded_is_players()) {
        error = "only your own presets can be renamed";
        return host::PresetWrite::failed;
    }
    const fs::path file = from_utf8(loaded()->file);
    const host::PresetWrite result = host::rename_player_preset(file, name, replace, error);
    if (result != host::PresetWrite::done) return result;
    // remember() is not used here: the recorded values stay, so controls moved before the rename
    // still count as changed.
    loaded_file_ = host::utf8_of(host::player_preset_file(file.parent_path(), name));
    loaded_name_ = name;
    refresh();
    return result;
}

bool Presets::delete_loaded(std::string& error) {
    if (!loaded_is_players()) {
        error = "only your own presets can be deleted";
        return false;
    }
    if (!host::delete_player_preset(from_utf8(loaded()->file), error)) return false;
    // With no file remembered, refresh() finds nothing loaded; the controls keep their values.
    loaded_file_.clear();
    loaded_name_.clear();
    refresh();
    return true;
}

}  // namespace skarnvel::standalone
