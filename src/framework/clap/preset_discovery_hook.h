// Where the entry finds the preset-discovery factory. The definition in
// preset_discovery_hook.cpp is weak and answers null; a strong definition elsewhere in the
// library replaces it.
#pragma once

namespace skarnvel::framework::clap {

// [thread-safe] The clap_preset_discovery_factory_t to hand to hosts, or null when none.
[[nodiscard]] const void* preset_discovery_factory() noexcept;

}  // namespace skarnvel::framework::clap
