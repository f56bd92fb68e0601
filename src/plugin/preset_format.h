// The Oast preset file's layout and where the player's preset files live: a small "TRPS" header,
// UTF-8 metadata lines and an embedded state blob. The plug-in only reads these files
// (plugin/preset_file.h checks them); the programs that host it write them (the factory presets
// at build time, the player's own presets in the standalone program). Header-only, so a program
// writes the one layout without linking the plug-in.
//
//   "TRPS" | version u32 | metadata length u32 | metadata (UTF-8) | state length u64 | state
//   (lengths little-endian)
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/identity.h"

namespace skarnvel::plugin {

// What hosts are told about the file type, and the one extension both the declared type and the
// folder search use. The user folder lives under a sub-folder named by the state framework.
inline constexpr std::string_view preset_file_type_name = "Oast preset";
inline constexpr std::string_view preset_file_type_description =
    "Oast preset file: preset metadata followed by a saved plug-in state";
inline constexpr std::string_view preset_extension = "oastpreset";
inline constexpr std::string_view user_folder_root = framework_name;  // "Oast"

inline constexpr std::uint8_t preset_magic[4] = {'T', 'R', 'P', 'S'};
inline constexpr std::uint32_t preset_file_version = 1;
inline constexpr std::uint32_t max_preset_metadata = 262144;
inline constexpr std::size_t preset_header_size = 20;  // magic, version, both lengths
// The largest state blob (the whole blob: custom, persisted and value parts), alone or in a
// preset file, and so the largest preset file: nothing longer is ever read.
inline constexpr std::uint64_t max_state_size = 64ull << 20;
inline constexpr std::uint64_t max_preset_file_size = preset_header_size + max_preset_metadata + max_state_size;

// A preset file's bytes: the header, `metadata` and `state`.
[[nodiscard]] inline std::vector<std::uint8_t> encode_preset_file(std::string_view metadata,
                                                                  std::span<const std::uint8_t> state) {
    std::vector<std::uint8_t> out(preset_header_size + metadata.size() + state.size());
    std::size_t at = 0;
    const auto put = [&out, &at](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out[at++] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    for (const std::uint8_t byte : preset_magic) out[at++] = byte;
    put(preset_file_version, 4);
    put(metadata.size(), 4);
    for (const char c : metadata) out[at++] = static_cast<std::uint8_t>(c);
    put(state.size(), 8);
    for (const std::uint8_t byte : state) out[at++] = byte;
    return out;
}

// The metadata text and the state of a file of this layout, without checking either (the
// plug-in checks both when it loads the file); nothing when the header or a length does not fit.
struct PresetFileParts {
    std::string_view metadata;
    std::span<const std::uint8_t> state;
};
[[nodiscard]] inline std::optional<PresetFileParts> split_preset_file(std::span<const std::uint8_t> bytes) noexcept {
    const auto u32 = [&](std::size_t at) {
        return static_cast<std::uint32_t>(bytes[at]) | static_cast<std::uint32_t>(bytes[at + 1]) << 8 |
               static_cast<std::uint32_t>(bytes[at + 2]) << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
    };
    if (bytes.size() < 12 || !std::equal(std::begin(preset_magic), std::end(preset_magic), bytes.begin()) ||
        u32(4) != preset_file_version) {
        return std::nullopt;
    }
    const std::uint64_t meta = u32(8);
    if (meta > max_preset_metadata || bytes.size() < preset_header_size + meta) return std::nullopt;
    const std::uint64_t state = u32(12 + meta) | static_cast<std::uint64_t>(u32(16 + meta)) << 32;
    if (state != bytes.size() - preset_header_size - meta) return std::nullopt;
    return PresetFileParts{{reinterpret_cast<const char*>(bytes.data() + 12), static_cast<std::size_t>(meta)},
                           bytes.subspan(preset_header_size + meta)};
}

// Every control character run or character that file systems refuse becomes one '-'; then
// whitespace, '-' and '.' are trimmed from both ends.
[[nodiscard]] inline std::string sanitize_file_name(std::string_view name) {
    const auto is_forbidden = [](char c) { return std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos; };
    std::string out;
    out.reserve(name.size());
    bool in_run = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        std::size_t skip = 0;
        if (c < 0x20 || c == 0x7F || is_forbidden(name[i])) {
            skip = 1;
        } else if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
            skip = 2;  // U+0080..U+009F, the C1 controls
        }
        if (skip > 0) {
            if (!in_run) out.push_back('-');
            in_run = true;
            i += skip - 1;
        } else {
            out.push_back(name[i]);
            in_run = false;
        }
    }
    const auto trimmed = [](char c) { return c == ' ' || c == '-' || c == '.'; };
    const std::size_t first = out.find_first_not_of(" -.");
    if (first == std::string::npos) return {};
    std::size_t last = out.size();
    while (last > first && trimmed(out[last - 1])) --last;
    return out.substr(first, last - first);
}

// The per-user folder: the application-data folder (APPDATA where set; otherwise $XDG_DATA_HOME,
// or ~/.local/share), then "Oast", the sanitised vendor, the sanitised name and "presets". Only
// builds the path (plugin/preset_file.h's user_preset_folder() also needs it to exist).
[[nodiscard]] inline std::optional<std::filesystem::path> user_preset_folder_path() {
    std::filesystem::path base;
    const char* appdata = std::getenv("APPDATA");
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
#if defined(_WIN32)
    // The wide variable: the narrow one is in the ANSI code page and loses other characters.
    const wchar_t* wide_appdata = _wgetenv(L"APPDATA");
    if (wide_appdata != nullptr && *wide_appdata != L'\0') {
        base = wide_appdata;
    } else
#endif
        if (appdata != nullptr && *appdata != '\0') {
        base = appdata;
    } else if (xdg != nullptr && *xdg == '/') {
        // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules demand.
        base = xdg;
    } else if (home != nullptr && *home != '\0') {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return std::nullopt;
    }
    return base / std::string(user_folder_root) / sanitize_file_name(identity.vendor) /
           sanitize_file_name(identity.name) / "presets";
}

}  // namespace skarnvel::plugin
