// Footswitch, lamp and level meters: the values tests and tools reach directly.
#pragma once

#include <cstdint>
#include <string>

#include <imgui.h>

namespace skarnvel::editor {

inline constexpr float lamp_fade_seconds = 0.12f;
inline constexpr double clip_hold_seconds = 1.5;

// The footswitch's identifier in the face's root window ("skarnvel-bypass-footswitch").
[[nodiscard]] ImGuiID footswitch_id();

// 'Skarnvel is ENGAGED. Click, Space or Enter to bypass it.' and its bypassed counterpart.
[[nodiscard]] std::string footswitch_tooltip(bool bypassed);

// The lamp's level this frame: moves linearly towards 1 (engaged) or 0 over 0.12 s, or jumps
// with reduced motion; kept in the current window's storage under (footswitch, "lit").
[[nodiscard]] float lamp_level(ImGuiID footswitch, bool engaged, bool reduced_motion);

// Fill fraction of a meter bar: -60 dB empty, +6 dB full; zero, negative and non-finite empty.
[[nodiscard]] float meter_fill(float level) noexcept;

// Records a clip (level above 1.0) at the current input time and says whether the bar's clip
// light is lit (a clip less than 1.5 s ago).
[[nodiscard]] bool clip_lit(std::uint32_t meter, float level);

}  // namespace skarnvel::editor
