/*
 * Plays the host's part in CLAP preset discovery. for_each_provider creates a provider, lets its
 * init fill a Declarations through the indexer's callbacks, lends both to a visitor and then
 * destroys the provider. discover_presets uses the visit to walk the declared file locations,
 * while is_preset_file ignores them and asks about a single file. Both hand get_metadata a
 * receiver backed by a Collector, which turns the provider's callbacks into PresetInfo entries.
 * The remaining public functions work on the finished list and need no session.
 */
#include "host/preset_index.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

#include "clap_abi/all.h"
#include "host/clap_session.h"
#include "host/text_paths.h"
#include "plugin/version.h"

namespace skarnvel::host {
namespace {

namespace fs = std::filesystem;

// Paths cross the CLAP interfaces as UTF-8 text, on every system (host/text_paths.h).

constexpr int max_folder_depth = 6;

// What a provider declares while it initialises.
struct Declarations {
    struct Location {
        std::uint32_t flags;
        std::uint32_t kind;
        std::string location;
    };
    std::vector<std::string> extensions;  // "" accepts every file
    std::vector<Location> locations;
};

// The callbacks are plain C function pointers and cannot capture, so they reach `d` through
// indexer_data. `d` must therefore stay at the same address for as long as a provider may call the
// indexer.
clap_preset_discovery_indexer_t indexer_for(Declarations& d) {
    clap_preset_discovery_indexer_t indexer{};
    indexer.clap_version = CLAP_VERSION;
    indexer.name = "Skarnvel host";
    indexer.vendor = "Grumvex Audio";
    indexer.url = "";
    indexer.version = plugin::version.data();
    indexer.indexer_data = &d;
    indexer.declare_filetype = [](const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_filetype_t* t) {
        if (t == nullptr) return false;
        // The text is copied into a std::string, so nothing here depends on how long the provider
        // keeps its own. A null extension becomes "", which has_declared_type takes as a match for
        // every file.
        static_cast<Declarations*>(i->indexer_data)
            ->extensions.emplace_back(t->file_extension != nullptr ? t->file_extension : "");
        return true;
    };
    indexer.declare_location = [](const clap_preset_discovery_indexer_t* i, const clap_preset_discovery_location_t* l) {
        if (l == nullptr) return false;
        static_cast<Declarations*>(i->indexer_data)
            ->locations.push_back({l->flags, l->kind, l->location != nullptr ? l->location : ""});
        return true;
    };
    // Accepted but not recorded: true tells the provider that the declaration went through.
    indexer.declare_soundpack = [](const clap_preset_discovery_indexer_t*, const clap_preset_discovery_soundpack_t*) {
        return true;
    };
    indexer.get_extension = [](const clap_preset_discovery_indexer_t*, const char*) -> const void* { return nullptr; };
    return indexer;
}

// Collects what a provider says of one file: each preset's name and load key.
struct Collector {
    std::vector<PresetInfo>* out;
    std::string file;
    bool factory;

    // The receiver points back at this Collector, so the Collector must neither move nor go away
    // while a provider uses it. Callbacks for details that PresetInfo has no field for are still
    // set, to empty functions, so a provider can call them without a null check.
    clap_preset_discovery_metadata_receiver_t receiver() {
        clap_preset_discovery_metadata_receiver_t r{};
        r.receiver_data = this;
        r.on_error = [](const clap_preset_discovery_metadata_receiver_t*, std::int32_t, const char*) {};
        r.begin_preset = [](const clap_preset_discovery_metadata_receiver_t* self, const char* name,
                            const char* load_key) {
            auto* c = static_cast<Collector*>(self->receiver_data);
            // Runs once per preset, so a file holding three presets adds three entries with the
            // same `file`, told apart by name and load key.
            c->out->push_back({name != nullptr ? name : "", c->file, load_key != nullptr ? load_key : "", c->factory});
            return true;
        };
        r.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t*, const clap_universal_plugin_id_t*) {};
        r.set_soundpack_id = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
        r.set_flags = [](const clap_preset_discovery_metadata_receiver_t*, std::uint32_t) {};
        r.add_creator = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
        r.set_description = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
        r.set_timestamps = [](const clap_preset_discovery_metadata_receiver_t*, clap_timestamp, clap_timestamp) {};
        r.add_feature = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
        r.add_extra_info = [](const clap_preset_discovery_metadata_receiver_t*, const char*, const char*) {};
        return r;
    }
};

// path::extension() keeps the dot and a declared extension has none, hence the "." in front:
// "a.txt" gives ".txt", which matches a declared "txt". Case counts, so "a.TXT" does not match it.
// With no extensions declared, no file passes.
bool has_declared_type(const fs::path& file, const std::vector<std::string>& extensions) {
    const std::string extension = utf8_of(file.extension());
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& e) { return e.empty() || extension == "." + e; });
}

// The files of a folder location a provider may describe, as a host finds them.
std::vector<fs::path> files_in(const fs::path& folder, const std::vector<std::string>& extensions) {
    std::vector<fs::path> files;
    std::error_code ec;
    // Errors go to `ec` instead of being thrown. A folder that cannot be opened gives an empty
    // list, and an error during the walk ends it but keeps the files found so far.
    for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        // depth() is 0 for entries directly in `folder`. A file inside 1/2/3/4/5/6 has depth 6 and
        // is still listed, but a directory at that depth is not entered. This must come before the
        // increment, which is what descends.
        if (it.depth() >= max_folder_depth) it.disable_recursion_pending();
        // Kept apart from `ec`, which the loop condition tests, so an entry whose type cannot be
        // read is skipped without ending the walk.
        std::error_code type_ec;
        if (it->is_regular_file(type_ec) && has_declared_type(it->path(), extensions)) files.push_back(it->path());
    }
    // Directory iteration has no specified order; sorting makes the list, and find_preset's choice
    // among equal names, repeatable.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return utf8_of(a) < utf8_of(b); });
    return files;
}

// Runs `visit(provider, declarations)` for every provider of the plug-in's discovery factory.
template <class Visit>
void for_each_provider(const ClapSession& session, Visit&& visit) {
    const auto* factory =
        static_cast<const clap_preset_discovery_factory_t*>(session.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    // The compatibility id is asked for only when the first gives nothing, so a plug-in offering
    // both is not indexed twice.
    if (factory == nullptr) {
        factory = static_cast<const clap_preset_discovery_factory_t*>(
            session.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT));
    }
    if (factory == nullptr || factory->count == nullptr || factory->get_descriptor == nullptr ||
        factory->create == nullptr) {
        return;
    }
    for (std::uint32_t i = 0; i < factory->count(factory); ++i) {
        const clap_preset_discovery_provider_descriptor_t* d = factory->get_descriptor(factory, i);
        if (d == nullptr || d->id == nullptr) continue;
        // Fresh for each provider, so one provider's file types never filter another's folders. It
        // and the indexer outlive the provider, which is destroyed at the end of the same
        // iteration.
        Declarations declarations;
        const clap_preset_discovery_indexer_t indexer = indexer_for(declarations);
        const clap_preset_discovery_provider_t* provider = factory->create(factory, &indexer, d->id);
        if (provider == nullptr) continue;
        // The declarations are complete only after init succeeds. A provider whose init fails is
        // not visited but is still destroyed.
        if (provider->init(provider)) visit(*provider, declarations);
        provider->destroy(provider);
    }
}

bool ascii_equal(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // std::tolower is undefined for negative values other than EOF, and the bytes of a
               // non-ASCII UTF-8 name can be negative as char, hence the casts.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::vector<PresetInfo> discover_presets(const ClapSession& session) {
    std::vector<PresetInfo> presets;
    for_each_provider(session, [&](const clap_preset_discovery_provider_t& provider, const Declarations& d) {
        for (const auto& location : d.locations) {
            const bool factory = (location.flags & CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT) != 0;
            if (location.kind != CLAP_PRESET_DISCOVERY_LOCATION_FILE || location.location.empty()) continue;
            const fs::path where = path_from_utf8(location.location);
            std::error_code ec;
            std::vector<fs::path> files;
            // A path that is not a directory, or cannot be examined, is passed on as a single
            // file, without the extension filter; the provider decides what it makes of it.
            if (fs::is_directory(where, ec)) {
                files = files_in(where, d.extensions);
            } else {
                files.push_back(where);
            }
            for (const fs::path& file : files) {
                Collector collector{&presets, utf8_of(file), factory};
                const clap_preset_discovery_metadata_receiver_t receiver = collector.receiver();
                provider.get_metadata(&provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, collector.file.c_str(),
                                      &receiver);
            }
        }
    });
    return presets;
}

bool is_preset_file(const ClapSession& session, const std::string& file) {
    std::vector<PresetInfo> found;
    for_each_provider(session, [&](const clap_preset_discovery_provider_t& provider, const Declarations&) {
        // `found` is only tested for being empty, so the factory flag given here has no effect.
        Collector collector{&found, file, false};
        const clap_preset_discovery_metadata_receiver_t receiver = collector.receiver();
        provider.get_metadata(&provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), &receiver);
    });
    return !found.empty();
}

const PresetInfo* find_preset(const std::vector<PresetInfo>& presets, std::string_view name) {
    const PresetInfo* found = nullptr;
    for (const PresetInfo& p : presets) {
        // The first match is taken, and only a factory preset can replace a user's. With a user
        // "Bone Saw" listed before a factory "bone saw", the second wins; a further factory match
        // changes nothing. The result points into `presets` and is valid only while that vector
        // lives unchanged.
        if (ascii_equal(p.name, name) && (found == nullptr || (p.factory && !found->factory))) found = &p;
    }
    return found;
}

std::string preset_names(const std::vector<PresetInfo>& presets) {
    std::string names;
    for (const PresetInfo& p : presets) names += (names.empty() ? "" : ", ") + p.name;
    return names;
}

}  // namespace skarnvel::host
