// CLAP preset load ("clap.preset-load/2") and the preset-discovery factory
// ("clap.preset-discovery-factory/2"), each with the draft name older hosts ask for.
#pragma once

#include "clap_abi/core.h"

extern "C" {

// ---- preset load ----
inline constexpr char CLAP_EXT_PRESET_LOAD[] = "clap.preset-load/2";
// A host asks by exact string, so get_extension has to compare with both names to serve older
// hosts.
inline constexpr char CLAP_EXT_PRESET_LOAD_COMPAT[] = "clap.preset-load.draft/2";

// location and load_key together name one preset. A file holding a single preset can do without a
// key, so load_key may be null.
struct clap_plugin_preset_load {
    // [main-thread] location_kind is a CLAP_PRESET_DISCOVERY_LOCATION_* value.
    bool (*from_location)(const clap_plugin_t* plugin, std::uint32_t location_kind, const char* location,
                          const char* load_key);
};
using clap_plugin_preset_load_t = clap_plugin_preset_load;

// The plug-in reports back with the location and key it was given, so the host can match the
// answer to its browser entry.
struct clap_host_preset_load {
    // [main-thread]
    void (*on_error)(const clap_host_t* host, std::uint32_t location_kind, const char* location, const char* load_key,
                     std::int32_t os_error, const char* msg);
    // [main-thread]
    void (*loaded)(const clap_host_t* host, std::uint32_t location_kind, const char* location, const char* load_key);
};
using clap_host_preset_load_t = clap_host_preset_load;

// ---- preset discovery ----
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID[] = "clap.preset-discovery-factory/2";
// Looked up through clap_plugin_entry::get_factory, not through an instance, so presets can be
// listed without creating a plug-in.
inline constexpr char CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT[] = "clap.preset-discovery-factory/draft-2";

// File presets are found through a path; for the plug-in kind the presets live inside the
// plug-in's library, location is null and load_key alone picks the preset.
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_LOCATION_FILE = 0;
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN = 1;

// Bits that can be combined: factory content that is also a favourite is 1 | 8, or 9.
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT = 1 << 0;
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_IS_USER_CONTENT = 1 << 1;
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_IS_DEMO_CONTENT = 1 << 2;
inline constexpr std::uint32_t CLAP_PRESET_DISCOVERY_IS_FAVORITE = 1 << 3;

// Receives the metadata of the presets of one location. [main-thread]
struct clap_preset_discovery_metadata_receiver {
    // For the host's use; the provider passes the receiver on unchanged.
    void* receiver_data;
    void (*on_error)(const struct clap_preset_discovery_metadata_receiver* receiver, std::int32_t os_error,
                     const char* error_message);
    // Opens a preset, and the calls below then describe it until the next begin_preset. A
    // container with three presets gives three calls. On false the provider must stop and send no
    // more metadata for this location.
    bool (*begin_preset)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* name,
                         const char* load_key);
    // Can be called more than once for a preset that suits several plug-ins, while the set_
    // functions give a single value.
    void (*add_plugin_id)(const struct clap_preset_discovery_metadata_receiver* receiver,
                          const clap_universal_plugin_id_t* plugin_id);
    void (*set_soundpack_id)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* soundpack_id);
    // Overrides the flags inherited from the location, so it needs calling only where a preset
    // differs from them.
    void (*set_flags)(const struct clap_preset_discovery_metadata_receiver* receiver, std::uint32_t flags);
    void (*add_creator)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* creator);
    void (*set_description)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* description);
    // Seconds since the Unix epoch; 0 stands for an unknown time.
    void (*set_timestamps)(const struct clap_preset_discovery_metadata_receiver* receiver, clap_timestamp creation_time,
                           clap_timestamp modification_time);
    void (*add_feature)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* feature);
    // Free key and value pairs for data that has no function of its own here.
    void (*add_extra_info)(const struct clap_preset_discovery_metadata_receiver* receiver, const char* key,
                           const char* value);
};
using clap_preset_discovery_metadata_receiver_t = clap_preset_discovery_metadata_receiver;

struct clap_preset_discovery_filetype {
    const char* name;
    const char* description;
    // For "presets.dat" this would be "dat". A leading dot would keep the host from matching its
    // files.
    const char* file_extension;  // without the dot; null or empty for any
};
using clap_preset_discovery_filetype_t = clap_preset_discovery_filetype;

struct clap_preset_discovery_location {
    // Defaults for the presets found here; set_flags can replace them for one preset.
    std::uint32_t flags;
    const char* name;
    // A CLAP_PRESET_DISCOVERY_LOCATION_ value. It decides how location is read, so check it before
    // touching that pointer.
    std::uint32_t kind;
    const char* location;  // a path for the file kind; null for the plug-in kind
};
using clap_preset_discovery_location_t = clap_preset_discovery_location;

// Groups presets that were released together; a preset joins by passing the matching text to
// set_soundpack_id.
struct clap_preset_discovery_soundpack {
    std::uint32_t flags;
    const char* id;
    const char* name;
    const char* description;
    const char* homepage_url;
    const char* vendor;
    const char* image_path;
    // At offset 56, after the pointers; as with presets, 0 means the time is unknown.
    clap_timestamp release_timestamp;
};
using clap_preset_discovery_soundpack_t = clap_preset_discovery_soundpack;

struct clap_preset_discovery_provider_descriptor {
    // Four bytes of padding follow, so the first pointer sits at offset 16.
    clap_version_t clap_version;
    const char* id;
    const char* name;
    const char* vendor;
};
using clap_preset_discovery_provider_descriptor_t = clap_preset_discovery_provider_descriptor;

// Order of use: the factory's create, init, then get_metadata for the locations the host scans,
// and destroy at the end. During init the provider declares its file types, locations and sound
// packs to the indexer; get_metadata then answers through the receiver it is handed.
struct clap_preset_discovery_provider {
    const clap_preset_discovery_provider_descriptor_t* desc;
    void* provider_data;
    // [main-thread]
    bool (*init)(const struct clap_preset_discovery_provider* provider);
    // [main-thread]
    void (*destroy)(const struct clap_preset_discovery_provider* provider);
    // [main-thread]
    bool (*get_metadata)(const struct clap_preset_discovery_provider* provider, std::uint32_t location_kind,
                         const char* location, const clap_preset_discovery_metadata_receiver_t* metadata_receiver);
    // [main-thread]
    const void* (*get_extension)(const struct clap_preset_discovery_provider* provider, const char* extension_id);
};
using clap_preset_discovery_provider_t = clap_preset_discovery_provider;

// The host's side of discovery. [main-thread]
struct clap_preset_discovery_indexer {
    // The provider should check this before calling the function pointers below.
    clap_version_t clap_version;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    void* indexer_data;
    // The declare_ functions belong inside the provider's init, and a false result means the host
    // did not accept the declaration.
    bool (*declare_filetype)(const struct clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_filetype_t* filetype);
    // A file location may be a directory, which the host walks itself, picking files by the
    // declared file types.
    bool (*declare_location)(const struct clap_preset_discovery_indexer* indexer,
                             const clap_preset_discovery_location_t* location);
    bool (*declare_soundpack)(const struct clap_preset_discovery_indexer* indexer,
                              const clap_preset_discovery_soundpack_t* soundpack);
    const void* (*get_extension)(const struct clap_preset_discovery_indexer* indexer, const char* extension_id);
};
using clap_preset_discovery_indexer_t = clap_preset_discovery_indexer;

// Lists descriptors below count() without creating anything. create takes the indexer because the
// new provider needs it later in init, and gives back a provider that is not yet initialised.
struct clap_preset_discovery_factory {
    // [thread-safe]
    std::uint32_t (*count)(const struct clap_preset_discovery_factory* factory);
    // [thread-safe]
    const clap_preset_discovery_provider_descriptor_t* (*get_descriptor)(
        const struct clap_preset_discovery_factory* factory, std::uint32_t index);
    // [main-thread]
    const clap_preset_discovery_provider_t* (*create)(const struct clap_preset_discovery_factory* factory,
                                                      const clap_preset_discovery_indexer_t* indexer,
                                                      const char* provider_id);
};
using clap_preset_discovery_factory_t = clap_preset_discovery_factory;

}  // extern "C"
