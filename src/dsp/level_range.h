// Level's scale in decibels. The engine's wet level runs in a straight line in dB across the
// control, and the face prints its value on the same scale, so both read it from here.
#pragma once

namespace skarnvel::dsp {

inline constexpr float level_min_db = -12.0f;
inline constexpr float level_max_db = 6.0f;

}  // namespace skarnvel::dsp
