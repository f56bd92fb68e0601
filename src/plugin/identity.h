// The plug-in's identity: one constant record shared by both host standards.
// Hosts store the plug-in id and the VST3 class id in their projects, so neither may ever change.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "dsp/rates.h"
#include "plugin/version.h"

namespace skarnvel::plugin {

struct Identity {
    std::string_view name;
    std::string_view vendor;
    std::string_view url;
    std::string_view version;
    std::string_view category;
    std::string_view slug;
    std::string_view plugin_id;                  // reverse-domain; CLAP id and bundle identifier
    std::string_view product_code;               // 4 ASCII bytes, not reported by CLAP or VST3
    std::string_view plugin_type_code;           // 4 ASCII bytes
    std::string_view manufacturer_code;          // 4 ASCII bytes
    std::uint32_t min_sub_block;                 // shortest piece a block is split into at parameter changes
    std::array<std::uint8_t, 16> vst3_class_id;  // in the order of its text form, on every platform
};

inline constexpr Identity identity{
    .name = "Skarnvel",
    .vendor = "Grumvex Audio",
    .url = "https://grumvexaudio.com",
    .version = version,
    .category = "Distortion",
    .slug = "skarnvel",
    .plugin_id = "com.grumvexaudio.skarnvel",
    .product_code = "Skvl",
    .plugin_type_code = "aufx",
    .manufacturer_code = "Grvx",
    .min_sub_block = 32,
    .vst3_class_id = {0x73, 0x02, 0x76, 0x42, 0xfa, 0x34, 0x43, 0x70, 0x97, 0x71, 0x38, 0x17, 0xbc, 0xef, 0x6a, 0xaa},
};

// Bus layouts: index 0 (the default) is stereo, index 1 mono; input width always equals output width.
struct BusLayout {
    std::string_view name;  // what CLAP hosts see
    std::uint32_t channels;
};
inline constexpr std::array<BusLayout, 2> bus_layouts{{{"2 in / 2 out", 2}, {"1 in / 1 out", 1}}};
inline constexpr std::string_view main_bus_name = "Main";

// The sample rates the plug-in runs at (activation at any other fails): the engine's list, for
// the programs that host the plug-in to offer and check before they activate it.
using dsp::supported_rates;

// The factory presets by name, in the order of the face's preset menu: preset discovery reports
// them as files, which carry no order, and a program that numbers presets as the menu does (a
// MIDI program change) takes the order from here. factory_presets.h checks that its table
// agrees.
inline constexpr std::array<std::string_view, 16> factory_preset_order{
    "Full Chainsaw",   "Butcher Block",  "Bone Saw",   "Tight Boost",   "Mid Push",        "Dirty Rhythm",
    "Scooped Grinder", "Honking Throat", "Razor Fuzz", "Sputter Gate",  "Parallel Scrape", "Bass Crusher",
    "Sub Grinder",     "Low Mix Only",   "Lo-Fi Wire", "Total Meltdown"};

// Name of the plug-in framework that carries the state blob and preset files ("OAST" frames).
inline constexpr std::string_view framework_name = "Oast";

}  // namespace skarnvel::plugin
