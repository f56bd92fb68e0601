/*
 * Checks, decodes and builds the saved-state blob. For reading, check_frame walks the blob and
 * records counts and sizes in a FrameCheck, decode_state copies the sections out using those
 * numbers, and validate_state tests the result against the limits again. The FrameCheck therefore
 * has to come from the same bytes that are decoded. Writing runs from save_state through
 * encode_state, and both directions must agree on the offsets.
 */
#include "plugin/state.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace skarnvel::plugin {
namespace {

constexpr std::uint8_t magic[4] = {'O', 'A', 'S', 'T'};

FrameCheck failed(StateFrameError error, std::uint32_t version = 0) noexcept {
    FrameCheck check;
    check.status = FrameStatus::Failed;
    check.error = error;
    check.found_version = version;
    return check;
}

}  // namespace

std::string_view to_string(StateFrameError error) noexcept {
    switch (error) {
        case StateFrameError::TooLarge:
            return "TooLarge";
        case StateFrameError::Truncated:
            return "Truncated";
        case StateFrameError::UnknownVersion:
            return "UnknownVersion";
        case StateFrameError::TooManyParameters:
            return "TooManyParameters";
        case StateFrameError::CustomTooLarge:
            return "CustomTooLarge";
        case StateFrameError::PersistTooLarge:
            return "PersistTooLarge";
        case StateFrameError::TooManyPersistEntries:
            return "TooManyPersistEntries";
        case StateFrameError::PersistKeyTooLarge:
            return "PersistKeyTooLarge";
        case StateFrameError::InvalidPersist:
            return "InvalidPersist";
        case StateFrameError::TrailingBytes:
            return "TrailingBytes";
        case StateFrameError::InvalidPreset:
            return "InvalidPreset";
    }
    return "Unknown";
}

// The section is a count (4 bytes), then per entry a key length (4), the key, a value length (4)
// and the value. One entry with key "a" and a 2-byte value takes 4 + 4 + 1 + 4 + 2 = 15 bytes.
// Keys must be UTF-8 but may repeat; values are not looked into.
std::optional<StateFrameError> check_persisted(std::span<const std::uint8_t> section) noexcept {
    if (section.empty()) return std::nullopt;
    if (section.size() < 4) return StateFrameError::InvalidPersist;
    const std::uint32_t count = read_u32le(section.data());
    if (count > max_persist_entries) return StateFrameError::TooManyPersistEntries;
    // `at` never passes the end, so `section.size() - at` cannot wrap. That holds because each
    // step tests the remainder before it moves `at` on.
    std::size_t at = 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (section.size() - at < 4) return StateFrameError::InvalidPersist;
        const std::uint32_t key_size = read_u32le(section.data() + at);
        at += 4;
        if (key_size > max_persist_key) return StateFrameError::PersistKeyTooLarge;
        if (section.size() - at < key_size) return StateFrameError::InvalidPersist;
        if (!valid_utf8(section.subspan(at, key_size))) return StateFrameError::InvalidPersist;
        at += key_size;
        if (section.size() - at < 4) return StateFrameError::InvalidPersist;
        const std::uint32_t value_size = read_u32le(section.data() + at);
        at += 4;
        if (value_size > max_state_size || section.size() - at < value_size) return StateFrameError::InvalidPersist;
        at += value_size;
    }
    if (at != section.size()) return StateFrameError::TrailingBytes;
    return std::nullopt;
}

// The layout is magic (bytes 0-3), version (4-7), tag (8-15), parameter count (16-19), 12 bytes
// per parameter, then the custom and persisted sections, each behind an 8-byte length. With 17
// parameters and both sections empty, custom_at is 20 + 204 + 8 = 232 and the blob ends at 240.
// The tag is compared last, so a damaged blob of another plug-in reports Failed, not Foreign.
FrameCheck check_frame(std::span<const std::uint8_t> blob, std::uint64_t tag) noexcept {
    const std::uint64_t size = blob.size();
    if (size > max_state_size) return failed(StateFrameError::TooLarge);
    if (size < 4 || std::memcmp(blob.data(), magic, 4) != 0) return FrameCheck{};  // not a frame
    if (size <= 7) return failed(StateFrameError::Truncated);
    const std::uint32_t blob_version = read_u32le(blob.data() + 4);
    // The version is judged before the full header is required, so 8 bytes carrying version 2 give
    // UnknownVersion, not Truncated.
    if (blob_version != state_version) return failed(StateFrameError::UnknownVersion, blob_version);
    if (size < 20) return failed(StateFrameError::Truncated);
    const std::uint32_t count = read_u32le(blob.data() + 16);
    if (count > max_state_params) return failed(StateFrameError::TooManyParameters);
    const std::uint64_t custom_at = 20 + 12ull * count + 8;  // first byte of the custom section
    if (size < custom_at) return failed(StateFrameError::Truncated);
    const std::uint64_t custom_size = read_u64le(blob.data() + custom_at - 8);
    // The cap keeps custom_at + custom_size from wrapping when the length is near 2^64.
    if (custom_size > max_state_size) return failed(StateFrameError::CustomTooLarge);
    const std::uint64_t custom_end = custom_at + custom_size;
    if (size < custom_end) return failed(StateFrameError::Truncated);

    FrameCheck check;
    check.param_count = count;
    check.custom_size = custom_size;
    // A blob may stop right after the custom section. persisted_present keeps that case apart from
    // a persisted section of length 0.
    if (size != custom_end) {
        if (size - custom_end < 8) return failed(StateFrameError::Truncated);
        const std::uint64_t persisted_size = read_u64le(blob.data() + custom_end);
        if (persisted_size > max_state_size) return failed(StateFrameError::PersistTooLarge);
        const std::uint64_t persisted_end = custom_end + 8 + persisted_size;
        if (size < persisted_end) return failed(StateFrameError::Truncated);
        if (size > persisted_end) return failed(StateFrameError::TrailingBytes);
        if (const auto error = check_persisted(blob.subspan(custom_end + 8, persisted_size))) return failed(*error);
        check.persisted_present = true;
        check.persisted_size = persisted_size;
    }
    // This plug-in declares no migrations from other plug-ins: a foreign frame is simply not ours.
    check.status = read_u64le(blob.data() + 8) == tag ? FrameStatus::Valid : FrameStatus::Foreign;
    return check;
}

std::string diagnostic_line(const FrameCheck& check) {
    if (check.status != FrameStatus::Failed) return {};
    std::string line(diagnostic_tag);
    if (check.error == StateFrameError::UnknownVersion) {
        line += "state blob carries envelope version ";
        line += std::to_string(check.found_version);
        line += "; this build reads version 1 - load failed";
    } else {
        line += "state blob failed bounded framing (";
        line += to_string(check.error);
        line += ")";
    }
    return line;
}

void report_frame_failure(const FrameCheck& check) noexcept {
    // Without this test a status other than Failed would still print a bare line feed, since
    // diagnostic_line returns an empty string for it.
    if (check.status != FrameStatus::Failed) return;
    try {
        const std::string line = diagnostic_line(check) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    } catch (...) {
        // A diagnostic that cannot be built is dropped; the load still fails cleanly.
    }
}

// An invalid check yields an empty state, the same as a frame with nothing in it, so the caller
// has to look at the check itself.
DecodedState decode_state(std::span<const std::uint8_t> blob, const FrameCheck& check) {
    DecodedState state;
    if (!check.valid() || blob.size() < 20) return state;
    // The count was checked against the length already; bounding it by what the bytes can hold
    // once more keeps a caller that skipped the check from reserving on a lying count.
    const std::size_t count = std::min<std::size_t>(check.param_count, (blob.size() - 20) / 12);
    state.entries.reserve(count);
    const std::uint8_t* p = blob.data() + 20;
    for (std::size_t i = 0; i < count; ++i, p += 12) {
        // The bits are taken over unchanged, so NaN, infinities and -0.0 arrive as stored; no
        // range is applied here.
        state.entries.push_back({read_u32le(p), std::bit_cast<double>(read_u64le(p + 4))});
    }
    const std::size_t custom_at = 20 + 12 * count + 8;
    const std::size_t custom_size = static_cast<std::size_t>(check.custom_size);
    if (custom_size > 0 && custom_at <= blob.size() && blob.size() - custom_at >= custom_size) {
        state.custom.assign(blob.begin() + static_cast<std::ptrdiff_t>(custom_at),
                            blob.begin() + static_cast<std::ptrdiff_t>(custom_at + custom_size));
    }
    if (check.persisted_present) {
        const std::size_t at = custom_at + custom_size + 8;
        const std::size_t persisted_size = static_cast<std::size_t>(check.persisted_size);
        if (at <= blob.size() && blob.size() - at >= persisted_size) {
            state.persisted.emplace(blob.begin() + static_cast<std::ptrdiff_t>(at),
                                    blob.begin() + static_cast<std::ptrdiff_t>(at + persisted_size));
        } else {
            // The section stays marked as present, with no content, when its bytes do not fit the
            // blob.
            state.persisted.emplace();
        }
    }
    return state;
}

// The size test stands before check_persisted, which sets no limit on the section as a whole. The
// returned texts are constants and outlive `state`.
std::optional<std::string_view> validate_state(const DecodedState& state) noexcept {
    if (state.entries.size() > max_state_params) return state_reason::too_many_params;
    if (state.persisted &&
        (state.persisted->size() > max_state_size || check_persisted(*state.persisted).has_value())) {
        return state_reason::invalid_persist;
    }
    if (state.custom.size() > max_state_size) return state_reason::custom_too_large;
    return std::nullopt;
}

// Lowest byte first, the order read_u32le expects: 0x01020304 is appended as 04 03 02 01.
void append_u32le(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void append_u64le(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The size is worked out first because `put` and `put_bytes` write through a raw pointer without
// bounds tests; a new field has to be added to both the sum and the writes. Limits are not
// enforced here: more than max_state_params entries give a blob that check_frame refuses.
std::vector<std::uint8_t> encode_state(std::span<const StateEntry> entries, std::span<const std::uint8_t> custom,
                                       std::optional<std::span<const std::uint8_t>> persisted, std::uint64_t tag) {
    const std::size_t size =
        20 + 12 * entries.size() + 8 + custom.size() + (persisted ? 8 + persisted->size() : std::size_t{0});
    std::vector<std::uint8_t> out(size);
    std::uint8_t* p = out.data();
    const auto put = [&p](std::uint64_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) *p++ = static_cast<std::uint8_t>(value >> (8 * i));
    };
    const auto put_bytes = [&p](std::span<const std::uint8_t> bytes) {
        // memcpy must not get a null pointer, even for zero bytes, and an empty span may hold one.
        if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
        p += bytes.size();
    };
    put_bytes(magic);
    put(state_version, 4);
    put(tag, 8);
    put(entries.size(), 4);
    for (const StateEntry& entry : entries) {
        put(entry.id, 4);
        put(std::bit_cast<std::uint64_t>(entry.plain), 8);
    }
    put(custom.size(), 8);
    put_bytes(custom);
    // An absent section writes nothing, while an empty span still writes eight zero bytes;
    // save_state gets the latter through the default argument.
    if (persisted) {
        put(persisted->size(), 8);
        put_bytes(*persisted);
    }
    return out;
}

std::vector<std::uint8_t> save_state(const SkarnvelParams& params) {
    const SkarnvelParams::Collected values = params.collect();
    std::array<StateEntry, param_count> entries{};
    for (std::size_t i = 0; i < param_count; ++i) entries[i] = {values.ids[i], values.values[i]};
    // The plug-in logic's snapshot holds no bytes and the set persists no entries, so both
    // sections are written empty, with both length fields present.
    return encode_state(entries);
}

// Each character is decoded to its code point `cp`, so that the ranges can be tested on the
// number. E2 82 AC starts as 2, becomes 0x82 and ends as 0x20AC.
bool valid_utf8(std::span<const std::uint8_t> bytes) noexcept {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const std::uint8_t b = bytes[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        std::uint32_t cp = 0;
        // C0 and C1 could only start overlong forms and F5 upwards would exceed U+10FFFF, so they
        // are not taken as first bytes; a stray continuation byte meets the same refusal.
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1Fu;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0Fu;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07u;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (std::size_t k = 1; k < len; ++k) {
            const std::uint8_t c = bytes[i + k];
            if ((c & 0xC0u) != 0x80u) return false;
            cp = cp << 6 | (c & 0x3Fu);
        }
        // Two-byte forms need no overlong test, since C2 already gives at least 0x80. E0 80 80
        // decodes to 0 and ED A0 80 to the surrogate 0xD800; both are refused.
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            return false;
        }
        i += len;
    }
    return true;
}

bool valid_utf8(std::string_view text) noexcept {
    return valid_utf8(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace skarnvel::plugin
