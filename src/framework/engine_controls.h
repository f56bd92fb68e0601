// The engine's view of the parameter set: which field of the engine's control record each host
// parameter fills, in one table. The parameter table (plugin/params.cpp) stays the one place
// that holds the defaults; the engine's record at creation, and the defaults tests and
// benchmarks run with, come from it.
#pragma once

#include "dsp/controls.h"
#include "plugin/params.h"

namespace skarnvel::framework {

// [thread-safe] The control record of the current plain values, as the engine reads it once per
// processed sub-block: each value rounded to the nearest float, the input gain at 0 dB.
[[nodiscard]] dsp::BrakmoorControls engine_controls(const plugin::SkarnvelParams& params) noexcept;

// The record of every parameter at the default of its table entry.
[[nodiscard]] dsp::BrakmoorControls default_engine_controls() noexcept;

}  // namespace skarnvel::framework
