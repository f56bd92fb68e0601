// CLAP preset discovery through a copy of the bundle placed beside a temporary factory folder,
// with the user folder under a temporary APPDATA.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "clap_host_harness.h"
#include "fixtures.h"
#include "plugin/preset_file.h"

namespace {

using skarnvel::test::Bytes;
using skarnvel::test::ClapLibrary;
namespace plugin = skarnvel::plugin;
namespace fs = std::filesystem;

// The host's indexer, recording declarations.
struct Indexer {
    // The callbacks are captureless lambdas because CLAP takes plain function pointers; they find
    // their object through indexer_data. As that pointer refers to this object, an Indexer must
    // stay where it was constructed.
    Indexer() {
        record.clap_version = CLAP_VERSION;
        record.name = "test indexer";
        record.vendor = "Grumvex Audio";
        record.indexer_data = this;
        record.declare_filetype = [](const clap_preset_discovery_indexer_t* i,
                                     const clap_preset_discovery_filetype_t* t) {
            auto& self = *static_cast<Indexer*>(i->indexer_data);
            // The texts are copied into strings, so the checks do not depend on how long the
            // plug-in keeps its own memory alive.
            self.filetypes.push_back(std::string(t->name) + "|" + t->description + "|" + t->file_extension);
            return self.accept_filetype;
        };
        record.declare_location = [](const clap_preset_discovery_indexer_t* i,
                                     const clap_preset_discovery_location_t* l) {
            // A null location is stored as an empty path, since building a std::string from a null
            // pointer is undefined.
            static_cast<Indexer*>(i->indexer_data)
                ->locations.push_back({l->flags, l->name, l->kind, l->location != nullptr ? l->location : ""});
            return true;
        };
        record.declare_soundpack = [](const clap_preset_discovery_indexer_t*,
                                      const clap_preset_discovery_soundpack_t*) { return true; };
        record.get_extension = [](const clap_preset_discovery_indexer_t*, const char*) -> const void* {
            return nullptr;
        };
    }
    struct Location {
        std::uint32_t flags;
        std::string name;
        std::uint32_t kind;
        std::string path;
    };
    clap_preset_discovery_indexer_t record{};
    // Cleared by a test before init to play a host that turns the file type down.
    bool accept_filetype = true;
    std::vector<std::string> filetypes;
    std::vector<Location> locations;
};

// The host's metadata receiver, recording every call as one line.
struct Receiver {
    // Callbacks not assigned here stay null through the member's empty initializer, so the plug-in
    // can only use the ones listed.
    Receiver() {
        record.receiver_data = this;
        // Errors land in the same list as the other calls, so an unexpected one breaks the
        // comparison with the expected lines.
        record.on_error = [](const clap_preset_discovery_metadata_receiver_t* r, std::int32_t, const char* m) {
            log(r, std::string("error:") + m);
        };
        record.begin_preset = [](const clap_preset_discovery_metadata_receiver_t* r, const char* name,
                                 const char* key) {
            log(r, std::string("begin:") + name + "|" + (key != nullptr ? key : "(null)"));
            // Refuses just the preset with this name, to show what the plug-in does after a host
            // says no.
            return std::string(name) != "Refused";
        };
        record.add_plugin_id = [](const clap_preset_discovery_metadata_receiver_t* r,
                                  const clap_universal_plugin_id_t* id) {
            log(r, std::string("plugin:") + id->abi + "|" + id->id);
        };
        record.add_creator = [](const clap_preset_discovery_metadata_receiver_t* r, const char* c) {
            log(r, std::string("creator:") + c);
        };
        record.set_description = [](const clap_preset_discovery_metadata_receiver_t* r, const char* d) {
            log(r, std::string("description:") + d);
        };
    }
    static void log(const clap_preset_discovery_metadata_receiver_t* r, std::string line) {
        static_cast<Receiver*>(r->receiver_data)->lines.push_back(std::move(line));
    }
    clap_preset_discovery_metadata_receiver_t record{};
    std::vector<std::string> lines;
};

// Builds a folder tree in which each file stands for one case: full metadata, a nested folder, a
// name the host refuses, a state that is not accepted, a surplus byte and a wrong extension. The
// members hold the two preset folders the tests compare against.
class ClapDiscovery : public testing::Test {
  protected:
    void SetUp() override {
        // A copy of the plug-in file, so its factory folder is one this test controls.
        fs::create_directories(dir.path() / "plug");
        fs::copy_file(SKARNVEL_CLAP_LIBRARY, dir.path() / "plug" / "Skarnvel.clap");
        factory = dir.path() / "plug" / "Skarnvel.presets";
        user = dir.path() / "appdata" / "Oast" / "Grumvex Audio" / "Skarnvel" / "presets";
        const Bytes blob = skarnvel::test::factory_blob(plugin::factory_presets[0]);
        using skarnvel::test::preset_file;
        using skarnvel::test::write_file;
        write_file(factory / "a.oastpreset",
                   preset_file("uuid=ua\nname=Alpha\nauthor=Grumvex Audio\ncomment=First one\n", blob));
        write_file(factory / "b" / "nested.oastpreset", preset_file("uuid=ub\nname=Nested\n", blob));
        write_file(factory / "c.oastpreset", preset_file("uuid=uc\nname=Refused\nauthor=x\n", blob));
        // The metadata is well formed, so only the state, which has no entries and is encoded with
        // a final argument of 1, can keep this file out of the listing.
        write_file(
            factory / "d.oastpreset",
            preset_file("uuid=ud\nname=Foreign\n", plugin::encode_state({}, {}, std::span<const std::uint8_t>{}, 1)));
        // One byte beyond the declared state length. Listing tolerates it, while loading such a
        // file fails.
        Bytes trailing = preset_file("uuid=ue\nname=Trailing\n", blob);
        trailing.push_back(0);
        write_file(factory / "e.oastpreset", trailing);
        // The content is a valid preset, so its extension alone keeps it out.
        write_file(factory / "f.txt", preset_file("uuid=uf\nname=Text\n", blob));
        // Writing this file also creates the user folder, which must exist for the provider to
        // declare it.
        write_file(user / "mine.oastpreset", preset_file("name=Mine\n", blob));
    }

    const clap_preset_discovery_factory_t* factory_of(const ClapLibrary& library) {
        return static_cast<const clap_preset_discovery_factory_t*>(library.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID));
    }

    skarnvel::test::TempDir dir;
    fs::path factory;
    fs::path user;
};

TEST_F(ClapDiscovery, ProviderDeclaresTheFileTypeAndBothFolders) {
    // Declared before the library so that it is destroyed after it: the variable stays in place
    // for as long as the plug-in is loaded.
    skarnvel::test::ScopedEnv appdata("APPDATA", (dir.path() / "appdata").c_str());
    ClapLibrary library((dir.path() / "plug" / "Skarnvel.clap").string());
    ASSERT_TRUE(library.ok()) << library.error();
    const auto* f = factory_of(library);
    ASSERT_NE(f, nullptr);
    // The compatibility id must lead to the very same factory object, not merely an equal one.
    EXPECT_EQ(library.factory(CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT), f);
    ASSERT_EQ(f->count(f), 1u);
    const auto* desc = f->get_descriptor(f, 0);
    ASSERT_NE(desc, nullptr);
    EXPECT_STREQ(desc->id, "com.grumvexaudio.skarnvel.presets");
    EXPECT_STREQ(desc->name, "Skarnvel presets");
    EXPECT_STREQ(desc->vendor, "Grumvex Audio");
    EXPECT_EQ(f->get_descriptor(f, 1), nullptr);

    Indexer indexer;
    // The plug-in's own id is not a provider id. This call and the two after it must return null
    // instead of a provider.
    EXPECT_EQ(f->create(f, &indexer.record, "com.grumvexaudio.skarnvel"), nullptr);
    EXPECT_EQ(f->create(f, &indexer.record, nullptr), nullptr);
    EXPECT_EQ(f->create(f, nullptr, desc->id), nullptr);
    const auto* provider = f->create(f, &indexer.record, desc->id);
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(provider->desc, desc);
    EXPECT_EQ(provider->get_extension(provider, "anything"), nullptr);
    ASSERT_TRUE(provider->init(provider));
    EXPECT_EQ(indexer.filetypes,
              std::vector<std::string>{std::string(plugin::preset_file_type_name) + "|" +
                                       std::string(plugin::preset_file_type_description) + "|oastpreset"});
    ASSERT_EQ(indexer.locations.size(), 2u);
    EXPECT_EQ(indexer.locations[0].flags, CLAP_PRESET_DISCOVERY_IS_FACTORY_CONTENT);
    EXPECT_EQ(indexer.locations[0].name, "Factory");
    EXPECT_EQ(indexer.locations[0].kind, CLAP_PRESET_DISCOVERY_LOCATION_FILE);
    // Compared as paths, so that a doubled separator in the declared text would not count as a
    // difference.
    EXPECT_EQ(fs::path(indexer.locations[0].path), factory);
    EXPECT_EQ(indexer.locations[1].flags, CLAP_PRESET_DISCOVERY_IS_USER_CONTENT);
    EXPECT_EQ(indexer.locations[1].name, "User");
    EXPECT_EQ(fs::path(indexer.locations[1].path), user);
    provider->destroy(provider);

    // Without a user folder only the factory folder is declared; a refused file type fails init.
    fs::remove_all(dir.path() / "appdata");
    Indexer second;
    // The user folder is looked for again with each new provider, so its removal shows without
    // reloading the library.
    provider = f->create(f, &second.record, desc->id);
    ASSERT_TRUE(provider->init(provider));
    ASSERT_EQ(second.locations.size(), 1u);
    EXPECT_EQ(second.locations[0].name, "Factory");
    provider->destroy(provider);
    Indexer refusing;
    refusing.accept_filetype = false;
    provider = f->create(f, &refusing.record, desc->id);
    // The refusal has to stop init before any location is declared, and the provider still has to
    // be destroyed afterwards.
    EXPECT_FALSE(provider->init(provider));
    EXPECT_TRUE(refusing.locations.empty());
    provider->destroy(provider);
}

TEST_F(ClapDiscovery, MetadataOfValidFilesInFolderOrder) {
    // APPDATA is left as it is here because metadata is requested by explicit path, and the
    // declared locations are not examined.
    ClapLibrary library((dir.path() / "plug" / "Skarnvel.clap").string());
    const auto* f = factory_of(library);
    Indexer indexer;
    const auto* provider = f->create(f, &indexer.record, "com.grumvexaudio.skarnvel.presets");
    ASSERT_NE(provider, nullptr);
    // As a host does, the provider is initialized before any metadata is requested.
    ASSERT_TRUE(provider->init(provider));

    Receiver folder;
    // Passing a folder makes the provider walk it, subfolders included, and report each usable
    // preset in path order: a, b/nested, c, e.
    ASSERT_TRUE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, factory.c_str(), &folder.record));
    const std::string id = "plugin:clap|com.grumvexaudio.skarnvel";
    // A missing field produces no call: Nested has neither author nor comment, so its begin line
    // is followed by the plug-in id alone. Refused does have an author, yet no creator line
    // appears because begin_preset returned false. Files d and f.txt leave no trace at all.
    const std::vector<std::string> expected{
        "begin:Alpha|ua",    id, "creator:Grumvex Audio", "description:First one", "begin:Nested|ub", id,
        "begin:Refused|uc",       // refused by the host: nothing more for it
        "begin:Trailing|ue", id,  // listed; only a load refuses its extra byte
    };
    EXPECT_EQ(folder.lines, expected);

    Receiver single;
    // A path to one file yields the same lines as that file gave during the folder walk.
    const std::string file = (factory / "b" / "nested.oastpreset").string();
    ASSERT_TRUE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, file.c_str(), &single.record));
    EXPECT_EQ(single.lines, (std::vector<std::string>{"begin:Nested|ub", id}));

    Receiver nothing;
    const std::string foreign = (factory / "d.oastpreset").string();
    // A file that is not a usable preset counts as nothing to report: the call succeeds and the
    // receiver hears nothing, not even an error.
    EXPECT_TRUE(
        provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, foreign.c_str(), &nothing.record));
    // This provider has no presets inside the plug-in itself, so that kind of location also
    // succeeds with no output.
    EXPECT_TRUE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr, &nothing.record));
    EXPECT_TRUE(nothing.lines.empty());

    Receiver no_begin;
    // Without begin_preset nothing could be reported, so the call must fail up front and not call
    // through a null pointer.
    no_begin.record.begin_preset = nullptr;
    EXPECT_FALSE(
        provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, factory.c_str(), &no_begin.record));
    EXPECT_FALSE(provider->get_metadata(provider, CLAP_PRESET_DISCOVERY_LOCATION_FILE, factory.c_str(), nullptr));
    provider->destroy(provider);
}

}  // namespace
