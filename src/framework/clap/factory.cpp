#include "framework/clap/factory.h"

#include <cstring>
#include <new>
#include <string_view>

#include "framework/clap/plugin.h"
#include "plugin/identity.h"

namespace skarnvel::framework::clap {
namespace {

// A null-terminated copy of a constant text, made at compile time.
template <std::size_t N>
struct Terminated {
    char text[N + 1]{};
    explicit constexpr Terminated(std::string_view source) {
        for (std::size_t i = 0; i < N; ++i) text[i] = source[i];
    }
};
#define SKARNVEL_TERMINATED(view) Terminated<(view).size()>(view)

constexpr auto id_text = SKARNVEL_TERMINATED(plugin::identity.plugin_id);
constexpr auto name_text = SKARNVEL_TERMINATED(plugin::identity.name);
constexpr auto vendor_text = SKARNVEL_TERMINATED(plugin::identity.vendor);
constexpr auto url_text = SKARNVEL_TERMINATED(plugin::identity.url);
constexpr auto version_text = SKARNVEL_TERMINATED(plugin::identity.version);
#undef SKARNVEL_TERMINATED

// The only feature: hosts file the plug-in among effects. The category is not a CLAP feature.
constexpr const char* features[]{CLAP_PLUGIN_FEATURE_AUDIO_EFFECT, nullptr};

std::uint32_t factory_count(const clap_plugin_factory_t*) { return 1; }

const clap_plugin_descriptor_t* factory_descriptor(const clap_plugin_factory_t*, std::uint32_t index) {
    return index == 0 ? &plugin_descriptor() : nullptr;
}

const clap_plugin_t* factory_create(const clap_plugin_factory_t*, const clap_host_t* host, const char* plugin_id) {
    if (host == nullptr || plugin_id == nullptr || !clap_version_is_compatible(host->clap_version)) return nullptr;
    const clap_plugin_descriptor_t& descriptor = plugin_descriptor();
    if (std::strcmp(plugin_id, descriptor.id) != 0) return nullptr;
    try {
        auto* instance = new ClapPlugin(host, &descriptor);
        return instance->clap_record();
    } catch (...) {
        return nullptr;  // out of memory while the engine prepared its states
    }
}

const clap_plugin_factory_t factory{factory_count, factory_descriptor, factory_create};

}  // namespace

const clap_plugin_descriptor_t& plugin_descriptor() noexcept {
    // Built on first use (thread-safe local static) from the constant identity; allocates nothing.
    static const clap_plugin_descriptor_t descriptor{
        .clap_version = CLAP_VERSION,
        .id = id_text.text,
        .name = name_text.text,
        .vendor = vendor_text.text,
        .url = url_text.text,
        .manual_url = nullptr,
        .support_url = url_text.text,
        .version = version_text.text,
        .description = nullptr,
        .features = features,
    };
    return descriptor;
}

const clap_plugin_factory_t& plugin_factory() noexcept { return factory; }

}  // namespace skarnvel::framework::clap
