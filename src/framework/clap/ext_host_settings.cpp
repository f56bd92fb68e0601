// "clap.latency", "clap.tail", "clap.render", "clap.remote-controls" and "clap.context-menu":
// fixed answers.
#include "framework/clap/extensions.h"
#include "framework/clap/plugin.h"
#include "plugin/params.h"

namespace skarnvel::framework::clap {
namespace {

// The chain adds no delay and rings on for no time once the input stops.
std::uint32_t latency_get(const clap_plugin_t*) { return 0; }
std::uint32_t tail_get(const clap_plugin_t*) { return 0; }

bool render_has_hard_realtime_requirement(const clap_plugin_t*) { return false; }

bool render_set(const clap_plugin_t* p, clap_plugin_render_mode mode) {
    auto* self = ClapPlugin::from(p);
    return self != nullptr && self->set_render_mode(mode);
}

// No parameter carries a group, so there are no pages to offer.
std::uint32_t remote_controls_count(const clap_plugin_t*) { return 0; }
bool remote_controls_get(const clap_plugin_t*, std::uint32_t, clap_remote_controls_page_t*) { return false; }

// The plug-in adds no entries of its own to the host's menus: a valid, empty answer for the whole
// plug-in and for each of its parameters, and no action to perform. Junk gets false.
bool context_menu_populate(const clap_plugin_t* p, const clap_context_menu_target_t* target,
                           const clap_context_menu_builder_t* builder) {
    if (ClapPlugin::from(p) == nullptr || target == nullptr || builder == nullptr) return false;
    if (target->kind == CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL) return true;
    return target->kind == CLAP_CONTEXT_MENU_TARGET_KIND_PARAM && plugin::find_param(target->id) != nullptr;
}
bool context_menu_perform(const clap_plugin_t*, const clap_context_menu_target_t*, clap_id) { return false; }

}  // namespace

const clap_plugin_latency_t latency_extension{latency_get};
const clap_plugin_tail_t tail_extension{tail_get};
const clap_plugin_render_t render_extension{render_has_hard_realtime_requirement, render_set};
const clap_plugin_remote_controls_t remote_controls_extension{remote_controls_count, remote_controls_get};
const clap_plugin_context_menu_t context_menu_extension{context_menu_populate, context_menu_perform};

}  // namespace skarnvel::framework::clap
