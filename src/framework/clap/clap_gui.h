// The CLAP editor: "clap.gui" (window API "x11", embedded only), with the run-loop glue
// "clap.timer-support" (frames) and "clap.posix-fd-support" (X events). The editor draws only
// from the host's run loop: the three are offered to every host, and a host that does not offer
// timer-support and posix-fd-support itself is refused by is_api_supported and create, asked at
// each call (hosts may look at the extensions before their own are ready).
//
// On Windows the API is "win32" (embedded only) and there are no file descriptors: the host's
// message loop delivers the window's messages. Frames come from the host's timer-support when
// it has one, otherwise from the editor window's own timer, so every host gets the editor.
#pragma once

#include <memory>

#include "clap_abi/all.h"

namespace skarnvel::framework::clap {

class ClapPlugin;

// One open editor of one plug-in: created by gui.create, ended by gui.destroy (or with the
// plug-in). [main-thread]
class ClapGui;

struct ClapGuiDeleter {
    void operator()(ClapGui* gui) const noexcept;
};
using ClapGuiPtr = std::unique_ptr<ClapGui, ClapGuiDeleter>;

// [thread-safe] The table for "clap.gui", "clap.timer-support" or (not on Windows)
// "clap.posix-fd-support", whatever the host offers; null for any other id.
[[nodiscard]] const void* gui_extension(const ClapPlugin& plugin, const char* id) noexcept;

}  // namespace skarnvel::framework::clap
