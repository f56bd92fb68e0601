// The sixteen built-in sounds, as a constant table, with the two operations the editor's preset
// row needs: the parameter targets of a row, and the name of the first row that the current
// settings equal.
#pragma once

#include <array>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin/identity.h"
#include "plugin/params.h"

namespace skarnvel::plugin {

// One row: normalized values (equal to plain values, since these parameters run 0..1) of the
// fifteen continuous parameters in `factory_value_ids` order, and the voicing index of "Mode".
// A preset never touches "Bypass".
struct FactoryPreset {
    std::string_view name;
    std::array<float, 15> values;
    std::uint8_t voicing;
};

// The continuous parameters a row sets, in the order of FactoryPreset::values.
inline constexpr std::array<std::uint32_t, 15> factory_value_ids{
    param_id::distortion, param_id::low,          param_id::high,  param_id::lower_mid, param_id::mid_freq,
    param_id::saturation, param_id::chainsaw_mix, param_id::level, param_id::low_mix,   param_id::crossover,
    param_id::drive,      param_id::compression,  param_id::punch, param_id::low_cut,   param_id::mix_limit,
};

inline constexpr std::size_t factory_preset_count = 16;

// In menu order. Values are the shortest decimals of single-precision numbers.
// clang-format off
inline constexpr std::array<FactoryPreset, factory_preset_count> factory_presets{{
    //                     Dist   Low    High   LoMid  MidF   Sat    Chain  Level      LowMix Xover  Drive  Comp   Punch  LowCut MixLim
    {"Full Chainsaw",    {1.0f,  1.0f,  1.0f,  0.7f,  0.76f, 0.6f,  1.0f,  0.268333f, 0.2f,  0.34f, 0.42f, 0.25f, 0.66f, 0.7f,  0.5f}, 1},
    {"Butcher Block",    {0.82f, 0.86f, 0.9f,  0.7f,  0.6f,  0.55f, 0.9f,  0.714444f, 0.34f, 0.5f,  0.5f,  0.4f,  0.66f, 0.7f,  0.5f}, 0},
    {"Bone Saw",         {0.78f, 0.7f,  0.94f, 0.5f,  0.82f, 0.42f, 0.85f, 0.435f,    0.12f, 0.34f, 0.42f, 0.25f, 0.66f, 0.7f,  0.5f}, 2},
    {"Tight Boost",      {0.64f, 0.34f, 0.76f, 0.46f, 0.58f, 0.8f,  0.9f,  0.996111f, 0.0f,  0.34f, 0.42f, 0.25f, 0.66f, 0.7f,  0.5f}, 0},
    {"Mid Push",         {0.66f, 0.44f, 0.66f, 0.76f, 0.46f, 0.74f, 0.88f, 0.986111f, 0.0f,  0.34f, 0.42f, 0.25f, 0.66f, 0.7f,  0.5f}, 1},
    {"Dirty Rhythm",     {0.6f,  0.6f,  0.76f, 0.58f, 0.54f, 0.64f, 0.82f, 1.0f,      0.1f,  0.34f, 0.42f, 0.25f, 0.66f, 0.7f,  0.5f}, 0},
    {"Scooped Grinder",  {0.74f, 1.0f,  1.0f,  0.22f, 0.7f,  0.5f,  0.86f, 0.452778f, 0.26f, 0.42f, 0.42f, 0.4f,  0.8f,  0.7f,  0.5f}, 1},
    {"Honking Throat",   {0.56f, 0.36f, 0.56f, 0.96f, 0.34f, 0.66f, 0.76f, 0.707778f, 0.0f,  0.34f, 0.42f, 0.25f, 0.66f, 0.7f,  0.5f}, 2},
    {"Razor Fuzz",       {0.98f, 0.5f,  0.86f, 0.42f, 0.9f,  0.96f, 1.0f,  0.298889f, 0.0f,  0.34f, 0.42f, 0.25f, 0.66f, 0.7f,  0.5f}, 2},
    {"Sputter Gate",     {0.92f, 0.72f, 0.8f,  0.6f,  0.62f, 0.08f, 1.0f,  0.461667f, 0.06f, 0.34f, 0.42f, 0.25f, 0.66f, 0.7f,  0.5f}, 2},
    {"Parallel Scrape",  {0.86f, 0.72f, 0.96f, 0.5f,  0.82f, 0.5f,  0.4f,  0.959444f, 0.0f,  0.34f, 0.42f, 0.25f, 0.66f, 0.7f,  0.5f}, 1},
    {"Bass Crusher",     {0.74f, 0.64f, 0.74f, 0.7f,  0.44f, 0.52f, 0.72f, 0.927222f, 0.86f, 0.3f,  0.46f, 0.66f, 0.56f, 0.28f, 0.74f}, 0},
    {"Sub Grinder",      {0.8f,  0.5f,  0.7f,  0.66f, 0.5f,  0.44f, 0.6f,  0.59f,     1.0f,  0.56f, 0.72f, 0.82f, 0.42f, 0.12f, 0.9f}, 2},
    {"Low Mix Only",     {0.34f, 0.5f,  0.6f,  0.5f,  0.5f,  0.7f,  0.0f,  0.611667f, 0.94f, 0.42f, 0.68f, 0.58f, 0.72f, 0.5f,  0.8f}, 1},
    {"Lo-Fi Wire",       {0.9f,  0.24f, 0.92f, 0.16f, 0.94f, 0.42f, 0.86f, 0.905f,    0.0f,  0.34f, 0.42f, 0.25f, 0.66f, 0.7f,  0.5f}, 0},
    {"Total Meltdown",   {1.0f,  0.7f,  0.72f, 0.8f,  0.7f,  1.0f,  0.8f,  0.278889f, 0.4f,  0.8f,  0.86f, 0.9f,  0.7f,  0.2f,  0.6f}, 2},
}};
// clang-format on

[[nodiscard]] consteval bool menu_order_is_published() {
    if (factory_presets.size() != factory_preset_order.size()) return false;
    for (std::size_t i = 0; i < factory_presets.size(); ++i) {
        if (factory_presets[i].name != factory_preset_order[i]) return false;
    }
    return true;
}
static_assert(menu_order_is_published(), "identity.h's factory_preset_order must name the rows in this order");

// Shown by the preset row when no row equals the current settings.
inline constexpr std::string_view current_settings_name = "Current settings";

struct PresetTarget {
    std::uint32_t id;
    double normalized;
};

// The sixteen (id, normalized value) pairs a row sets, in the order they are applied: "Mode"
// first (voicing x 0.5), then the continuous parameters in id order (values widened to double).
[[nodiscard]] constexpr std::array<PresetTarget, 16> targets(const FactoryPreset& preset) noexcept {
    std::array<PresetTarget, 16> out{};
    out[0] = {param_id::mode, static_cast<double>(preset.voicing) * 0.5};
    for (std::size_t i = 0; i < factory_value_ids.size(); ++i) {
        out[i + 1] = {factory_value_ids[i], static_cast<double>(preset.values[i])};
    }
    return out;
}

// How close a current value must be to count as equal to a row's value. Values are compared
// in single precision, as the table stores them.
inline constexpr double preset_match_tolerance = 0.0001;

// Whether the current settings, read through `read_normalized(id) -> double`, equal a row.
// "Bypass" is never compared. A NaN read never matches.
template <typename ReadNormalized>
requires std::invocable<ReadNormalized&, std::uint32_t>
[[nodiscard]] bool matches(const FactoryPreset& preset, ReadNormalized&& read_normalized) {
    const double mode = static_cast<double>(read_normalized(param_id::mode));
    if (!(std::fabs(mode - static_cast<double>(preset.voicing) * 0.5) < preset_match_tolerance)) return false;
    for (std::size_t i = 0; i < factory_value_ids.size(); ++i) {
        const float current = static_cast<float>(read_normalized(factory_value_ids[i]));
        if (!(std::fabs(current - preset.values[i]) < static_cast<float>(preset_match_tolerance))) return false;
    }
    return true;
}

// Name of the first row, in table order, that the current settings equal, or "Current settings".
// Allocation-free; `read_normalized(id)` is called a few times per row.
template <typename ReadNormalized>
requires std::invocable<ReadNormalized&, std::uint32_t>
[[nodiscard]] std::string_view active_name(ReadNormalized&& read_normalized) {
    for (const FactoryPreset& preset : factory_presets) {
        if (matches(preset, read_normalized)) return preset.name;
    }
    return current_settings_name;
}

// Convenience for callers holding the parameter set itself.
[[nodiscard]] std::string_view active_name(const SkarnvelParams& params) noexcept;

// Index into factory_presets of the row named `name`, or -1.
[[nodiscard]] int find_factory_preset(std::string_view name) noexcept;

}  // namespace skarnvel::plugin
