// Every CLAP declaration of the code base in one include.
#pragma once

#include "framework/clap/abi/audio_ports.h"
#include "framework/clap/abi/context_menu.h"
#include "framework/clap/abi/core.h"
#include "framework/clap/abi/gui.h"
#include "framework/clap/abi/latency.h"
#include "framework/clap/abi/note_ports.h"
#include "framework/clap/abi/params.h"
#include "framework/clap/abi/preset.h"
#include "framework/clap/abi/remote_controls.h"
#include "framework/clap/abi/run_loop.h"
#include "framework/clap/abi/state.h"
