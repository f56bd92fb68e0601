/*
 * Supplies the fallback definition, so callers link without a real factory.
 */
#include "framework/clap/preset_discovery_hook.h"

namespace skarnvel::framework::clap {

[[gnu::weak]] const void* preset_discovery_factory() noexcept { return nullptr; }

}  // namespace skarnvel::framework::clap
