// "clap.latency", "clap.tail", "clap.render" and "clap.remote-controls": fixed answers.
#include "framework/clap/extensions.h"
#include "framework/clap/plugin.h"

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

}  // namespace

const clap_plugin_latency_t latency_extension{latency_get};
const clap_plugin_tail_t tail_extension{tail_get};
const clap_plugin_render_t render_extension{render_has_hard_realtime_requirement, render_set};
const clap_plugin_remote_controls_t remote_controls_extension{remote_controls_count, remote_controls_get};

}  // namespace skarnvel::framework::clap
