#include "framework/engine_controls.h"

#include <cstdint>

namespace skarnvel::framework {
namespace {

namespace id = plugin::param_id;
using dsp::BrakmoorControls;
using dsp::GrinderControls;
using dsp::MeatControls;

// The continuous parameters and the engine fields they fill (docs/dsp.md, section 2.1): the one
// route from a parameter id to the engine. Each entry names a field of exactly one of the
// record's two parts.
struct Route {
    std::uint32_t id;
    float GrinderControls::*grinder;
    float MeatControls::*meat;
};

constexpr Route to_grinder(std::uint32_t param, float GrinderControls::*field) { return {param, field, nullptr}; }
constexpr Route to_meat(std::uint32_t param, float MeatControls::*field) { return {param, nullptr, field}; }

constexpr Route routes[] = {
    to_grinder(id::distortion, &GrinderControls::filth),
    to_grinder(id::low, &GrinderControls::grinder_low),
    to_grinder(id::high, &GrinderControls::grinder_high),
    to_grinder(id::lower_mid, &GrinderControls::body),
    to_grinder(id::mid_freq, &GrinderControls::bite),
    to_grinder(id::saturation, &GrinderControls::voltage),
    to_grinder(id::chainsaw_mix, &GrinderControls::saw_blend),
    to_grinder(id::level, &GrinderControls::grinder_level),
    to_meat(id::low_mix, &MeatControls::meat),
    to_meat(id::crossover, &MeatControls::meat_crossover),
    to_meat(id::drive, &MeatControls::meat_drive),
    to_meat(id::compression, &MeatControls::meat_crush),
    to_meat(id::punch, &MeatControls::meat_punch),
    to_meat(id::low_cut, &MeatControls::meat_tight),
    to_meat(id::mix_limit, &MeatControls::meat_blend),
};
static_assert(std::size(routes) + 2 == plugin::param_count, "Mode, Bypass and one route per continuous parameter");

float& field(BrakmoorControls& c, const Route& r) noexcept {
    return r.grinder != nullptr ? c.grinder.*r.grinder : c.meat_path.*r.meat;
}

// `plain(id)` gives a continuous parameter's plain value; `mode` is the voicing index.
template <typename Plain>
BrakmoorControls controls_of(Plain&& plain, std::uint32_t mode, bool bypass) noexcept {
    BrakmoorControls c;
    c.input = 0.5f;  // the input gain is no parameter of this product: always 0 dB
    for (const Route& r : routes) field(c, r) = static_cast<float>(plain(r.id));
    // Any index but Swedish's and Rupture's is taken as Classic.
    c.grinder.voice = mode == 1 ? 1 : (mode == 2 ? 2 : 0);
    c.grinder.bypass = bypass;
    return c;
}

double default_of(std::uint32_t param) noexcept {
    const plugin::ParamInfo* info = plugin::find_param(param);
    return info == nullptr ? 0.0 : info->default_plain;
}

}  // namespace

BrakmoorControls engine_controls(const plugin::SkarnvelParams& params) noexcept {
    return controls_of([&params](std::uint32_t param) { return *params.plain(param); }, params.mode(), params.bypass());
}

BrakmoorControls default_engine_controls() noexcept {
    return controls_of(default_of, static_cast<std::uint32_t>(default_of(id::mode)), default_of(id::bypass) > 0.5);
}

}  // namespace skarnvel::framework
