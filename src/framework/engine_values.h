// The engine's view of the parameter set: which field of dsp::ParamValues each host parameter
// fills. The parameter table (plugin/params.cpp) stays the one place that holds the defaults;
// the engine's values at creation, and the defaults tests and benchmarks run with, come from it.
#pragma once

#include "dsp/skarnvel.h"
#include "plugin/params.h"

namespace skarnvel::framework {

// [thread-safe] The current plain values, as the engine reads them once per processed sub-block.
[[nodiscard]] dsp::ParamValues engine_values(const plugin::SkarnvelParams& params) noexcept;

// Every parameter at the default of its table entry.
[[nodiscard]] dsp::ParamValues default_engine_values() noexcept;

}  // namespace skarnvel::framework
