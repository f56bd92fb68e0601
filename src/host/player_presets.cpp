/*
 * Keeps a player's presets as files, each holding a few lines of metadata and the plug-in's state.
 * Saving and renaming run the same course: the name is checked, an existing target is reported
 * unless it may be replaced, the metadata is rebuilt and the result goes through
 * `write_atomically`. The `uuid=` line is the preset's identity and is carried over when a preset
 * is replaced or renamed. An unusable name, an existing target and a failure have separate
 * results, so a caller can tell them apart.
 */
#include "host/player_presets.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <random>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "host/clap_session.h"
#include "host/text_paths.h"
#include "plugin/preset_format.h"

namespace skarnvel::host {
namespace {

namespace fs = std::filesystem;

// File names stay well inside the 255 bytes (or UTF-16 units) file systems allow, and the whole
// path inside Windows' 260 characters for programs that are not long-path aware: the roaming
// application-data folder (about 35), the preset folder below it (37), the name, the extension
// and the temporary suffix (18).
constexpr std::size_t max_name_bytes = 120;

// Reads the sequence length from the lead byte and then requires that many bytes, each later one
// of the form 10xxxxxx. For C3 A9, C3 shifted right by 5 is 6, so the length is 2, and A9 passes
// the mask. A stray continuation byte gives length 0, and a sequence cut off by the end is
// refused.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (std::size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

// Names Windows keeps for devices, whatever follows a dot.
bool reserved_on_windows(std::string_view name) {
    // The cut is at the first dot, so "nul.tar.gz" is tested as "NUL"; with the spaces before the
    // dot removed, "con .txt" is tested as "CON".
    std::string stem(name.substr(0, name.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    for (char& c : stem) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static const std::array<std::string_view, 4> plain{"CON", "PRN", "AUX", "NUL"};
    for (std::string_view r : plain) {
        if (stem == r) return true;
    }
    // One digit from 1 to 9 must follow: "COM1" is reserved, while "COM0" and "COM10" are not.
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) && stem[3] >= '1' && stem[3] <= '9';
}

// A version-4 UUID: the load key hosts keep to find the preset again.
std::string new_uuid() {
    std::random_device device;
    std::mt19937_64 random((static_cast<std::uint64_t>(device()) << 32) ^ device());
    std::uint64_t hi = random(), lo = random();
    // Overwrites four bits with the version, so a low part of ABCD becomes 4BCD. The next line
    // sets the top two bits of `lo` to binary 10, the variant: a first byte of FF becomes BF.
    hi = (hi & ~0xF000ull) | 0x4000ull;
    lo = (lo & ~(0xC0ull << 56)) | (0x80ull << 56);
    // 32 hex digits, 4 hyphens and the terminator.
    char text[37];
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(hi >> 32),
                  static_cast<unsigned>((hi >> 16) & 0xFFFF), static_cast<unsigned>(hi & 0xFFFF),
                  static_cast<unsigned>(lo >> 48), static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFull));
    return text;
}

// Writes `bytes` to `path` through a temporary file beside it, flushed to the disk before it is
// renamed over `path`.
bool write_atomically(const fs::path& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    // The temporary file sits in the same folder, so the final step is a rename within one file
    // system and not a copy. Until that rename succeeds, a file already at `path` keeps its old
    // content.
    fs::path temporary = path;
    temporary += ".saving";
    std::FILE* file = open_file(temporary, "wb");
    if (file == nullptr) {
        error = "cannot write in the preset folder: " + std::error_code(errno, std::generic_category()).message();
        return false;
    }
    // The order matters: `fflush` hands the C library's buffer to the system, and only then can
    // the sync below put it on the disk.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
#ifdef _WIN32
    ok = ok && _commit(_fileno(file)) == 0;
#else
    ok = ok && ::fsync(::fileno(file)) == 0;
#endif
    // `fclose` stands first in the condition so that the file is closed even after an earlier
    // failure; its own failure counts too.
    ok = std::fclose(file) == 0 && ok;
    std::error_code ec;
    if (!ok) {
        error = "the preset file could not be written (is the disk full?)";
        fs::remove(temporary, ec);
        return false;
    }
#ifdef _WIN32
    ok = MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) ec = std::error_code(static_cast<int>(GetLastError()), std::system_category());
#else
    fs::rename(temporary, path, ec);
    ok = !ec;
#endif
    if (!ok) {
        // The message is taken before `remove` reuses `ec`.
        error = "the preset file could not be put in place: " + ec.message();
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

// A whole preset file of at most the largest size the plug-in reads; nothing when it cannot be
// read or is larger.
std::optional<std::vector<std::uint8_t>> read_whole(const fs::path& path) {
    constexpr std::uint64_t cap = plugin::max_preset_file_size;
    std::error_code ec;
    // A size that cannot be read makes `file_size` return the largest value, which also exceeds
    // the cap.
    if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > cap || ec) return std::nullopt;
    std::FILE* in = open_file(path, "rb");
    if (in == nullptr) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    // The size is checked again while reading, because the file can grow after the first check.
    // Reading stops soon after the cap is passed, so memory use stays bounded.
    while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0 && bytes.size() <= cap) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    const bool failed = std::ferror(in) != 0 || bytes.size() > cap;
    std::fclose(in);
    if (failed) return std::nullopt;
    return bytes;
}

// Returns an empty string when there is no such line, and the last value when there are several. A
// carriage return at the end of a line is not part of the value.
std::string uuid_in(std::string_view metadata) {
    std::string uuid;
    while (!metadata.empty()) {
        const std::size_t lf = metadata.find('\n');
        std::string_view line = metadata.substr(0, lf);
        metadata = lf == std::string_view::npos ? std::string_view{} : metadata.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.starts_with("uuid=")) uuid = std::string(line.substr(5));
    }
    return uuid;
}

// Neither argument may hold a line break, which would start a new metadata line. Names are checked
// by `refuse_preset_name` before they get here.
std::string metadata_for(std::string_view uuid, std::string_view name) {
    return "uuid=" + std::string(uuid) + "\nname=" + std::string(name) + "\n";
}

// The metadata of a file with its name line replaced (or added), the other lines kept.
std::string renamed_metadata(std::string_view metadata, std::string_view name) {
    std::string out;
    while (!metadata.empty()) {
        const std::size_t lf = metadata.find('\n');
        const std::string_view line = metadata.substr(0, lf);
        metadata = lf == std::string_view::npos ? std::string_view{} : metadata.substr(lf + 1);
        // Each old name line is dropped and one new line goes at the end: "name=Old\nuuid=a\n"
        // renamed to New becomes "uuid=a\nname=New\n".
        if (line.starts_with("name=")) continue;
        out.append(line).push_back('\n');
    }
    return out + "name=" + std::string(name) + "\n";
}

}  // namespace

std::optional<fs::path> player_preset_folder() { return plugin::user_preset_folder_path(); }

// Returns the reason for refusing, or an empty string if the name is fine. The order counts:
// `front` and `back` need a name that is not empty, and the control character test relies on valid
// UTF-8.
std::string refuse_preset_name(std::string_view name) {
    if (name.empty()) return "A preset needs a name.";
    if (!valid_utf8(name)) return "The name is not valid text.";
    // The limit is in bytes, not letters: 60 two-byte letters fill it.
    if (name.size() > max_name_bytes) return "The name is too long for a file name (120 bytes at most).";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto u = static_cast<unsigned char>(name[i]);
        const bool c1 = u == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (u < 0x20 || u == 0x7F || c1) return "The name cannot hold control characters.";
        if (std::string_view("\"*/:<>?\\|").find(name[i]) != std::string_view::npos) {
            return std::string("The name cannot hold ") + name[i] + " (file names cannot).";
        }
    }
    // Windows drops a trailing space or dot from a file name; a leading dot hides the file.
    if (name.front() == ' ' || name.front() == '.' || name.back() == ' ' || name.back() == '.') {
        return "The name cannot begin or end with a space or a dot.";
    }
    if (reserved_on_windows(name)) return "Windows keeps that name for a device; pick another.";
    return {};
}

// Expects a name that `refuse_preset_name` accepts. The extension is appended as text, so the dot
// in "Pad 1.2" stays part of the name.
fs::path player_preset_file(const fs::path& folder, std::string_view name) {
    return folder / path_from_utf8(std::string(name) + "." + std::string(plugin::preset_extension));
}

PresetWrite save_player_preset(ClapSession& session, const fs::path& folder, std::string_view name, bool replace,
                               std::string& error) {
    error = refuse_preset_name(name);
    if (!error.empty()) return PresetWrite::refused;
    const fs::path file = player_preset_file(folder, name);
    std::error_code ec;
    // `error` is still empty here and nothing has been written, so the caller can call again with
    // `replace` set.
    if (!replace && fs::exists(file, ec)) return PresetWrite::exists;
    std::vector<std::uint8_t> state;
    // The state is fetched before the folder is made, so a plug-in that cannot save leaves nothing
    // behind.
    if (!session.save_state(state, error)) return PresetWrite::failed;
    fs::create_directories(folder, ec);
    if (ec) {
        error = "cannot make the preset folder: " + ec.message();
        return PresetWrite::failed;
    }
    // A replaced preset keeps its load key, so hosts that remember it find the new sound.
    std::string uuid;
    if (const auto old = read_whole(file)) {
        if (const auto parts = plugin::split_preset_file(*old)) uuid = uuid_in(parts->metadata);
    }
    // Reached with an empty key when the file is new, cannot be read or split, or has no `uuid=`
    // line.
    if (uuid.empty()) uuid = new_uuid();
    const auto bytes = plugin::encode_preset_file(metadata_for(uuid, name), state);
    return write_atomically(file, bytes, error) ? PresetWrite::done : PresetWrite::failed;
}

PresetWrite rename_player_preset(const fs::path& file, std::string_view name, bool replace, std::string& error) {
    error = refuse_preset_name(name);
    if (!error.empty()) return PresetWrite::refused;
    const fs::path target = player_preset_file(file.parent_path(), name);
    std::error_code ec;
    // True when the name is unchanged, or differs only in case on a file system that ignores case,
    // as from "pad" to "Pad". Without it such a rename would be reported as a clash, and the last
    // step would delete the file just written.
    const bool same_file = fs::equivalent(file, target, ec);
    if (!replace && !same_file && fs::exists(target, ec)) return PresetWrite::exists;
    const auto bytes = read_whole(file);
    if (!bytes) {
        error = "cannot read the preset file";
        return PresetWrite::failed;
    }
    const auto parts = plugin::split_preset_file(*bytes);
    if (!parts) {
        error = "the preset file is damaged";
        return PresetWrite::failed;
    }
    // The `uuid=` line is kept, so the load key moves with the preset. If another preset is
    // replaced, that one's key is lost.
    const auto renamed = plugin::encode_preset_file(renamed_metadata(parts->metadata, name), parts->state);
    if (!write_atomically(target, renamed, error)) return PresetWrite::failed;
    // Removed only after the new file is in place, so an interruption can leave two copies but not
    // none.
    if (!same_file) fs::remove(file, ec);
    return PresetWrite::done;
}

bool delete_player_preset(const fs::path& file, std::string& error) {
    std::error_code ec;
    // `remove` returns false with no error code for a missing file, so that case is reported as a
    // failure with its own text.
    if (!fs::remove(file, ec) || ec) {
        error = "cannot delete the preset: " + (ec ? ec.message() : "it is not there");
        return false;
    }
    return true;
}

}  // namespace skarnvel::host
