// The sample rates the engine is prepared for, in rate-index order: the one list every part of
// the product reads (the engine prepares one rate state per entry; the plug-in's identity passes
// the list on to the programs that host it).
#pragma once

#include <cstdint>

namespace skarnvel::dsp {

inline constexpr std::uint32_t supported_rates[4] = {44100, 48000, 88200, 96000};

}  // namespace skarnvel::dsp
