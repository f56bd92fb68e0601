/*
 * Fills the engine's ParamValues from the host parameters, either at their current values or at
 * their defaults. Both functions walk one route table of ids and member pointers, so a route added
 * there serves both; Mode and Bypass are set separately.
 */
#include "framework/engine_values.h"

#include <cstdint>

namespace skarnvel::framework {
namespace {

namespace id = plugin::param_id;
using dsp::ParamValues;

// The continuous parameters and the engine fields they fill (docs/dsp.md, section 2.1).
struct Route {
    std::uint32_t id;
    double ParamValues::*field;
};

constexpr Route continuous_routes[] = {
    {id::distortion, &ParamValues::distortion},
    {id::low, &ParamValues::low},
    {id::high, &ParamValues::high},
    {id::lower_mid, &ParamValues::lower_mid},
    {id::mid_freq, &ParamValues::mid_freq},
    {id::saturation, &ParamValues::saturation},
    {id::chainsaw_mix, &ParamValues::chainsaw_mix},
    {id::level, &ParamValues::level},
    {id::low_mix, &ParamValues::low_mix},
    {id::crossover, &ParamValues::crossover},
    {id::drive, &ParamValues::drive},
    {id::compression, &ParamValues::compression},
    {id::punch, &ParamValues::punch},
    {id::low_cut, &ParamValues::low_cut},
    {id::mix_limit, &ParamValues::mix_limit},
};
// Fails the build when a parameter is added without a route. Only counts are compared: 15 routes
// plus 2 require 17 parameters.
static_assert(std::size(continuous_routes) + 2 == plugin::param_count,
              "Mode, Bypass and one route per continuous parameter");

// An id missing from the parameter table yields 0.0.
double default_of(std::uint32_t param) noexcept {
    const plugin::ParamInfo* info = plugin::find_param(param);
    return info == nullptr ? 0.0 : info->default_plain;
}

}  // namespace

ParamValues engine_values(const plugin::SkarnvelParams& params) noexcept {
    ParamValues v;
    v.mode = params.mode();
    v.bypass = params.bypass();
    // The result is dereferenced unchecked, so every routed id must be one that params knows.
    for (const Route& r : continuous_routes) v.*r.field = *params.plain(r.id);
    return v;
}

ParamValues default_engine_values() noexcept {
    ParamValues v;
    v.mode = static_cast<std::uint32_t>(default_of(id::mode));
    // Table defaults are doubles, so 0.0 becomes false and 1.0 true.
    v.bypass = default_of(id::bypass) > 0.5;
    for (const Route& r : continuous_routes) v.*r.field = default_of(r.id);
    return v;
}

}  // namespace skarnvel::framework
