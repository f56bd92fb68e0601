// VST3 preset files (".vstpreset"), the preset format VST3 hosts browse: a 48-byte header ("VST3",
// format version 1, the class id as 32 ASCII hex digits, the offset of the chunk list), the
// chunks' data, then the chunk list ("List", a count, and per chunk a four-letter id, an offset
// and a size, all little-endian). The component state chunk "Comp" holds our state blob, the
// controller state "Cont" is empty (component and controller share one state), and "Info" holds
// the XML metadata hosts show in their preset browsers.
//
// The build's preset writer writes them; the VST3 component reads one back when a host hands a
// whole preset file to setState.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skarnvel::plugin {

inline constexpr std::string_view vst3_preset_extension = "vstpreset";
inline constexpr std::uint32_t vst3_preset_version = 1;
inline constexpr std::size_t vst3_preset_header_size = 48;  // id, version, class id, list offset
inline constexpr std::size_t vst3_preset_entry_size = 20;   // id, offset, size

// The class id as the preset header and moduleinfo.json write it: the sixteen identity bytes as
// 32 upper-case hex digits, in their written order. The same text on every platform.
[[nodiscard]] std::string vst3_class_id_text();

// The "Info" chunk: the media type, the plug-in's name and category, the preset's name and its
// category as the musical category. Values are escaped for XML attributes.
[[nodiscard]] std::string vst3_preset_info(std::string_view preset_name, std::string_view category);

// A whole file: header, "Comp" (`component_state`), an empty "Cont", "Info" (`info`), chunk list.
[[nodiscard]] std::vector<std::uint8_t> encode_vst3_preset(std::span<const std::uint8_t> component_state,
                                                           std::string_view info);

// Whether the bytes begin like a VST3 preset file (its header id), whatever follows.
[[nodiscard]] bool starts_like_vst3_preset(std::span<const std::uint8_t> bytes) noexcept;

// The "Comp" chunk of a well-formed preset file of this plug-in: header id, format version 1,
// this plug-in's class id (hex digits in either case), a chunk list that starts after the header
// and ends the file, and every chunk inside the data area. A file with no or two "Comp" chunks,
// or any other fault, gives nothing. The chunk's own contents are not checked here.
[[nodiscard]] std::optional<std::span<const std::uint8_t>> vst3_preset_component_state(
    std::span<const std::uint8_t> bytes) noexcept;

}  // namespace skarnvel::plugin
