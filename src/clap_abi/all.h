// Every CLAP declaration of the code base in one include.
#pragma once

#include "clap_abi/audio_ports.h"
#include "clap_abi/context_menu.h"
#include "clap_abi/core.h"
#include "clap_abi/gui.h"
#include "clap_abi/latency.h"
#include "clap_abi/note_ports.h"
#include "clap_abi/params.h"
#include "clap_abi/preset.h"
#include "clap_abi/remote_controls.h"
#include "clap_abi/run_loop.h"
#include "clap_abi/state.h"
