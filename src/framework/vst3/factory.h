// The VST3 plug-in factory behind the exported GetPluginFactory.
#pragma once

#include "pluginterfaces/base/ipluginbase.h"

namespace skarnvel::framework::vst3 {

// [thread-safe] The one factory of the library (also an IPluginFactory2 and 3). Its class
// information is built on the first call, once, even when several threads make that call
// together. The pointer stays valid for the life of the library; addRef and release are no-ops.
[[nodiscard]] Steinberg::IPluginFactory* plugin_factory() noexcept;

}  // namespace skarnvel::framework::vst3
