// Preset files (their layout in plugin/preset_format.h): the checks the plug-in runs on them. The
// plug-in only reads them; hosts find them through preset discovery in a factory folder beside
// the plug-in and in a per-user folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/preset_format.h"
#include "plugin/state.h"

namespace skarnvel::plugin {

struct PresetMetadata {
    std::optional<std::string> uuid;  // the load key reported to hosts
    std::optional<std::string> name;
    std::optional<std::string> author;
    std::optional<std::string> comment;
    std::optional<std::string> category;
    std::vector<std::string> tags;
    bool is_default = false;
};

// Metadata lines: "key=value", split at the first '=', key taken exactly; a CR before the LF is
// dropped; lines without '=' and unknown keys are ignored; a later key replaces an earlier one.
[[nodiscard]] PresetMetadata parse_preset_metadata(std::string_view text);

// Result of the strict check applied before a preset is loaded.
struct PresetFileCheck {
    std::optional<StateFrameError> error;  // a preset-level failure (InvalidPreset, TooLarge, TrailingBytes)
    FrameCheck frame;                      // the embedded blob's own check, when the file passed
    std::string_view metadata;             // views into the checked bytes
    std::span<const std::uint8_t> state;

    [[nodiscard]] bool valid() const noexcept { return !error && frame.valid(); }
};

// The preset-file check, in its fixed order, then the embedded blob's frame check against `tag`.
[[nodiscard]] PresetFileCheck check_preset_file(std::span<const std::uint8_t> bytes,
                                                std::uint64_t tag = identity_tag) noexcept;

// The lenient check of the folder search: header, lengths within the file, UTF-8 metadata and an
// embedded blob that is a valid frame of this plug-in. Bytes after the state are tolerated here
// (the strict check refuses them at load time). Returns the metadata text when listable.
[[nodiscard]] std::optional<std::string_view> listable_preset(std::span<const std::uint8_t> bytes,
                                                              std::uint64_t tag = identity_tag) noexcept;

// Paths travel through the host interfaces as UTF-8 text. On POSIX systems a path's bytes are the
// text; on Windows a path is UTF-16 and these convert (never through the ANSI code page).
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);
[[nodiscard]] std::string path_to_utf8(const std::filesystem::path& path);

// Reads a whole file of at most `max_size` bytes; nothing for unreadable or larger files.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> read_small_file(const std::filesystem::path& path,
                                                                       std::uint64_t max_size = max_preset_file_size);

// Files with the preset extension below `folder`: entries sorted by file name (byte order),
// sub-folders descended depth first where they sort, at most six levels deep. Unreadable
// folders are skipped. Nothing is checked here except the extension.
inline constexpr int max_preset_folder_depth = 6;
[[nodiscard]] std::vector<std::filesystem::path> preset_files_in(const std::filesystem::path& folder);

// The factory folder for the plug-in at `plugin_path`: "<bundle>/Contents/Resources/Presets" for a
// bundle folder, else "<file name without extension>.presets" beside the file. Nothing when the
// path is empty or the folder does not exist.
[[nodiscard]] std::optional<std::filesystem::path> factory_preset_folder(std::string_view plugin_path);

// The per-user folder of user_preset_folder_path() (plugin/preset_format.h), when it exists.
[[nodiscard]] std::optional<std::filesystem::path> user_preset_folder();

}  // namespace skarnvel::plugin
