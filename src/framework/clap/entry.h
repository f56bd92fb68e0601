// The library's CLAP entry (`clap_entry`) and what it remembers for the rest of the library.
#pragma once

#include <string_view>

#include "clap_abi/core.h"

extern "C" {
// The one exported CLAP symbol, version 1.2.2.
[[gnu::visibility("default")]] extern const clap_plugin_entry_t clap_entry;
}

namespace skarnvel::framework::clap {

// [thread-safe] The plug-in path given to the entry's init: the first non-empty, valid UTF-8
// path, kept for the life of the library; empty until then.
[[nodiscard]] std::string_view clap_plugin_path() noexcept;

// [thread-safe] True when `text` is well-formed UTF-8 (no overlong forms, surrogates or
// code points above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text) noexcept;

}  // namespace skarnvel::framework::clap
