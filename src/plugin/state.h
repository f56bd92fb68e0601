// The saved state: a self-describing little-endian frame ("OAST") holding the plain values of the
// parameters, an opaque custom section and an optional keyed persisted section. Hosts keep this
// blob in their projects and preset files wrap it, so its layout never changes.
//
// Reading is strictly bounded: every length is checked against what is left before it is used,
// and nothing is allocated from a count the bytes cannot back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plugin/identity.h"
#include "plugin/params.h"
#include "plugin/preset_format.h"  // max_state_size

namespace skarnvel::plugin {

// FNV-1a over the bytes of `text`.
[[nodiscard]] constexpr std::uint64_t fnv1a64(std::string_view text) noexcept {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        hash ^= static_cast<std::uint8_t>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

// The tag that marks a frame as written by this plug-in.
inline constexpr std::uint64_t identity_tag = fnv1a64(identity.plugin_id);

inline constexpr std::uint32_t state_version = 1;
inline constexpr std::uint32_t max_state_params = 65536;
inline constexpr std::uint32_t max_persist_entries = 65536;
inline constexpr std::uint32_t max_persist_key = 65536;
// The blob this plug-in writes: 20 header bytes, 17 entries of 12 bytes, two empty length fields.
inline constexpr std::size_t saved_state_size = 20 + 12 * param_count + 8 + 8;

// Tag that prefixes the diagnostic lines on the error stream.
inline constexpr std::string_view diagnostic_tag = "oast: ";

// Why a frame (or a preset file wrapping one) was refused.
enum class StateFrameError : std::uint8_t {
    TooLarge,
    Truncated,
    UnknownVersion,
    TooManyParameters,
    CustomTooLarge,
    PersistTooLarge,
    TooManyPersistEntries,
    PersistKeyTooLarge,
    InvalidPersist,
    TrailingBytes,
    InvalidPreset,
};
[[nodiscard]] std::string_view to_string(StateFrameError error) noexcept;

// Outcome of the frame check. Only `Failed` is worth a diagnostic: a blob that is not a frame at
// all, or one written by another plug-in, is refused silently.
enum class FrameStatus : std::uint8_t { Valid, NotAFrame, Foreign, Failed };

struct FrameCheck {
    FrameStatus status = FrameStatus::NotAFrame;
    StateFrameError error = StateFrameError::Truncated;  // meaningful when Failed
    std::uint32_t found_version = 0;                     // meaningful for UnknownVersion
    std::uint32_t param_count = 0;                       // the rest meaningful when Valid
    std::uint64_t custom_size = 0;
    bool persisted_present = false;
    std::uint64_t persisted_size = 0;

    [[nodiscard]] bool valid() const noexcept { return status == FrameStatus::Valid; }
};

// The frame check, in its fixed order: size, magic, version, header, counts and lengths, the
// persisted section, and finally the identity tag against `tag`.
[[nodiscard]] FrameCheck check_frame(std::span<const std::uint8_t> blob, std::uint64_t tag = identity_tag) noexcept;

// The persisted section's own check (empty is valid); nullopt when it passes.
[[nodiscard]] std::optional<StateFrameError> check_persisted(std::span<const std::uint8_t> section) noexcept;

// The diagnostic line for a failed check ("oast: ..." without the line feed); empty for any
// status other than Failed.
[[nodiscard]] std::string diagnostic_line(const FrameCheck& check);
// Writes diagnostic_line(check) and a line feed to the standard error stream in one call when
// the check failed; does nothing otherwise.
void report_frame_failure(const FrameCheck& check) noexcept;

struct StateEntry {
    std::uint32_t id;
    double plain;
};

struct DecodedState {
    std::vector<StateEntry> entries;                     // in stored order
    std::vector<std::uint8_t> custom;                    // empty: no custom section
    std::optional<std::vector<std::uint8_t>> persisted;  // raw bytes, when the section is present
};

// Decodes a blob whose check_frame() was Valid. Never reads or reserves past the blob.
[[nodiscard]] DecodedState decode_state(std::span<const std::uint8_t> blob, const FrameCheck& check);

// Checks a decoded state against the limits once more before anything is applied; returns the
// reason when it must not be applied.
[[nodiscard]] std::optional<std::string_view> validate_state(const DecodedState& state) noexcept;

namespace state_reason {
inline constexpr std::string_view too_many_params = "too many state parameters";
inline constexpr std::string_view invalid_persist = "invalid persisted-state framing";
inline constexpr std::string_view custom_too_large = "custom state exceeds ingress limit";
}  // namespace state_reason

// Builds a blob. `persisted` absent leaves out the persisted-length field altogether.
[[nodiscard]] std::vector<std::uint8_t> encode_state(
    std::span<const StateEntry> entries, std::span<const std::uint8_t> custom = {},
    std::optional<std::span<const std::uint8_t>> persisted = std::span<const std::uint8_t>{},
    std::uint64_t tag = identity_tag);

// [thread-safe] The blob of the current values: always saved_state_size bytes, all 17 entries in
// list order, empty custom and persisted sections. Never changes the parameters.
[[nodiscard]] std::vector<std::uint8_t> save_state(const SkarnvelParams& params);

// Strict UTF-8 check (no overlong forms, no surrogates, nothing above U+10FFFF).
[[nodiscard]] bool valid_utf8(std::span<const std::uint8_t> bytes) noexcept;
[[nodiscard]] bool valid_utf8(std::string_view text) noexcept;

// Little-endian field access for the binary formats.
[[nodiscard]] inline std::uint32_t read_u32le(const std::uint8_t* p) noexcept {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
[[nodiscard]] inline std::uint64_t read_u64le(const std::uint8_t* p) noexcept {
    return static_cast<std::uint64_t>(read_u32le(p)) | static_cast<std::uint64_t>(read_u32le(p + 4)) << 32;
}
void append_u32le(std::vector<std::uint8_t>& out, std::uint32_t value);
void append_u64le(std::vector<std::uint8_t>& out, std::uint64_t value);

}  // namespace skarnvel::plugin
