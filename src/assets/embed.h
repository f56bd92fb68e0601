// Access to files embedded into the library at build time (cmake/embed.cmake).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The argument is the name being declared, which cannot stand in parentheses.
#define SKARNVEL_EMBEDDED(symbol) \
    extern "C" const unsigned char symbol[], symbol##_end[]  // NOLINT(bugprone-macro-parentheses)

namespace skarnvel::assets {

inline std::span<const std::uint8_t> bytes(const unsigned char* begin, const unsigned char* end) noexcept {
    return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace skarnvel::assets
