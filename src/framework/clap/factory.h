// The CLAP plug-in factory ("clap.plugin-factory") and the descriptor it hands out.
#pragma once

#include "clap_abi/core.h"

namespace skarnvel::framework::clap {

// [thread-safe] Built from the identity record on first use and kept for the life of the library.
[[nodiscard]] const clap_plugin_descriptor_t& plugin_descriptor() noexcept;

// [thread-safe] The factory: one plug-in; create only for the exact plug-in id.
[[nodiscard]] const clap_plugin_factory_t& plugin_factory() noexcept;

}  // namespace skarnvel::framework::clap
