// The preset-discovery factory: one provider that declares the preset file type and the factory
// and user folders, and reports the metadata of the valid preset files it finds there. It needs
// no plug-in instance, only the plug-in path remembered at the entry's init.
#include "framework/clap/preset_discovery.h"

#include <cstring>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "clap_abi/all.h"
#include "framework/clap/entry.h"
#include "plugin/identity.h"
#include "plugin/preset_file.h"

namespace skarnvel::framework::clap {
namespace {

namespace fs = std::filesystem;

// Texts the descriptor points at, built once and kept for the life of the library.
struct ProviderTexts {
    std::string id = std::string(plugin::identity.plugin_id) + ".presets";
    std::string name = std::string(plugin::identity.name) + " presets";
    std::string vendor = std::string(plugin::identity.vendor);
    std::string plugin_id = std::string(plugin::identity.plugin_id);
    std::string type_name = std::string(plugin::preset_file_type_name);
    std::string type_description = std::string(plugin::preset_file_type_description);
    std::string extension = std::string(plugin::preset_extension);
};

const ProviderTexts& texts() {
    static const ProviderTexts instance;
    return instance;
}

const clap_preset_discovery_provider_descriptor_t& descriptor() {
    static const clap_preset_discovery_provider_descriptor_t instance{CLAP_VERSION, texts().id.c_str(),
                                                                      texts().name.c_str(), texts().vendor.c_str()};
    return instance;
}

struct Provider {
    clap_preset_discovery_provider_t record{};
    const clap_preset_discovery_indexer_t* indexer = nullptr;
    // Locations are declared by pointer; keep the paths alive as long as the provider.
    std::string factory_location;
    std::string user_location;

    static Provider* from(const clap_preset_discovery_provider_t* p) noexcept {
        return p != nullptr ? static_cast<Provider*>(p->provider_data) : nullptr;
    }
};

bool provider_init(const clap_preset_discovery_provider_t* p) noexcept {
    Provider* self = Provider::from(p);
    if (self == nullptr || self->indexer == nullptr || self->indexer->declare_filetype == nullptr) return false;
    try {
        const ProviderTexts& t = texts();
        const clap_preset_discovery_filetype_t filetype{t.type_name.c_str(), t.type_description.c_str(),
                                                        t.extension.c_str()};
        if (!self->indexer->declare_filetype(self->indexer, &filetype)) return false;
        if (self->indexer->declare_location == nullptr) return true;
        if (const auto folder = plugin::factory_preset_folder(clap_plugin_path())) {
            self->factory_location = plugin::path_to_utf8(*folder);
            const clap_preset_discovery_location_t location{CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT, "Factory",
                                                            CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                                            self->factory_location.c_str()};
            self->indexer->declare_location(self->indexer, &location);
        }
        if (const auto folder = plugin::user_preset_folder()) {
            self->user_location = plugin::path_to_utf8(*folder);
            const clap_preset_discovery_location_t location{CLAP_PRESET_DISCOVERY_IS_USER_CONTENT, "User",
                                                            CLAP_PRESET_DISCOVERY_LOCATION_FILE,
                                                            self->user_location.c_str()};
            self->indexer->declare_location(self->indexer, &location);
        }
        return true;
    } catch (...) {
        return false;
    }
}

void provider_destroy(const clap_preset_discovery_provider_t* p) noexcept { delete Provider::from(p); }

// Reports one file when it is listable: begin (name, load key), the plug-in id, the author as
// creator and the comment as description. A preset the host refuses gets no further fields.
void report_file(const fs::path& path, const clap_preset_discovery_metadata_receiver_t* receiver) {
    const auto bytes = plugin::read_small_file(path);
    if (!bytes) return;
    const auto metadata_text = plugin::listable_preset(*bytes);
    if (!metadata_text) return;
    const plugin::PresetMetadata meta = plugin::parse_preset_metadata(*metadata_text);
    // A file without a name line still needs one in the host's browser: its file name stands in.
    const std::string name = meta.name ? *meta.name : plugin::path_to_utf8(path.stem());
    if (!receiver->begin_preset(receiver, name.c_str(), meta.uuid ? meta.uuid->c_str() : nullptr)) return;
    if (receiver->add_plugin_id != nullptr) {
        const clap_universal_plugin_id_t id{"clap", texts().plugin_id.c_str()};
        receiver->add_plugin_id(receiver, &id);
    }
    if (meta.author && receiver->add_creator != nullptr) receiver->add_creator(receiver, meta.author->c_str());
    if (meta.comment && receiver->set_description != nullptr) {
        receiver->set_description(receiver, meta.comment->c_str());
    }
}

bool provider_get_metadata(const clap_preset_discovery_provider_t* p, std::uint32_t location_kind, const char* location,
                           const clap_preset_discovery_metadata_receiver_t* receiver) noexcept {
    if (receiver == nullptr || receiver->begin_preset == nullptr) return false;
    if (Provider::from(p) == nullptr || location_kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || location == nullptr ||
        *location == '\0') {
        return true;  // nothing of ours there
    }
    try {
        const fs::path path = plugin::path_from_utf8(location);
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            for (const fs::path& file : plugin::preset_files_in(path)) report_file(file, receiver);
        } else {
            report_file(path, receiver);
        }
    } catch (...) {
        // Whatever was reported stands; the rest of the location is skipped.
    }
    return true;
}

const void* provider_get_extension(const clap_preset_discovery_provider_t*, const char*) noexcept { return nullptr; }

std::uint32_t factory_count(const clap_preset_discovery_factory_t*) noexcept { return 1; }

const clap_preset_discovery_provider_descriptor_t* factory_get_descriptor(const clap_preset_discovery_factory_t*,
                                                                          std::uint32_t index) noexcept {
    try {
        return index == 0 ? &descriptor() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

const clap_preset_discovery_provider_t* factory_create(const clap_preset_discovery_factory_t*,
                                                       const clap_preset_discovery_indexer_t* indexer,
                                                       const char* provider_id) noexcept {
    try {
        if (indexer == nullptr || provider_id == nullptr || texts().id != provider_id) return nullptr;
        auto* provider = new (std::nothrow) Provider;
        if (provider == nullptr) return nullptr;
        provider->indexer = indexer;
        provider->record.desc = &descriptor();
        provider->record.provider_data = provider;
        provider->record.init = provider_init;
        provider->record.destroy = provider_destroy;
        provider->record.get_metadata = provider_get_metadata;
        provider->record.get_extension = provider_get_extension;
        return &provider->record;
    } catch (...) {
        return nullptr;
    }
}

const clap_preset_discovery_factory_t discovery_factory{factory_count, factory_get_descriptor, factory_create};

}  // namespace

// The same factory answers both discovery factory ids.
const void* preset_discovery_factory() noexcept { return &discovery_factory; }

}  // namespace skarnvel::framework::clap
