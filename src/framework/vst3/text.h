// Copying our constant texts into the SDK's fixed UTF-16 and char8 fields.
#pragma once

#include <cstddef>
#include <string_view>

#include "pluginterfaces/base/ftypes.h"

namespace skarnvel::framework::vst3 {

// Widens `text` into `out` (room for `capacity` units including the terminator), cutting it to
// fit and always terminating. Our texts (names, vendor, display values) are ASCII, so widening
// byte by byte is exact; any other byte becomes '?' rather than a wrong code point.
inline void copy_utf16(std::string_view text, Steinberg::char16* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) return;
    std::size_t n = 0;
    for (; n < text.size() && n + 1 < capacity; ++n) {
        const auto byte = static_cast<unsigned char>(text[n]);
        out[n] = static_cast<Steinberg::char16>(byte < 0x80 ? byte : '?');
    }
    out[n] = 0;
}

inline void copy_char8(std::string_view text, Steinberg::char8* out, std::size_t capacity) noexcept {
    if (out == nullptr || capacity == 0) return;
    std::size_t n = 0;
    for (; n < text.size() && n + 1 < capacity; ++n) out[n] = text[n];
    out[n] = 0;
}

}  // namespace skarnvel::framework::vst3
