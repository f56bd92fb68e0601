// "clap.state" and "clap.preset-load/2": the state blob through the host's streams, and preset
// files loaded by location. Both apply values through the shared state-load path, which checks
// everything before it writes anything.
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "framework/clap/plugin.h"
#include "framework/clap/state_extensions.h"
#include "framework/state_load.h"
#include "plugin/preset_file.h"
#include "plugin/state.h"

namespace skarnvel::framework::clap {
namespace {

// After a load that is still the newest: one value rescan, only when a value changed.
void announce(ClapPlugin& self, const StateLoadResult& result) noexcept {
    if (!result.notify() || !result.changed) return;
    const clap_host_params_t* params = self.host_params();
    if (params == nullptr) {
        params = static_cast<const clap_host_params_t*>(self.host_extension(CLAP_EXT_PARAMS));
    }
    if (params != nullptr && params->rescan != nullptr) params->rescan(self.host(), CLAP_PARAM_RESCAN_VALUES);
}

// [main-thread] Hands the whole blob to the host, repeating the write with what is left until
// all of it is taken; a write that takes nothing (or fails) ends the save with failure.
bool state_save(const clap_plugin_t* plugin, const clap_ostream_t* stream) noexcept {
    ClapPlugin* self = ClapPlugin::from(plugin);
    if (self == nullptr || stream == nullptr || stream->write == nullptr) return false;
    try {
        const std::vector<std::uint8_t> blob = plugin::save_state(self->params());
        std::size_t done = 0;
        while (done < blob.size()) {
            const std::int64_t wrote = stream->write(stream, blob.data() + done, blob.size() - done);
            if (wrote < 1 || static_cast<std::uint64_t>(wrote) > blob.size() - done) return false;
            done += static_cast<std::size_t>(wrote);
        }
        return true;
    } catch (...) {
        return false;
    }
}

// [main-thread] Reads the host's stream in pieces of at most 4096 bytes to its end (64 MiB at
// most), then loads it. An empty stream is a failure: there is nothing to restore.
bool state_load(const clap_plugin_t* plugin, const clap_istream_t* stream) noexcept {
    ClapPlugin* self = ClapPlugin::from(plugin);
    if (self == nullptr || stream == nullptr || stream->read == nullptr) return false;
    try {
        std::vector<std::uint8_t> blob;
        const StreamRead read = read_stream(
            [stream](void* buffer, std::int64_t max) {
                return stream->read(stream, buffer, static_cast<std::uint64_t>(max));
            },
            blob);
        if (read != StreamRead::Ok || blob.empty()) return false;
        const StateLoadResult result = load_state(self->instance(), blob);
        if (!result.ok) return false;
        announce(*self, result);
        return true;
    } catch (...) {
        return false;
    }
}

// The host's preset-load interface under either id, or null.
const clap_host_preset_load_t* host_preset_load(const ClapPlugin& self) noexcept {
    const auto* host_load = static_cast<const clap_host_preset_load_t*>(self.host_extension(CLAP_EXT_PRESET_LOAD));
    if (host_load == nullptr) {
        host_load = static_cast<const clap_host_preset_load_t*>(self.host_extension(CLAP_EXT_PRESET_LOAD_COMPAT));
    }
    return host_load;
}

// A failed load returns false; a host with a preset browser also wants to show the user why, so
// the reason goes to its error callback (no operating-system error code applies: 0).
bool refuse_preset(const ClapPlugin& self, std::uint32_t location_kind, const char* location, const char* load_key,
                   const std::string& reason) noexcept {
    const clap_host_preset_load_t* host_load = host_preset_load(self);
    if (host_load != nullptr && host_load->on_error != nullptr) {
        std::string_view why = reason;
        if (why.starts_with(load_reason::malformed_prefix)) why.remove_prefix(load_reason::malformed_prefix.size());
        const std::string message = "Skarnvel could not load this preset (" + std::string(why) + ")";
        host_load->on_error(self.host(), location_kind, location, load_key, 0, message.c_str());
    }
    return false;
}

// [main-thread] Loads the preset file at `location` (file locations only) and, when this load is
// still the newest, asks for one value rescan and tells the host which preset is now loaded.
bool preset_from_location(const clap_plugin_t* plugin, std::uint32_t location_kind, const char* location,
                          const char* load_key) noexcept {
    ClapPlugin* self = ClapPlugin::from(plugin);
    if (self == nullptr) return false;
    try {
        if (location_kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE) {
            return refuse_preset(*self, location_kind, location, load_key, "only preset files can be loaded");
        }
        if (location == nullptr || *location == '\0') {
            return refuse_preset(*self, location_kind, location, load_key, "no file was named");
        }
        const StateLoadResult result = load_preset_file(self->instance(), plugin::path_from_utf8(location));
        if (!result.ok) return refuse_preset(*self, location_kind, location, load_key, result.reason);
        announce(*self, result);
        if (result.notify()) {
            const clap_host_preset_load_t* host_load = host_preset_load(*self);
            if (host_load != nullptr && host_load->loaded != nullptr) {
                host_load->loaded(self->host(), location_kind, location, load_key);
            }
        }
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

const clap_plugin_state_t state_extension{state_save, state_load};
const clap_plugin_preset_load_t preset_load_extension{preset_from_location};

}  // namespace skarnvel::framework::clap
