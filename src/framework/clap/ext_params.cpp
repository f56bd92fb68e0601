// "clap.params": the seventeen parameters, their plain values and display texts.
#include <algorithm>
#include <cstring>
#include <span>

#include "framework/clap/extensions.h"
#include "framework/clap/plugin.h"
#include "plugin/params.h"

namespace skarnvel::framework::clap {
namespace {

std::uint32_t params_count(const clap_plugin_t* p) {
    return ClapPlugin::from(p) != nullptr ? static_cast<std::uint32_t>(plugin::param_count) : 0;
}

bool params_get_info(const clap_plugin_t* p, std::uint32_t index, clap_param_info_t* info) {
    // The index is a position in the parameter table, from 0 to param_count - 1; the value and
    // text calls take the id reported here instead.
    if (ClapPlugin::from(p) == nullptr || info == nullptr || index >= plugin::param_count) return false;
    const plugin::ParamInfo& param = plugin::param_infos()[index];
    std::memset(info, 0, sizeof *info);
    info->id = param.id;
    info->flags = CLAP_PARAM_IS_AUTOMATABLE | (param.stepped() ? CLAP_PARAM_IS_STEPPED : 0u);
    info->cookie = nullptr;
    // A name that fills or exceeds the array is cut to one byte less than its size; its terminator
    // is the zero left by the memset.
    const std::size_t length = std::min(param.name.size(), sizeof info->name - 1);
    std::memcpy(info->name, param.name.data(), length);
    info->module[0] = '\0';
    info->min_value = param.min;
    info->max_value = param.max;
    info->default_value = param.default_plain;
    return true;
}

bool params_get_value(const clap_plugin_t* p, clap_id id, double* value) {
    auto* self = ClapPlugin::from(p);
    if (self == nullptr || value == nullptr) return false;
    const auto plain = self->params().plain(id);
    // An id that yields no value fails the call and leaves the caller's variable untouched.
    if (!plain) return false;
    *value = *plain;
    return true;
}

// Formats the value the host passes in, not the parameter's current one. A zero capacity is
// refused first, so format_value gets room for at least one character.
bool params_value_to_text(const clap_plugin_t* p, clap_id id, double value, char* out, std::uint32_t capacity) {
    if (ClapPlugin::from(p) == nullptr || out == nullptr || capacity == 0) return false;
    return plugin::format_value(id, value, std::span<char>(out, capacity)).has_value();
}

// Typed entry of values is not supported.
bool params_text_to_value(const clap_plugin_t*, clap_id, const char*, double*) { return false; }

// This call has no result to report a failure with, so without a plug-in object the events are
// simply left unread.
void params_flush(const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out) {
    if (auto* self = ClapPlugin::from(p)) self->flush(in, out);
}

}  // namespace

const clap_plugin_params_t params_extension{
    params_count, params_get_info, params_get_value, params_value_to_text, params_text_to_value, params_flush,
};

}  // namespace skarnvel::framework::clap
