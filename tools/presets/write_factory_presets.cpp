// Build-time tool: writes one preset file per factory preset into each folder named on the
// command line (created when missing; earlier preset files there are replaced), and with
// --vst3 the same presets as VST3 preset files into the folder that follows.
//
//     skarnvel_preset_writer <folder>... [--vst3 <folder>]
//
// Each file holds a stable uuid (derived from the preset's name, so it never changes between
// builds), the name, the author, a one-line description, a category and the state blob of the
// preset's sixteen targets. "Bypass" is left out of the blob, so loading a preset never switches
// the pedal on or off, just as picking it in the editor does not.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "plugin/factory_presets.h"
#include "plugin/preset_file.h"
#include "plugin/state.h"
#include "plugin/vst3_preset.h"

namespace {

namespace fs = std::filesystem;
using namespace skarnvel::plugin;

struct Notes {
    std::string_view name;
    std::string_view category;
    std::string_view comment;
};

// clang-format off
constexpr Notes notes[factory_preset_count] = {
    {"Full Chainsaw", "Chainsaw", "Every tone pot wide open: the full buzz-saw roar."},
    {"Butcher Block", "Chainsaw", "Thick Classic grind with a generous driven low band for chunky rhythm."},
    {"Bone Saw", "Chainsaw", "Bright, cutting Rupture grind with a raised mid frequency for tight riffs."},
    {"Tight Boost", "Boost", "Moderate gain with trimmed lows: a tight push for the front of a driven amp."},
    {"Mid Push", "Boost", "Swedish voicing with pushed lower mids that cuts through a dense mix."},
    {"Dirty Rhythm", "Drive", "Medium Classic crunch at full level for rhythm parts."},
    {"Scooped Grinder", "Chainsaw", "Lows and highs up, lower mids scooped, extra punch in the low band."},
    {"Honking Throat", "Drive", "Nasal, mid-heavy Rupture tone with the mid sweep set low."},
    {"Razor Fuzz", "Fuzz", "Near-maximum distortion and saturation for a splattering, razor-edged fuzz."},
    {"Sputter Gate", "Fuzz", "Very high gain with almost no saturation, so notes sputter and gate."},
    {"Parallel Scrape", "Texture", "Chainsaw mix pulled back so the clean signal scrapes through the grind."},
    {"Bass Crusher", "Bass", "Heavy, compressed and driven low band under a Classic grind, for bass."},
    {"Sub Grinder", "Bass", "Full low mix with strong drive and compression for a sub-heavy grind."},
    {"Low Mix Only", "Bass", "Grinder muted: only the driven, compressed low band over the clean signal."},
    {"Lo-Fi Wire", "Texture", "Thin, wiry Classic tone with the lows cut and a high mid peak."},
    {"Total Meltdown", "Fuzz", "Everything pushed: maximum distortion and saturation over a crushed low band."},
};
// clang-format on

// A name-based uuid (version 8, RFC 9562 variant) from two FNV-1a hashes of the preset's name.
std::string stable_uuid(std::string_view name) {
    const std::string key = std::string(identity.plugin_id) + "/factory/" + std::string(name);
    std::uint64_t hi = fnv1a64(key);
    std::uint64_t lo = fnv1a64(key + "#2");
    hi = (hi & ~0xF000ull) | 0x8000ull;              // version 8
    lo = (lo & ~(0xC0ull << 56)) | (0x80ull << 56);  // variant 10
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return text;
}

std::vector<std::uint8_t> preset_blob(const FactoryPreset& preset) {
    std::vector<StateEntry> entries;
    for (const PresetTarget& target : targets(preset)) {
        entries.push_back({target.id, to_plain(*find_param(target.id), target.normalized)});
    }
    return encode_state(entries);
}

std::vector<std::uint8_t> preset_bytes(const FactoryPreset& preset, const Notes& note) {
    const std::vector<std::uint8_t> blob = preset_blob(preset);
    const std::string metadata = "uuid=" + stable_uuid(preset.name) + "\nname=" + std::string(preset.name) +
                                 "\nauthor=" + std::string(identity.vendor) + "\ncomment=" + std::string(note.comment) +
                                 "\ncategory=" + std::string(note.category) + "\n";
    return encode_preset_file(metadata, blob);
}

bool make_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        std::fprintf(stderr, "skarnvel_preset_writer: cannot create %s: %s\n", folder.string().c_str(),
                     ec.message().c_str());
        return false;
    }
    return true;
}

bool write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file.good()) {
        std::fprintf(stderr, "skarnvel_preset_writer: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

bool write_folder(const fs::path& folder) {
    if (!make_folder(folder)) return false;
    std::error_code ec;
    // Replace what an earlier build wrote (a renamed preset must not linger); only our files.
    for (const fs::path& old : preset_files_in(folder)) {
        if (old.parent_path() == folder) fs::remove(old, ec);
    }
    for (std::size_t i = 0; i < factory_presets.size(); ++i) {
        const FactoryPreset& preset = factory_presets[i];
        const std::vector<std::uint8_t> bytes = preset_bytes(preset, notes[i]);
        // Must pass the same check a host load runs.
        if (!check_preset_file(bytes).valid()) {
            std::fprintf(stderr, "skarnvel_preset_writer: built an invalid file for %s\n",
                         std::string(preset.name).c_str());
            return false;
        }
        const fs::path path = folder / (sanitize_file_name(preset.name) + "." + std::string(preset_extension));
        if (!write_file(path, bytes)) return false;
    }
    return true;
}

// VST3 preset files: the state blob as the component state, the preset's name and category in
// the metadata hosts show. The file name is the preset's name, made safe for every file system.
bool write_vst3_folder(const fs::path& folder) {
    if (!make_folder(folder)) return false;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
        if (entry.path().extension() == "." + std::string(vst3_preset_extension)) fs::remove(entry.path(), ec);
    }
    for (std::size_t i = 0; i < factory_presets.size(); ++i) {
        const FactoryPreset& preset = factory_presets[i];
        const std::vector<std::uint8_t> blob = preset_blob(preset);
        const std::vector<std::uint8_t> bytes =
            encode_vst3_preset(blob, vst3_preset_info(preset.name, notes[i].category));
        // Must be what the component's own reader finds when a host hands it the whole file.
        const auto component = vst3_preset_component_state(bytes);
        if (!component || !std::equal(component->begin(), component->end(), blob.begin(), blob.end())) {
            std::fprintf(stderr, "skarnvel_preset_writer: built an invalid VST3 preset for %s\n",
                         std::string(preset.name).c_str());
            return false;
        }
        const fs::path path = folder / (sanitize_file_name(preset.name) + "." + std::string(vst3_preset_extension));
        if (!write_file(path, bytes)) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: skarnvel_preset_writer <folder>... [--vst3 <folder>]\n");
        return 2;
    }
    for (std::size_t i = 0; i < factory_presets.size(); ++i) {
        if (notes[i].name != factory_presets[i].name) {
            std::fprintf(stderr, "skarnvel_preset_writer: notes out of step with the preset table at row %zu\n", i + 1);
            return 1;
        }
    }
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--vst3") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "skarnvel_preset_writer: --vst3 needs a folder\n");
                return 2;
            }
            if (!write_vst3_folder(argv[++i])) return 1;
        } else if (!write_folder(argv[i])) {
            return 1;
        }
    }
    return 0;
}
