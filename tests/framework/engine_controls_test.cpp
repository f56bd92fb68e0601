// The route from the host's parameters to the engine's control record.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>

#include "framework/engine_controls.h"

namespace skarnvel::framework {
namespace {

namespace id = plugin::param_id;
using dsp::BrakmoorControls;

// Each continuous parameter with the engine field docs/dsp.md (section 2.1) gives it.
struct Case {
    std::uint32_t param;
    std::function<float(const BrakmoorControls&)> field;
};

const Case cases[] = {
    {id::distortion, [](const BrakmoorControls& c) { return c.grinder.filth; }},
    {id::low, [](const BrakmoorControls& c) { return c.grinder.grinder_low; }},
    {id::high, [](const BrakmoorControls& c) { return c.grinder.grinder_high; }},
    {id::lower_mid, [](const BrakmoorControls& c) { return c.grinder.body; }},
    {id::mid_freq, [](const BrakmoorControls& c) { return c.grinder.bite; }},
    {id::saturation, [](const BrakmoorControls& c) { return c.grinder.voltage; }},
    {id::chainsaw_mix, [](const BrakmoorControls& c) { return c.grinder.saw_blend; }},
    {id::level, [](const BrakmoorControls& c) { return c.grinder.grinder_level; }},
    {id::low_mix, [](const BrakmoorControls& c) { return c.meat_path.meat; }},
    {id::crossover, [](const BrakmoorControls& c) { return c.meat_path.meat_crossover; }},
    {id::drive, [](const BrakmoorControls& c) { return c.meat_path.meat_drive; }},
    {id::compression, [](const BrakmoorControls& c) { return c.meat_path.meat_crush; }},
    {id::punch, [](const BrakmoorControls& c) { return c.meat_path.meat_punch; }},
    {id::low_cut, [](const BrakmoorControls& c) { return c.meat_path.meat_tight; }},
    {id::mix_limit, [](const BrakmoorControls& c) { return c.meat_path.meat_blend; }},
};

// Distinct values that are no floats, so a field filled from the wrong parameter, or not
// rounded to the nearest float, shows.
double value_for(std::size_t k) { return (static_cast<double>(k) + 1.0 / 3.0) / 16.0; }

TEST(EngineControls, EachParameterFillsItsFieldRoundedToTheNearestFloat) {
    plugin::SkarnvelParams params;
    for (std::size_t k = 0; k < std::size(cases); ++k) ASSERT_TRUE(params.set_plain(cases[k].param, value_for(k)));
    const BrakmoorControls c = engine_controls(params);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(cases[k].field(c), static_cast<float>(value_for(k))) << plugin::find_param(cases[k].param)->name;
    }
    EXPECT_EQ(c.input, 0.5f);
}

TEST(EngineControls, ModeBypassAndTheDefaults) {
    plugin::SkarnvelParams params;
    for (int voice : {0, 1, 2}) {
        params.set_plain(id::mode, voice);
        EXPECT_EQ(engine_controls(params).grinder.voice, voice);
    }
    params.set_plain(id::bypass, 1.0);
    EXPECT_TRUE(engine_controls(params).grinder.bypass);

    // A fresh parameter set and the table's defaults give the same record, Rupture engaged.
    const BrakmoorControls defaults = default_engine_controls();
    EXPECT_EQ(defaults, engine_controls(plugin::SkarnvelParams{}));
    EXPECT_EQ(defaults.grinder.voice, 2);
    EXPECT_FALSE(defaults.grinder.bypass);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(defaults.grinder.filth), 0x3EB728FFu);
    EXPECT_EQ(defaults.grinder.grinder_level, 0.5f);
}

}  // namespace
}  // namespace skarnvel::framework
