/*
 * Finds preset files below a folder, reads them into memory and checks their bytes before handing
 * out the metadata text and the embedded state. A file holds a 12-byte header (magic, version,
 * metadata length), the metadata, an 8-byte state length and the state. One check is strict and
 * names the failure, the other is lenient and yields just the text or nothing. Both return views
 * into the caller's bytes, so that buffer must outlive the results. A missing folder or unreadable
 * file gives an empty result.
 */
#include "plugin/preset_file.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

namespace skarnvel::plugin {
namespace {

namespace fs = std::filesystem;

std::string_view as_text(std::span<const std::uint8_t> bytes) noexcept {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Gathers a folder's entries completely before acting on them, because directory iteration has no
// specified order and the recursion has to follow the sorted one.
void search(const fs::path& folder, int depth, std::vector<fs::path>& out) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    std::vector<fs::directory_entry> entries;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        // When reading fails part way, the entries gathered so far are still sorted and used.
        if (ec) break;
        entries.push_back(*it);
    }
    // Ordinal order of the names, so every system lists the same presets in the same order.
#if defined(_WIN32)
    // UTF-16 order differs from UTF-8 byte order above U+FFFF: compare the UTF-8 texts.
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        return path_to_utf8(a.path().filename()) < path_to_utf8(b.path().filename());
    });
#else
    std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
        // std::string compares its chars as unsigned bytes, so "Z" comes before "a" and non-ASCII
        // names follow the ASCII ones.
        return a.path().filename().native() < b.path().filename().native();
    });
#endif
    for (const fs::directory_entry& entry : entries) {
        if (entry.is_directory(ec)) {
            // The starting folder has depth 0, so the deepest one read has depth 6. The limit also
            // ends the descent when a symbolic link leads back to a parent folder.
            if (depth < max_preset_folder_depth) search(entry.path(), depth + 1, out);
        } else if (entry.is_regular_file(ec) &&
                   entry.path().extension() == fs::path("." + std::string(preset_extension))) {
            out.push_back(entry.path());
        }
    }
}

}  // namespace

PresetMetadata parse_preset_metadata(std::string_view text) {
    PresetMetadata meta;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        // Without a further LF, find returns npos and substr takes all that remains, so a last
        // line without a line end still counts.
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = line.substr(0, eq);
        // Further '=' signs belong to the value: "comment=a=b" yields "a=b". Nothing is trimmed,
        // so "name =X" has the key "name " and is ignored.
        const std::string_view value = line.substr(eq + 1);
        if (key == "uuid") {
            // A line "uuid=" stores an empty string, which differs from the absent value left when
            // there is no such line.
            meta.uuid = std::string(value);
        } else if (key == "name") {
            meta.name = std::string(value);
        } else if (key == "author") {
            meta.author = std::string(value);
        } else if (key == "comment") {
            meta.comment = std::string(value);
        } else if (key == "category") {
            meta.category = std::string(value);
        } else if (key == "tags") {
            // Clearing first makes a second tags line replace the earlier list instead of
            // extending it.
            meta.tags.clear();
            std::string_view rest = value;
            while (true) {
                const std::size_t comma = rest.find(',');
                const std::string_view item = rest.substr(0, comma);
                // Empty items are dropped: "a,,b," gives the tags a and b.
                if (!item.empty()) meta.tags.emplace_back(item);
                if (comma == std::string_view::npos) break;
                rest = rest.substr(comma + 1);
            }
        } else if (key == "default") {
            meta.is_default = value == "1";
        }
    }
    return meta;
}

// Each length is tested before the bytes it covers are read, so the order of these steps matters.
PresetFileCheck check_preset_file(std::span<const std::uint8_t> bytes, std::uint64_t tag) noexcept {
    PresetFileCheck check;
    const std::uint64_t size = bytes.size();
    // Returns with metadata, state and frame still at their initial values; the error alone makes
    // valid() false.
    const auto fail = [&check](StateFrameError error) {
        check.error = error;
        return check;
    };
    if (size < 4 || size > max_preset_file_size) return fail(StateFrameError::InvalidPreset);
    if (std::memcmp(bytes.data(), preset_magic, 4) != 0) return fail(StateFrameError::InvalidPreset);
    if (size < 8 || read_u32le(bytes.data() + 4) != preset_file_version) return fail(StateFrameError::InvalidPreset);
    if (size < 12) return fail(StateFrameError::InvalidPreset);
    const std::uint32_t meta_size = read_u32le(bytes.data() + 8);
    // The 12ull makes the sum 64 bits wide; in 32 bits a large meta_size could wrap and pass the
    // test.
    if (meta_size > max_preset_metadata || size < 12ull + meta_size) return fail(StateFrameError::InvalidPreset);
    const auto metadata = bytes.subspan(12, meta_size);
    if (!valid_utf8(metadata) || size < 20ull + meta_size) return fail(StateFrameError::InvalidPreset);
    const std::uint64_t state_size = read_u64le(bytes.data() + 12 + meta_size);
    // Comes before the sum below, so a huge stored length cannot wrap it, and is reported as
    // TooLarge even if the file is also too short.
    if (state_size > max_state_size) return fail(StateFrameError::TooLarge);
    // With 10 bytes of metadata and 100 of state the end is 130: a file of 129 bytes is an
    // InvalidPreset, one of 131 has TrailingBytes.
    const std::uint64_t end = 20ull + meta_size + state_size;
    if (size < end) return fail(StateFrameError::InvalidPreset);
    if (size > end) return fail(StateFrameError::TrailingBytes);
    check.metadata = as_text(metadata);
    check.state = bytes.subspan(20 + meta_size, static_cast<std::size_t>(state_size));
    // A bad frame is recorded in check.frame and not in error, so callers need valid() to cover
    // both.
    check.frame = check_frame(check.state, tag);
    return check;
}

std::optional<std::string_view> listable_preset(std::span<const std::uint8_t> bytes, std::uint64_t tag) noexcept {
    const std::uint64_t size = bytes.size();
    if (size < 12 || std::memcmp(bytes.data(), preset_magic, 4) != 0 ||
        read_u32le(bytes.data() + 4) != preset_file_version) {
        return std::nullopt;
    }
    const std::uint32_t meta_size = read_u32le(bytes.data() + 8);
    // The 20 is the header plus the state length field, so this one test covers the metadata and
    // the 8 bytes read after it.
    if (size < 20ull + meta_size) return std::nullopt;
    const auto metadata = bytes.subspan(12, meta_size);
    if (!valid_utf8(metadata)) return std::nullopt;
    const std::uint64_t state_size = read_u64le(bytes.data() + 12 + meta_size);
    // Subtracts instead of adding, because state_size has no upper limit here and a sum could
    // wrap. The test above keeps the left side from going below zero.
    if (size - 20 - meta_size < state_size) return std::nullopt;
    if (!check_frame(bytes.subspan(20 + meta_size, static_cast<std::size_t>(state_size)), tag).valid()) {
        return std::nullopt;
    }
    return as_text(metadata);
}

fs::path path_from_utf8(std::string_view text) {
#if defined(_WIN32)
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
#else
    return fs::path(text);
#endif
}

std::string path_to_utf8(const fs::path& path) {
#if defined(_WIN32)
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
#else
    return path.string();
#endif
}

std::optional<std::vector<std::uint8_t>> read_small_file(const fs::path& path, std::uint64_t max_size) {
    std::error_code ec;
    // Only regular files: opening a FIFO or a device could block the host's thread forever.
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    // The pointer closes the file on every return below, and does not call fclose when opening
    // failed.
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
#if defined(_WIN32)
        _wfopen(path.c_str(), L"rb"),
#else
        std::fopen(path.c_str(), "rb"),
#endif
        &std::fclose);
    if (!file) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    while (true) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
        if (got > 0) {
            // Counts the bytes really read and tests before appending, so a file that grows
            // meanwhile cannot exceed the limit. Exactly max_size bytes are accepted.
            if (bytes.size() + got > max_size) return std::nullopt;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        // A short read means either the end or an error, which ferror tells apart after the loop.
        // A file of exactly 65536 bytes takes a second read that returns 0.
        if (got < sizeof chunk) break;
    }
    if (std::ferror(file.get())) return std::nullopt;
    return bytes;
}

std::vector<fs::path> preset_files_in(const fs::path& folder) {
    std::vector<fs::path> out;
    search(folder, 0, out);
    return out;
}

std::optional<fs::path> factory_preset_folder(std::string_view plugin_path) {
    if (plugin_path.empty()) return std::nullopt;
    std::error_code ec;
    const fs::path plugin = path_from_utf8(plugin_path);
    fs::path folder;
    // A directory is taken for a bundle, while a plain file gets a sibling folder:
    // "/x/Skarnvel.clap" leads to "/x/Skarnvel.presets".
    if (fs::is_directory(plugin, ec)) {
        folder = plugin / "Contents" / "Resources" / "Presets";
    } else {
        folder = plugin.parent_path() / (plugin.stem() += ".presets");
    }
    if (!fs::is_directory(folder, ec)) return std::nullopt;
    return folder;
}

std::optional<fs::path> user_preset_folder() {
    auto folder = user_preset_folder_path();
    std::error_code ec;
    // The folder is looked up anew at each call and never created here, so one made later is found
    // by the next call.
    if (!folder || !fs::is_directory(*folder, ec)) return std::nullopt;
    return folder;
}

}  // namespace skarnvel::plugin
