// The CLAP preset-discovery factory: the factory presets and the user's preset files, offered to
// hosts that index presets without loading the plug-in.
#pragma once

namespace skarnvel::framework::clap {

// [thread-safe] The clap_preset_discovery_factory_t the entry hands to hosts.
[[nodiscard]] const void* preset_discovery_factory() noexcept;

}  // namespace skarnvel::framework::clap
