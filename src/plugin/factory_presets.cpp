/*
 * Links the preset table to the live parameters and finds rows by exact, case-sensitive name.
 */
#include "plugin/factory_presets.h"

#include <limits>

namespace skarnvel::plugin {

std::string_view active_name(const SkarnvelParams& params) noexcept {
    return active_name([&params](std::uint32_t id) {
        // An id the parameter set lacks reads as NaN instead of throwing.
        return params.normalized(id).value_or(std::numeric_limits<double>::quiet_NaN());
    });
}

int find_factory_preset(std::string_view name) noexcept {
    for (std::size_t i = 0; i < factory_presets.size(); ++i) {
        if (factory_presets[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace skarnvel::plugin
