// The plug-in as installed: loaded from where hosts look, through the CLAP and VST3 host
// harnesses, it reports the product version, finds its factory presets in the installed
// factory folder and keeps its VST3 class id. The same program runs on Linux after
// `cmake --install` and under Wine after the Windows installer; the environment names the
// installed files (SKARNVEL_INSTALLED_CLAP, the Skarnvel.clap file, and SKARNVEL_INSTALLED_VST3,
// the Skarnvel.vst3 bundle).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "clap_host_harness.h"
#include "plugin/factory_presets.h"
#include "plugin/preset_file.h"
#include "plugin/version.h"
#include "vst3_host_harness.h"

namespace {

namespace fs = std::filesystem;
namespace plugin = skarnvel::plugin;
using skarnvel::test::ClapLibrary;

// An unset variable and one set to nothing both come back as an empty string, so the check for
// empty at the top of each test covers both. The null test has to come first, because building a
// std::string from a null pointer is undefined.
std::string installed(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// The preset names a provider reports for one location.
struct NameReceiver {
    // Fills the C callback table with lambdas that capture nothing, since only those convert to
    // plain function pointers. They find their object through receiver_data, so a NameReceiver
    // must stay where it was built: a copy's record would still point at the original.
    NameReceiver() {
        record.receiver_data = this;
        // Errors are not recorded here. A failed read shows up in the test as a false result from
        // get_metadata or as a name missing from the set.
        record.on_error = [](const clap_preset_discovery_metadata_receiver_t*, std::int32_t, const char*) {};
        // Returning true tells the provider to carry on with the next preset. The set ignores
        // order and keeps a repeated name once.
        record.begin_preset = [](const clap_preset_discovery_metadata_receiver_t* r, const char* name, const char*) {
            static_cast<NameReceiver*>(r->receiver_data)->names.insert(name);
            return true;
        };
        record.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t*, const clap_universal_plugin_id_t*) {
        };
        record.add_creator = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
        record.set_description = [](const clap_preset_discovery_metadata_receiver_t*, const char*) {};
    }
    clap_preset_discovery_metadata_receiver_t record{};
    std::set<std::string> names;
};

// The factory location the provider declares.
struct FactoryIndexer {
    // Built like NameReceiver, with indexer_data leading back to the object, so it must not be
    // copied or moved while a provider holds the address of its record.
    FactoryIndexer() {
        record.clap_version = CLAP_VERSION;
        record.name = "install check";
        record.vendor = "Grumvex Audio";
        record.indexer_data = this;
        record.declare_filetype = [](const clap_preset_discovery_indexer_t*, const clap_preset_discovery_filetype_t*) {
            return true;
        };
        record.declare_location = [](const clap_preset_discovery_indexer_t* i,
                                     const clap_preset_discovery_location_t* l) {
            // Only a location that is flagged as factory content and has a path is kept; others
            // are accepted but ignored. If several qualify, the last one declared wins.
            if ((l->flags & CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT) != 0 && l->location != nullptr)
                static_cast<FactoryIndexer*>(i->indexer_data)->factory = l->location;
            return true;
        };
        record.declare_soundpack = [](const clap_preset_discovery_indexer_t*,
                                      const clap_preset_discovery_soundpack_t*) { return true; };
        // Null means this host offers the provider no extensions.
        record.get_extension = [](const clap_preset_discovery_indexer_t*, const char*) -> const void* {
            return nullptr;
        };
    }
    clap_preset_discovery_indexer_t record{};
    std::string factory;
};

// The expected names come from the preset table built into this program, so comparing whole sets
// catches a preset that was not installed as well as one that should not be there.
std::set<std::string> factory_names() {
    std::set<std::string> names;
    for (const auto& preset : plugin::factory_presets) names.insert(std::string(preset.name));
    return names;
}

// Goes through the steps of a host in order: load the library, read the first descriptor, create
// and init an instance, then ask the preset discovery factory for the presets. The ASSERT checks
// guard pointers and objects that later lines use, while EXPECT lets the rest of the test go on.
TEST(Installed, ClapLoadsReportsTheVersionAndFindsItsFactoryPresets) {
    const std::string path = installed("SKARNVEL_INSTALLED_CLAP");
    ASSERT_FALSE(path.empty()) << "SKARNVEL_INSTALLED_CLAP is not set";
    ClapLibrary library(path);
    ASSERT_TRUE(library.ok()) << library.error();
    const auto* factory = library.plugin_factory();
    ASSERT_NE(factory, nullptr);
    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(d->version), plugin::version);

    // The host is declared before the instance and the library before both, so destruction in
    // reverse order removes the instance while the other two still exist.
    skarnvel::test::TestHost host;
    skarnvel::test::ClapPluginHandle instance(library, host);
    ASSERT_TRUE(instance);
    EXPECT_TRUE(instance.get()->init(instance.get()));

    const auto* discovery =
        static_cast<const clap_preset_discovery_factory_t*>(library.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    ASSERT_NE(discovery, nullptr);
    FactoryIndexer indexer;
    // The provider is given a pointer to the indexer's record, so the indexer has to live until
    // destroy. Its factory string is filled by declare_location while init runs, which is why the
    // path is compared only after that.
    const auto* provider = discovery->create(discovery, &indexer.record, discovery->get_descriptor(discovery, 0)->id);
    ASSERT_NE(provider, nullptr);
    ASSERT_TRUE(provider->init(provider));
    // The presets belong beside the plug-in: /x/Skarnvel.clap must declare /x/Skarnvel.presets.
    // Comparing as paths rather than strings makes the two kinds of Windows separator equal.
    EXPECT_EQ(fs::path(indexer.factory), fs::path(path).parent_path() / "Skarnvel.presets");
    NameReceiver receiver;
    EXPECT_TRUE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, indexer.factory.c_str(),
                                       &receiver.record));
    EXPECT_EQ(receiver.names, factory_names());
    provider->destroy(provider);
}

TEST(Installed, Vst3LoadsWithItsClassIdVersionAndPresets) {
    const fs::path bundle = installed("SKARNVEL_INSTALLED_VST3");
    ASSERT_FALSE(bundle.empty()) << "SKARNVEL_INSTALLED_VST3 is not set";
#if defined(_WIN32)
    const fs::path binary = bundle / "Contents" / "x86_64-win" / "Skarnvel.vst3";
#else
    const fs::path binary = bundle / "Contents" / "x86_64-linux" / "Skarnvel.so";
#endif
    vst3host::Module module(binary.string());
    auto* factory2 = module.factory_as<Steinberg::IPluginFactory2>();
    ASSERT_NE(factory2, nullptr);
    Steinberg::PClassInfo2 info;
    ASSERT_EQ(factory2->getClassInfo2(0, &info), Steinberg::kResultOk);
    EXPECT_EQ(std::string(info.version), plugin::version);
    // Room for the 32 hex digits that toString writes and the closing null.
    char cid[33] = {};
    Steinberg::FUID::fromTUID(info.cid).toString(cid);
    // Hosts store this id in saved projects to find the plug-in again, so a changed value would
    // leave those projects without it. Going through FUID gives the same text on Windows and
    // Linux, although the raw bytes are laid out differently.
    EXPECT_STREQ(cid, "73027642FA34437097713817BCEF6AAA");
    { vst3host::Plugin instance(module); }

    // The JSON is searched as plain text, so the match needs exactly one space after each colon. A
    // file that is absent reads as an empty string and fails both searches.
    std::ifstream file(bundle / "Contents" / "Resources" / "moduleinfo.json");
    std::stringstream json;
    json << file.rdbuf();
    EXPECT_NE(json.str().find("\"CID\": \"" + std::string(cid) + "\""), std::string::npos);
    EXPECT_NE(json.str().find("\"Version\": \"" + std::string(plugin::version) + "\""), std::string::npos);

    std::set<std::string> names;
    for (const fs::path& preset : plugin::preset_files_in(bundle / "Contents" / "Resources" / "Presets")) {
        const auto bytes = plugin::read_small_file(preset);
        ASSERT_TRUE(bytes.has_value()) << preset;
        const auto check = plugin::check_preset_file(*bytes);
        ASSERT_TRUE(check.valid()) << preset;
        // The name is dereferenced without a check of its own, so a file that passes valid() has
        // to carry one.
        names.insert(*plugin::parse_preset_metadata(check.metadata).name);
    }
    EXPECT_EQ(names, factory_names());
}

}  // namespace
