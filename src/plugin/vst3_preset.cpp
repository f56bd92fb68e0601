/*
 * Writes and reads whole VST3 preset files in memory. The encoder appends the header, then the
 * chunk data, then the chunk list, noting where each chunk landed so the list can point back to
 * it. The reader goes the other way: it checks the header, follows the list offset and walks the
 * entries until it has the component state. Both sides share the ids and offsets below, so a
 * layout change must be made to both.
 */
#include "plugin/vst3_preset.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "plugin/identity.h"
#include "plugin/state.h"

namespace skarnvel::plugin {

namespace {

constexpr std::array<char, 4> header_id{'V', 'S', 'T', '3'};
constexpr std::array<char, 4> list_id{'L', 'i', 's', 't'};
constexpr std::array<char, 4> component_id{'C', 'o', 'm', 'p'};
constexpr std::array<char, 4> controller_id{'C', 'o', 'n', 't'};
constexpr std::array<char, 4> info_id{'I', 'n', 'f', 'o'};
// The 4-byte id and 4-byte version put the class id at 8; its 32 digits put the list offset at 40,
// and those 8 bytes end the 48-byte header.
constexpr std::size_t class_id_offset = 8;
constexpr std::size_t class_id_size = 32;
constexpr std::size_t list_offset_at = 40;

// Appends the lowest byte first, so 1 in 4 bytes becomes 01 00 00 00. `bytes` must not exceed 8,
// the width of `value`.
void put(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_id(std::vector<std::uint8_t>& out, const std::array<char, 4>& id) {
    for (const char c : id) out.push_back(static_cast<std::uint8_t>(c));
}

// The caller must have checked that four bytes are readable at `p`.
bool same_id(const std::uint8_t* p, const std::array<char, 4>& id) noexcept {
    return std::memcmp(p, id.data(), id.size()) == 0;
}

// ASCII only and independent of the locale; digits pass through unchanged.
char upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void append_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
                break;
        }
    }
}

// Only `value` is escaped; `id` goes in as it is, so it must already be valid inside an XML
// attribute.
void attribute(std::string& out, std::string_view id, std::string_view value) {
    out += "  <Attr id=\"";
    out += id;
    out += "\" value=\"";
    append_escaped(out, value);
    out += "\" type=\"string\" flags=\"writeProtected\"/>\n";
}

}  // namespace

std::string vst3_class_id_text() {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : identity.vst3_class_id) {
        // High half first: the byte 0xA3 becomes "A3".
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

std::string vst3_preset_info(std::string_view preset_name, std::string_view category) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<MetaInfo>\n";
    attribute(xml, "MediaType", "VstPreset");
    attribute(xml, "PlugInName", identity.name);
    attribute(xml, "PlugInCategory", std::string("Fx|").append(identity.category));
    attribute(xml, "Name", preset_name);
    attribute(xml, "MusicalCategory", category);
    xml += "</MetaInfo>\n";
    return xml;
}

std::vector<std::uint8_t> encode_vst3_preset(std::span<const std::uint8_t> component_state, std::string_view info) {
    std::vector<std::uint8_t> out;
    put_id(out, header_id);
    put(out, vst3_preset_version, 4);
    for (const char c : vst3_class_id_text()) out.push_back(static_cast<std::uint8_t>(c));
    put(out, 0, 8);  // the list offset, filled in below

    struct Chunk {
        std::array<char, 4> id;
        std::uint64_t offset;
        std::uint64_t size;
    };
    std::vector<Chunk> chunks;
    const auto add = [&](const std::array<char, 4>& id, const std::uint8_t* data, std::size_t size) {
        // The offset must be taken before the insert, while the end of `out` is still where this
        // chunk begins.
        chunks.push_back({id, out.size(), size});
        out.insert(out.end(), data, data + size);
    };
    add(component_id, component_state.data(), component_state.size());
    add(controller_id, nullptr, 0);
    add(info_id, reinterpret_cast<const std::uint8_t*>(info.data()), info.size());

    // With 100 bytes of state and 200 of info, "Comp" starts at 48, "Cont" and "Info" both at 148,
    // and the list at 348. The file is then 348 + 8 + 3 * 20 = 416 bytes.
    const std::uint64_t list_offset = out.size();
    for (int i = 0; i < 8; ++i)
        out[list_offset_at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(list_offset >> (8 * i));
    put_id(out, list_id);
    put(out, chunks.size(), 4);
    for (const Chunk& chunk : chunks) {
        put_id(out, chunk.id);
        put(out, chunk.offset, 8);
        put(out, chunk.size, 8);
    }
    return out;
}

bool starts_like_vst3_preset(std::span<const std::uint8_t> bytes) noexcept {
    return bytes.size() >= header_id.size() && same_id(bytes.data(), header_id);
}

std::optional<std::span<const std::uint8_t>> vst3_preset_component_state(std::span<const std::uint8_t> bytes) noexcept {
    const std::uint64_t size = bytes.size();
    // Passing the size test makes every fixed-offset header read below stay in range.
    if (size < vst3_preset_header_size || !starts_like_vst3_preset(bytes)) return std::nullopt;
    const std::uint8_t* p = bytes.data();
    if (read_u32le(p + 4) != vst3_preset_version) return std::nullopt;
    const std::string ours = vst3_class_id_text();
    for (std::size_t i = 0; i < class_id_size; ++i) {
        // Only the file's digit is folded, since ours are already upper-case.
        if (upper(static_cast<char>(p[class_id_offset + i])) != ours[i]) return std::nullopt;
    }
    // The list sits after the header and its entries end the file exactly.
    const std::uint64_t list_offset = read_u64le(p + list_offset_at);
    // The second test keeps the subtraction from wrapping; the last leaves room for the list's id
    // and count.
    if (list_offset < vst3_preset_header_size || list_offset > size || size - list_offset < 8) return std::nullopt;
    if (!same_id(p + list_offset, list_id)) return std::nullopt;
    const std::uint64_t count = read_u32le(p + list_offset + 4);
    // A 32-bit count times 20 cannot overflow 64 bits, so a huge count simply fails to match.
    if ((size - list_offset - 8) != count * vst3_preset_entry_size) return std::nullopt;

    std::optional<std::span<const std::uint8_t>> component;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = p + list_offset + 8 + i * vst3_preset_entry_size;
        // Both values come straight from the file. Comparing the length with the space left before
        // the list avoids the sum of offset and length, which could wrap.
        const std::uint64_t offset = read_u64le(entry + 4);
        const std::uint64_t length = read_u64le(entry + 12);
        // Every chunk lies in the data area, between the header and the list.
        if (offset < vst3_preset_header_size || offset > list_offset || length > list_offset - offset)
            return std::nullopt;
        // Other chunks are skipped only after their bounds have passed, so a bad one still rejects
        // the file.
        if (!same_id(entry, component_id)) continue;
        if (component) return std::nullopt;  // two component states: which one the host meant is unknown
        component = bytes.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }
    // A view into `bytes`, valid only as long as they are. An empty "Comp" gives an empty span,
    // unlike a missing one, which gives nullopt.
    return component;
}

}  // namespace skarnvel::plugin
