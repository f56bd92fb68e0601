// The CLAP extensions that save, load and recall state: "clap.state" and "clap.preset-load/2"
// (also offered under its draft id). Their rows sit in the table of extensions.cpp.
#pragma once

#include "clap_abi/all.h"

namespace skarnvel::framework::clap {

extern const clap_plugin_state_t state_extension;              // clap_state.cpp
extern const clap_plugin_preset_load_t preset_load_extension;  // clap_state.cpp

}  // namespace skarnvel::framework::clap
