// "clap.state" and "clap.preset-load/2" through the loaded CLAP bundle, and the state's round trip
// between the two bindings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "clap_host_harness.h"
#include "fixtures.h"
#include "vst3_host_harness.h"

namespace {

using skarnvel::test::Bytes;
using skarnvel::test::ClapLibrary;
using skarnvel::test::ClapPluginHandle;
using skarnvel::test::TestHost;
namespace plugin = skarnvel::plugin;

// An output stream that takes at most `limit` bytes per call (0: refuses everything).
struct OutStream {
    // The stream's context points back at this object, so it must not be moved or copied while the
    // plug-in uses it.
    explicit OutStream(std::int64_t per_call = 1 << 20) : limit(per_call) {
        stream.ctx = this;
        stream.write = [](const clap_ostream_t* s, const void* buffer, std::uint64_t size) -> std::int64_t {
            auto& self = *static_cast<OutStream*>(s->ctx);
            // Returns how much was taken, which may be less than offered: with a limit of 7, an
            // offer of 100 bytes takes 7 and leaves the caller to send the other 93. A limit of 0
            // takes nothing and returns 0.
            const auto n =
                static_cast<std::size_t>(std::min<std::uint64_t>(size, static_cast<std::uint64_t>(self.limit)));
            const auto* bytes = static_cast<const std::uint8_t*>(buffer);
            self.data.insert(self.data.end(), bytes, bytes + n);
            return static_cast<std::int64_t>(n);
        };
    }
    clap_ostream_t stream{};
    std::int64_t limit;
    Bytes data;
};

// An input stream over `data`, at most `per_call` bytes per read; `misbehave` may replace a result.
struct InStream {
    explicit InStream(Bytes bytes, std::size_t per_call = 1 << 20) : data(std::move(bytes)), limit(per_call) {
        stream.ctx = this;
        stream.read = [](const clap_istream_t* s, void* buffer, std::uint64_t size) -> std::int64_t {
            auto& self = *static_cast<InStream*>(s->ctx);
            // Noted before clamping, so it shows what the plug-in asked for and not what it
            // received.
            self.largest_ask = std::max(self.largest_ask, size);
            // The smallest of request, limit and remaining bytes. The position never passes the
            // end, so the subtraction cannot wrap; at the end the result is 0, which signals end
            // of stream.
            const std::size_t n = std::min({static_cast<std::size_t>(size), self.limit, self.data.size() - self.at});
            if (n > 0) std::memcpy(buffer, self.data.data() + self.at, n);
            self.at += n;
            const auto got = static_cast<std::int64_t>(n);
            // Only the reported count is replaced. The buffer still holds the bytes really copied,
            // so a test can make the count and the content disagree.
            return self.misbehave ? self.misbehave(got, size) : got;
        };
    }
    clap_istream_t stream{};
    Bytes data;
    std::size_t limit;
    std::size_t at = 0;
    std::uint64_t largest_ask = 0;
    std::function<std::int64_t(std::int64_t, std::uint64_t)> misbehave;
};

// Member order matters: the plug-in is built from the library and the host, and being declared
// after them it is destroyed first.
struct ClapFixture {
    ClapLibrary library;
    TestHost host;
    ClapPluginHandle plugin{library, host};
    const clap_plugin_state_t* state = nullptr;

    ClapFixture() {
        // A constructor cannot use ASSERT, which returns from the function, so a failure here is
        // recorded and the test body still runs.
        EXPECT_TRUE(library.ok()) << library.error();
        EXPECT_TRUE(plugin.init());
        state = plugin.extension<clap_plugin_state_t>(CLAP_EXT_STATE);
        EXPECT_NE(state, nullptr);
    }
    // Follows the order of the parameter table, so two results can be compared element by element.
    std::vector<double> values() const {
        std::vector<double> out;
        for (const plugin::ParamInfo& info : plugin::param_infos()) out.push_back(plugin.value(info.id));
        return out;
    }
    bool load(Bytes bytes, std::size_t per_call = 1 << 20) {
        InStream in(std::move(bytes), per_call);
        return state->load(plugin.get(), &in.stream);
    }
    Bytes save(std::int64_t per_call = 1 << 20) {
        OutStream out(per_call);
        EXPECT_TRUE(state->save(plugin.get(), &out.stream));
        return out.data;
    }
};

TEST(ClapState, SaveWritesTheFixedBlobAcrossShortWrites) {
    ClapFixture f;
    EXPECT_EQ(f.save(), skarnvel::test::default_blob());
    EXPECT_EQ(f.save(7), skarnvel::test::default_blob());  // the write is repeated until complete
    OutStream refusing(0);
    // A stream that accepts nothing must make the save fail; retrying it without end would hang
    // the host.
    EXPECT_FALSE(f.state->save(f.plugin.get(), &refusing.stream));
    EXPECT_FALSE(f.state->save(f.plugin.get(), nullptr));
}

TEST(ClapState, LoadAppliesValidBlobsAndAsksForOneRescanOnlyWhenValuesChanged) {
    ClapFixture f;
    const std::vector<double> defaults = f.values();
    // Five bytes per read splits fields across reads, so the plug-in has to gather the pieces
    // before decoding.
    InStream pieces(skarnvel::test::changed_blob(), 5);
    ASSERT_TRUE(f.state->load(f.plugin.get(), &pieces.stream));
    // The plug-in reads in bounded chunks, asking for no more than 4 KiB at a time.
    EXPECT_LE(pieces.largest_ask, 4096u);
    EXPECT_EQ(f.plugin.value(plugin::param_id::low_cut), 0.125);
    EXPECT_EQ(f.host.rescans, std::vector<clap_param_rescan_flags>{CLAP_PARAM_RESCAN_VALUES});

    ASSERT_TRUE(f.load(skarnvel::test::changed_blob()));
    EXPECT_EQ(f.host.rescans.size(), 1u);  // nothing changed: no second rescan

    ASSERT_TRUE(f.load(skarnvel::test::default_blob()));
    EXPECT_EQ(f.values(), defaults);
    EXPECT_EQ(f.host.rescans.size(), 2u);
}

TEST(ClapState, BadStreamsFailAndChangeNothing) {
    ClapFixture f;
    // Starts from values that differ from the defaults, so a failed load that reset the parameters
    // would be noticed below.
    ASSERT_TRUE(f.load(skarnvel::test::changed_blob()));
    const std::vector<double> before = f.values();
    const std::size_t rescans = f.host.rescans.size();

    EXPECT_FALSE(f.load({}));  // empty
    Bytes trailing = skarnvel::test::default_blob();
    trailing.push_back(0);
    EXPECT_FALSE(f.load(trailing));
    Bytes foreign = skarnvel::test::default_blob();
    // Flipping a single bit in byte 8 is enough for the blob to be rejected.
    foreign[8] ^= 1;
    EXPECT_FALSE(f.load(foreign));

    InStream negative(skarnvel::test::default_blob());
    // Delivers the whole valid blob, then reports -1 where the end of stream would be 0. A read
    // error must fail the load even though all the bytes have arrived.
    negative.misbehave = [](std::int64_t got, std::uint64_t) { return got == 0 ? -1 : got; };
    EXPECT_FALSE(f.state->load(f.plugin.get(), &negative.stream));
    InStream overlong(skarnvel::test::default_blob());
    // Claims one byte more than the plug-in asked for. Believing that count would take data from
    // beyond its read buffer.
    overlong.misbehave = [](std::int64_t, std::uint64_t asked) { return static_cast<std::int64_t>(asked) + 1; };
    EXPECT_FALSE(f.state->load(f.plugin.get(), &overlong.stream));
    // A stream that never ends: refused once it passes 64 MiB.
    InStream endless(Bytes(4096, 0));
    // Reports every request as filled and never returns 0. At 4096 bytes a read, it takes 16384
    // reads to reach 64 MiB, so the size limit is what ends the loop.
    endless.misbehave = [](std::int64_t, std::uint64_t asked) { return static_cast<std::int64_t>(asked); };
    EXPECT_FALSE(f.state->load(f.plugin.get(), &endless.stream));
    EXPECT_FALSE(f.state->load(f.plugin.get(), nullptr));

    EXPECT_EQ(f.values(), before);
    // Failed loads must not ask the host for a rescan either.
    EXPECT_EQ(f.host.rescans.size(), rescans);
}

TEST(ClapState, RoundTripsThroughTheVst3Binding) {
    ClapFixture f;
    ASSERT_TRUE(f.load(skarnvel::test::changed_blob()));
    const Bytes from_clap = f.save();

    vst3host::Module module;
    vst3host::Plugin vst3(module);
    vst3host::MemoryStream in(from_clap);
    ASSERT_EQ(vst3.component->setState(&in), Steinberg::kResultOk);
    vst3host::MemoryStream out;
    ASSERT_EQ(vst3.component->getState(&out), Steinberg::kResultOk);
    // Both bindings must write the same bytes, not just equal values, so that a session can move
    // between the formats.
    EXPECT_EQ(out.data, from_clap);

    ClapFixture back;
    ASSERT_TRUE(back.load(out.data));
    EXPECT_EQ(back.values(), f.values());
    EXPECT_EQ(back.save(), from_clap);
}

// The host's preset-load interface, recording what the plug-in tells it.
struct HostPresetLoad {
    // The callbacks receive the host and no pointer to this object, so the records are static. All
    // instances share them, and a test has to clear them before use.
    struct Loaded {
        std::uint32_t kind;
        std::string location;
        std::string key;
    };
    static inline std::vector<Loaded> loaded;
    static inline std::vector<std::string> errors;  // "<location>|<key>|<message>"
    clap_host_preset_load_t table{
        [](const clap_host_t*, std::uint32_t, const char* location, const char* key, std::int32_t os_error,
           const char* message) {
            // The refusals tested here come from the plug-in's own checks, so they carry no system
            // error code.
            EXPECT_EQ(os_error, 0);
            errors.push_back(std::string(location != nullptr ? location : "(null)") + "|" +
                             (key != nullptr ? key : "(null)") + "|" + (message != nullptr ? message : "(null)"));
        },
        [](const clap_host_t*, std::uint32_t kind, const char* location, const char* key) {
            loaded.push_back({kind, location != nullptr ? location : "", key != nullptr ? key : "(null)"});
        }};
};

TEST(ClapPresetLoad, LoadsAFileAndTellsTheHost) {
    skarnvel::test::TempDir dir;
    const auto good = dir.path() / "Bone Saw.oastpreset";
    const Bytes file = skarnvel::test::preset_file("uuid=bone\nname=Bone Saw\n",
                                                   skarnvel::test::factory_blob(plugin::factory_presets[2]));
    skarnvel::test::write_file(good, file);
    Bytes trailing = file;
    trailing.push_back(0);
    skarnvel::test::write_file(dir.path() / "trailing.oastpreset", trailing);

    ClapFixture f;
    HostPresetLoad host_load;
    HostPresetLoad::loaded.clear();
    HostPresetLoad::errors.clear();
    // The fixture has already run init by now, so the plug-in has to look this host interface up
    // later than that.
    f.host.provide(CLAP_EXT_PRESET_LOAD, &host_load.table);
    const auto* load = f.plugin.extension<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD);
    ASSERT_NE(load, nullptr);
    EXPECT_EQ(f.plugin.extension<clap_plugin_preset_load_t>(CLAP_EXT_PRESET_LOAD_COMPAT), load);
    const std::vector<double> before = f.values();

    const std::string trailing_path = (dir.path() / "trailing.oastpreset").string();
    // The key "x" comes back unchanged in the error text below, so the host can match the message
    // to its request.
    EXPECT_FALSE(load->from_location(f.plugin.get(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, trailing_path.c_str(), "x"));
    EXPECT_FALSE(load->from_location(f.plugin.get(), CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, good.c_str(), "bone"));
    EXPECT_FALSE(load->from_location(f.plugin.get(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, nullptr, "bone"));
    EXPECT_FALSE(load->from_location(f.plugin.get(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, dir.path().c_str(),
                                     "bone"));  // a folder is not a preset file
    // All four refusals happen before any parameter is touched.
    EXPECT_EQ(f.values(), before);
    EXPECT_TRUE(HostPresetLoad::loaded.empty());
    EXPECT_TRUE(f.host.rescans.empty());
    // Every refusal also tells the host why, for its preset browser to show.
    EXPECT_EQ(HostPresetLoad::errors,
              (std::vector<std::string>{
                  trailing_path + "|x|Skarnvel could not load this preset (TrailingBytes)",
                  good.string() + "|bone|Skarnvel could not load this preset (only preset files can be loaded)",
                  "(null)|bone|Skarnvel could not load this preset (no file was named)",
                  dir.path().string() + "|bone|Skarnvel could not load this preset (preset file unreadable)",
              }));

    ASSERT_TRUE(load->from_location(f.plugin.get(), CLAP_PRESET_DISCOVERY_LOCATION_FILE, good.c_str(), "bone"));
    // Plain values are checked here. Level is the table's float widened to double, and mode 2 is
    // the plain form of the normalized 1.0 that this row sets.
    EXPECT_EQ(f.plugin.value(plugin::param_id::level), static_cast<double>(0.435f));
    EXPECT_EQ(f.plugin.value(plugin::param_id::mode), 2.0);
    // One successful load means one report to the host, with the kind, path and key it passed in,
    // and one rescan for all changed values together.
    ASSERT_EQ(HostPresetLoad::loaded.size(), 1u);
    EXPECT_EQ(HostPresetLoad::loaded[0].kind, CLAP_PRESET_DISCOVERY_LOCATION_FILE);
    EXPECT_EQ(HostPresetLoad::loaded[0].location, good.string());
    EXPECT_EQ(HostPresetLoad::loaded[0].key, "bone");
    EXPECT_EQ(f.host.rescans, std::vector<clap_param_rescan_flags>{CLAP_PARAM_RESCAN_VALUES});
    // Still the four from the refusals: a successful load adds no error.
    EXPECT_EQ(HostPresetLoad::errors.size(), 4u);
}

}  // namespace
