// What a CLAP host learns from the loaded bundle: entry, factory, descriptor, creation, the
// lifecycle contract, parameters, ports and the fixed host-facing settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "clap_host_harness.h"
#include "plugin/version.h"

using skarnvel::test::ClapLibrary;
using skarnvel::test::ClapPluginHandle;
using skarnvel::test::TestHost;

namespace {

// Compared as exact text below, both against the descriptor and as the id that create_plugin must
// accept, so a change here means a change in what hosts look the plug-in up by.
constexpr const char* plugin_id = "com.grumvexaudio.skarnvel";

// GoogleTest builds a new fixture for each test, so no counters or host settings carry over from
// one test to the next.
class ClapHost : public ::testing::Test {
  protected:
    // A fatal failure in SetUp skips the test body, which is why the tests can use the library
    // without asking again whether it loaded.
    void SetUp() override { ASSERT_TRUE(library.ok()) << library.error(); }

    // Members are destroyed in reverse order, so the host goes before the library. A plug-in
    // handle declared in a test body goes before both, which keeps the plug-in's code loaded and
    // its host alive until the handle is done.
    ClapLibrary library;
    TestHost host;
};

}  // namespace

TEST_F(ClapHost, EntryAnswersOnlyExactFactoryIds) {
    const clap_plugin_entry_t* entry = library.entry();
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->clap_version.minor, 2u);
    EXPECT_EQ(entry->clap_version.revision, 2u);

    EXPECT_NE(library.factory("clap.plugin-factory"), nullptr);
    EXPECT_EQ(library.factory("clap.plugin-factory"), library.factory("clap.plugin-factory"));
    // Near misses on purpose: a space at either end, the last letter cut off, another case,
    // nothing at all, another version of a known id, and an extension id. A prefix match or a
    // comparison that ignores case would let one of them through.
    for (const char* id : {"clap.plugin-factory ", " clap.plugin-factory", "clap.plugin-factor", "CLAP.PLUGIN-FACTORY",
                           "", "clap.preset-discovery-factory/1", "clap.params"}) {
        EXPECT_EQ(library.factory(id), nullptr) << '"' << id << '"';
    }
    EXPECT_EQ(library.factory(nullptr), nullptr);
    // Both names of the preset-discovery factory lead to the same one.
    EXPECT_NE(library.factory("clap.preset-discovery-factory/2"), nullptr);
    // Comparing the pointers, not just checking for non-null, shows that the two ids reach one
    // factory object and not two equal ones.
    EXPECT_EQ(library.factory("clap.preset-discovery-factory/2"),
              library.factory("clap.preset-discovery-factory/draft-2"));
    EXPECT_EQ(library.factory("clap.preset-discovery-factory/draft-2 "), nullptr);

    // init may be called again (some hosts do) and keeps answering.
    EXPECT_TRUE(entry->init(library.path().c_str()));
    // A path that cannot be used does not make init fail: empty, null and malformed UTF-8 (the
    // byte 0xff occurs in no valid sequence) all answer true.
    EXPECT_TRUE(entry->init(""));
    EXPECT_TRUE(entry->init(nullptr));
    EXPECT_TRUE(entry->init("\xff\xfe"));
    EXPECT_NE(library.factory("clap.plugin-factory"), nullptr);
}

TEST_F(ClapHost, FactoryDescribesOnePlugin) {
    const auto* factory = library.plugin_factory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);
    // The largest index catches a bounds check that adds one first: UINT32_MAX + 1 wraps to 0,
    // which would pass as within a count of 1.
    EXPECT_EQ(factory->get_plugin_descriptor(factory, UINT32_MAX), nullptr);

    const clap_plugin_descriptor_t* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d, factory->get_plugin_descriptor(factory, 0)) << "built once";
    EXPECT_TRUE(clap_version_is_compatible(d->clap_version));
    EXPECT_EQ(d->clap_version.minor, 2u);
    EXPECT_STREQ(d->id, plugin_id);
    EXPECT_STREQ(d->name, "Skarnvel");
    EXPECT_STREQ(d->vendor, "Grumvex Audio");
    // Must be a fatal check, because the next line builds a std::string from the pointer and that
    // is undefined for null.
    ASSERT_NE(d->url, nullptr);
    // rfind with position 0 can match at the very start only, so a result of 0 means the text
    // begins with the scheme.
    EXPECT_EQ(std::string(d->url).rfind("https://", 0), 0u);
    EXPECT_EQ(d->manual_url, nullptr);
    EXPECT_STREQ(d->support_url, d->url);
    EXPECT_EQ(std::string(d->version), skarnvel::plugin::version);
    EXPECT_EQ(d->description, nullptr);
    ASSERT_NE(d->features, nullptr);
    std::vector<std::string> features;
    // The features array has no length; a null pointer ends it. Without that terminator this loop
    // would run past the end of the array.
    for (const char* const* f = d->features; *f != nullptr; ++f) features.emplace_back(*f);
    EXPECT_EQ(features, std::vector<std::string>{"audio-effect"});
}

TEST_F(ClapHost, CreatesOnlyForTheExactId) {
    const auto* factory = library.plugin_factory();
    const std::string id = plugin_id;
    // Each candidate is one small step from the real id: a letter or a space too many, the last
    // letter missing, empty, and upper case. Only a whole, case-sensitive match may create an
    // instance.
    for (const std::string& wrong :
         {id + "x", id + " ", id.substr(0, id.size() - 1), std::string(), std::string("COM.GRUMVEXAUDIO.SKARNVEL")}) {
        EXPECT_EQ(factory->create_plugin(factory, host.host(), wrong.c_str()), nullptr) << '"' << wrong << '"';
    }
    EXPECT_EQ(factory->create_plugin(factory, host.host(), nullptr), nullptr);
    // The id is right here, so the missing host alone is the reason for the refusal.
    EXPECT_EQ(factory->create_plugin(factory, nullptr, plugin_id), nullptr);

    ClapPluginHandle plugin(library, host, id);
    ASSERT_TRUE(plugin);
    // Pointer equality: the instance refers to the factory's own descriptor record and not to a
    // copy with the same content.
    EXPECT_EQ(plugin.get()->desc, factory->get_plugin_descriptor(factory, 0));
    EXPECT_TRUE(plugin.init());
    // Two instances are independent.
    ClapPluginHandle other(library, host, id);
    ASSERT_TRUE(other);
    EXPECT_NE(other.get(), plugin.get());
}

// Walks one instance through its states in order: created, initialised, active, processing, and
// back. The steps build on each other, and each refused call is followed by a legal one that still
// works, which shows that a refusal leaves the state as it was.
TEST_F(ClapHost, CallsInTheWrongStateAreRefused) {
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(plugin);
    // Before init: nothing may be activated.
    EXPECT_FALSE(plugin.activate());
    ASSERT_TRUE(plugin.init());
    EXPECT_FALSE(plugin.init()) << "double init";

    // Processing calls before activation.
    EXPECT_FALSE(plugin.start_processing());
    // These three return nothing, so there is no answer to check. What counts is that they come
    // back and that the activation further down still succeeds.
    plugin.get()->reset(plugin.get());
    plugin.get()->stop_processing(plugin.get());
    plugin.get()->deactivate(plugin.get());
    skarnvel::test::AudioBuffers audio(2, 2, 64);
    EXPECT_EQ(plugin.process(&audio, nullptr, nullptr, 64), CLAP_PROCESS_ERROR);
    EXPECT_TRUE(audio.outputs_written()) << "a refused block is still silent";
    // Passes no process record at all; the answer is an error, as for any block in this state.
    EXPECT_EQ(plugin.get()->process(plugin.get(), nullptr), CLAP_PROCESS_ERROR);

    ASSERT_TRUE(plugin.activate(48000.0, 1, 512));
    // The failed second activation must not undo the first: start_processing succeeds right after
    // it.
    EXPECT_FALSE(plugin.activate(48000.0, 1, 512)) << "double activate";
    // Active but not started: process is refused.
    EXPECT_EQ(plugin.process(&audio, nullptr, nullptr, 64), CLAP_PROCESS_ERROR);
    ASSERT_TRUE(plugin.start_processing());
    EXPECT_FALSE(plugin.start_processing()) << "double start";
    EXPECT_EQ(plugin.process(&audio, nullptr, nullptr, 64), CLAP_PROCESS_CONTINUE);
    // A reset during processing clears no state flag, so the next block is accepted without
    // another start.
    plugin.get()->reset(plugin.get());
    EXPECT_EQ(plugin.process(&audio, nullptr, nullptr, 64), CLAP_PROCESS_CONTINUE);

    // Deactivating while processing stops processing too; the cycle can start again.
    plugin.deactivate();
    EXPECT_EQ(plugin.process(&audio, nullptr, nullptr, 64), CLAP_PROCESS_ERROR);
    // Both steps are needed again, since deactivation also ended processing. The new rate and
    // block size show that the second activation need not repeat the settings of the first.
    ASSERT_TRUE(plugin.activate(44100.0, 1, 256) && plugin.start_processing());
    EXPECT_EQ(plugin.process(&audio, nullptr, nullptr, 64), CLAP_PROCESS_CONTINUE);

    // A record without a plug-in behind it is refused by every call.
    clap_plugin_t junk = *plugin.get();
    // The copy keeps the real function pointers, so each call below runs the plug-in's own code
    // and differs only in the missing plugin_data.
    junk.plugin_data = nullptr;
    EXPECT_FALSE(junk.init(&junk));
    EXPECT_FALSE(junk.activate(&junk, 48000.0, 1, 512));
    EXPECT_FALSE(junk.start_processing(&junk));
    EXPECT_EQ(junk.process(&junk, nullptr), CLAP_PROCESS_ERROR);
    EXPECT_EQ(junk.get_extension(&junk, CLAP_EXT_PARAMS), nullptr);
    junk.reset(&junk);
    junk.on_main_thread(&junk);
    // Must not touch the real instance: the record was copied from it, and the handle still owns
    // it and uses it on the next line.
    junk.destroy(&junk);
    EXPECT_FALSE(plugin.get()->init(nullptr));
}

TEST_F(ClapHost, DestroyingAnActivePluginIsSafe) {
    const auto* factory = library.plugin_factory();
    // Goes to the factory directly instead of through a handle, so the test itself decides that
    // destroy comes while processing, with no stop_processing or deactivate before it.
    const clap_plugin_t* p = factory->create_plugin(factory, host.host(), plugin_id);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->init(p));
    ASSERT_TRUE(p->activate(p, 48000.0, 1, 128));
    ASSERT_TRUE(p->start_processing(p));
    // Nothing is checked afterwards. The test passes when the process survives; a leak shows only
    // when it runs under a leak checker.
    p->destroy(p);  // a host breaking the contract: must not crash or leak
}

TEST_F(ClapHost, OffersItsExtensionsByExactId) {
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(plugin && plugin.init());
    // The list holds the compat spellings next to the current ids, because hosts built against
    // older headers ask for those.
    for (const char* id :
         {CLAP_EXT_PARAMS, CLAP_EXT_AUDIO_PORTS, CLAP_EXT_AUDIO_PORTS_CONFIG, CLAP_EXT_NOTE_PORTS, CLAP_EXT_LATENCY,
          CLAP_EXT_TAIL, CLAP_EXT_RENDER, CLAP_EXT_REMOTE_CONTROLS, CLAP_EXT_REMOTE_CONTROLS_COMPAT, CLAP_EXT_STATE,
          CLAP_EXT_PRESET_LOAD, CLAP_EXT_PRESET_LOAD_COMPAT}) {
        EXPECT_NE(plugin.get()->get_extension(plugin.get(), id), nullptr) << id;
    }
    // Altered spellings of an offered id are mixed with ids the plug-in does not offer. All must
    // give null, since a host takes a non-null answer as support.
    for (const char* id : {"clap.params ", "CLAP.PARAMS", "clap.audio-ports-config-info/1", "clap.note-name",
                           "clap.voice-info", "clap.param-indication", "clap.ambisonic", ""}) {
        EXPECT_EQ(plugin.get()->get_extension(plugin.get(), id), nullptr) << id;
    }
    EXPECT_EQ(plugin.get()->get_extension(plugin.get(), nullptr), nullptr);
    // Asking for void lets the two tables be compared as bare addresses: both ids lead to the same
    // table.
    EXPECT_EQ(plugin.extension<void>(CLAP_EXT_REMOTE_CONTROLS),
              plugin.extension<void>(CLAP_EXT_REMOTE_CONTROLS_COMPAT));
}

// Some hosts decide once whether a plug-in has an editor, through a stand-in host that offers no
// extensions of its own: "clap.gui" is offered to it all the same. Where the editor needs the
// host's run loop (timers and descriptors on Linux) a host without it is refused by
// is_api_supported and create, every other call is safe and answers false, and the same instance
// takes its editor once its host does offer them.
TEST_F(ClapHost, OffersTheEditorToAHostWithNoExtensionsAndRefusesWhereItCannotRun) {
    // Has to come before the plug-in is created, so that the instance never sees a host extension
    // during creation or init.
    host.withdraw_all();
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(plugin);
    const auto* gui = plugin.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr) << "asked before init";
    const clap_plugin_t* p = plugin.get();
    EXPECT_FALSE(gui->is_api_supported(p, nullptr, false));
    EXPECT_FALSE(gui->create(p, nullptr, false)) << "before init";
    ASSERT_TRUE(plugin.init());
    // A host may keep the pointer it got before init, so the same table must come back afterwards.
    EXPECT_EQ(plugin.extension<clap_plugin_gui_t>(CLAP_EXT_GUI), gui);
    const auto* timer = plugin.extension<clap_plugin_timer_support_t>(CLAP_EXT_TIMER_SUPPORT);
    ASSERT_NE(timer, nullptr);
#if defined(_WIN32)
    const char* api = CLAP_WINDOW_API_WIN32;
    // The host's message loop delivers the window's messages and the window times its own frames.
    const bool served_bare = true;
    EXPECT_EQ(plugin.extension<void>(CLAP_EXT_POSIX_FD_SUPPORT), nullptr);
#else
    const char* api = CLAP_WINDOW_API_X11;
    // One flag carries the platform difference, so the checks below are shared: a bare host gets
    // an editor on Windows, but not where timers and descriptors must come from the host.
    const bool served_bare = false;
    const auto* fd = plugin.extension<clap_plugin_posix_fd_support_t>(CLAP_EXT_POSIX_FD_SUPPORT);
    ASSERT_NE(fd, nullptr);
    fd->on_fd(p, 0, CLAP_POSIX_FD_READ);  // nothing registered: ignored
#endif
    timer->on_timer(p, 0);
    EXPECT_EQ(gui->is_api_supported(p, api, false), served_bare);
    // Both start with values that a successful call must replace: null and true here, the window
    // API's name and false once the host can serve the editor.
    const char* preferred = nullptr;
    bool floating = true;
    EXPECT_EQ(gui->get_preferred_api(p, &preferred, &floating), served_bare);
    if (!served_bare) {
        EXPECT_FALSE(gui->create(p, api, false));
        EXPECT_FALSE(gui->create(p, nullptr, false));
        // The size is set to something other than the editor's own 1080 by 720, so a refused
        // get_size or adjust_size that still wrote to its arguments would be noticed.
        std::uint32_t w = 640, h = 480;
        EXPECT_FALSE(gui->get_size(p, &w, &h));
        EXPECT_FALSE(gui->adjust_size(p, &w, &h));
        EXPECT_EQ(w, 640u);
        EXPECT_EQ(h, 480u);
        EXPECT_FALSE(gui->set_size(p, w, h));
        EXPECT_FALSE(gui->set_scale(p, 2.0));
        EXPECT_FALSE(gui->can_resize(p));
        clap_gui_resize_hints_t hints{};
        EXPECT_FALSE(gui->get_resize_hints(p, &hints));
        clap_window_t window{};
        window.api = api;
        window.x11 = 1;
        EXPECT_FALSE(gui->set_parent(p, &window));
        EXPECT_FALSE(gui->set_transient(p, &window));
        gui->suggest_title(p, "title");
        EXPECT_FALSE(gui->show(p));
        EXPECT_FALSE(gui->hide(p));
        // Called twice with no editor created; destroy must cope with having nothing to take down.
        gui->destroy(p);
        gui->destroy(p);
    }

    // The host's run loop, offered later to the same instance (no timer or fd is registered
    // before set_parent, so the tables are never called).
    clap_host_timer_support_t timers{};
    timers.register_timer = [](const clap_host_t*, std::uint32_t, clap_id*) { return false; };
    timers.unregister_timer = [](const clap_host_t*, clap_id) { return false; };
    clap_host_posix_fd_support_t fds{};
    fds.register_fd = [](const clap_host_t*, int, clap_posix_fd_flags_t) { return false; };
    fds.modify_fd = [](const clap_host_t*, int, clap_posix_fd_flags_t) { return false; };
    fds.unregister_fd = [](const clap_host_t*, int) { return false; };
    host.provide(CLAP_EXT_TIMER_SUPPORT, &timers);
    host.provide(CLAP_EXT_POSIX_FD_SUPPORT, &fds);
    // Same instance, no second init: support is judged by what the host offers at the time of the
    // call, not by an answer remembered from before.
    EXPECT_TRUE(gui->is_api_supported(p, api, false));
    EXPECT_FALSE(gui->is_api_supported(p, api, true)) << "never floating";
    ASSERT_TRUE(gui->get_preferred_api(p, &preferred, &floating));
    EXPECT_STREQ(preferred, api);
    EXPECT_FALSE(floating);
    ASSERT_TRUE(gui->create(p, api, false));
    // Zeroed again so that the expected 1080 by 720 can only come from the plug-in. The size is
    // known before any parent window is set.
    std::uint32_t w = 0, h = 0;
    EXPECT_TRUE(gui->get_size(p, &w, &h));
    EXPECT_EQ(w, 1080u);
    EXPECT_EQ(h, 720u);
    gui->destroy(p);
}

TEST_F(ClapHost, ParameterInfos) {
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(plugin && plugin.init());
    const auto* params = plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    ASSERT_EQ(params->count(plugin.get()), 17u);

    struct Expected {
        clap_id id;
        const char* name;
        double max;
        double default_value;
        bool stepped;
    };
    // The rows are in index order and the ids run without gaps, so index i holds id 66 + i, up to
    // 82 at index 16. Values are compared exactly: the Distortion default is a float widened to
    // double, and the plain literal 0.35773465 would not be equal to it.
    const Expected expected[17] = {
        {66, "Mode", 2.0, 2.0, true},         {67, "Distortion", 1.0, static_cast<double>(0.35773465f), false},
        {68, "Low", 1.0, 0.8, false},         {69, "High", 1.0, 0.96, false},
        {70, "Lower Mid", 1.0, 0.38, false},  {71, "Mid Freq", 1.0, 0.76, false},
        {72, "Saturation", 1.0, 0.65, false}, {73, "Chainsaw Mix", 1.0, 0.8, false},
        {74, "Level", 1.0, 0.5, false},       {75, "Bypass", 1.0, 0.0, true},
        {76, "Low Mix", 1.0, 0.12, false},    {77, "Crossover", 1.0, 0.34, false},
        {78, "Drive", 1.0, 0.42, false},      {79, "Compression", 1.0, 0.25, false},
        {80, "Punch", 1.0, 0.66, false},      {81, "Low Cut", 1.0, 0.7, false},
        {82, "Mix Limit", 1.0, 0.5, false},
    };
    for (std::uint32_t i = 0; i < 17; ++i) {
        clap_param_info_t info;
        std::memset(&info, 0x5A, sizeof info);  // junk the plug-in must overwrite
        ASSERT_TRUE(params->get_info(plugin.get(), i, &info)) << i;
        const Expected& e = expected[i];
        EXPECT_EQ(info.id, e.id);
        EXPECT_STREQ(info.name, e.name);
        EXPECT_STREQ(info.module, "");
        EXPECT_EQ(info.cookie, nullptr);
        // Compares the whole flag word, so any additional flag fails the test as well as a missing
        // one.
        EXPECT_EQ(info.flags, CLAP_PARAM_IS_AUTOMATABLE | (e.stepped ? CLAP_PARAM_IS_STEPPED : 0u)) << e.name;
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, e.max);
        EXPECT_EQ(info.default_value, e.default_value) << e.name;
        // Lies below every parameter's range, so a get_value that answers true without writing is
        // caught.
        double value = -1.0;
        ASSERT_TRUE(params->get_value(plugin.get(), e.id, &value));
        EXPECT_EQ(value, e.default_value) << "fresh instance holds the default of " << e.name;
    }
    clap_param_info_t info{};
    EXPECT_FALSE(params->get_info(plugin.get(), 17, &info));
    EXPECT_FALSE(params->get_info(plugin.get(), 0, nullptr));
    double value = 0.0;
    // One below the first id, 66.
    EXPECT_FALSE(params->get_value(plugin.get(), 65, &value));
    EXPECT_FALSE(params->get_value(plugin.get(), 0x1000000, &value)) << "meters are not parameters";
    EXPECT_FALSE(params->get_value(plugin.get(), 66, nullptr));
}

TEST_F(ClapHost, ParameterTexts) {
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(plugin && plugin.init());
    const auto* params = plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    struct Case {
        clap_id id;
        double value;
        const char* text;
    };
    // Mode goes to the nearest index with halves going up, so 0.4 is Classic and 0.5 is already
    // Swedish. A value past the list, such as 2.6, falls back to Classic and does not stop at the
    // last entry. Bypass treats the middle differently: exactly 0.5 is still Off.
    const Case cases[] = {
        {67, static_cast<double>(0.35773465f), "0.36"},
        {74, 0.5, "0.50"},
        {74, 1.0, "1.00"},
        {74, 0.0, "0.00"},
        {66, 0.4, "Classic"},
        {66, 0.5, "Swedish"},
        {66, 1.6, "Rupture"},
        {66, 2.6, "Classic"},
        {75, 0.5, "Off"},
        {75, 0.51, "On"},
    };
    for (const Case& c : cases) {
        char text[CLAP_NAME_SIZE];
        ASSERT_TRUE(params->value_to_text(plugin.get(), c.id, c.value, text, sizeof text)) << c.id;
        EXPECT_STREQ(text, c.text) << c.id << " at " << c.value;
    }
    char text[8] = "unset";
    // One above the last id, 82.
    EXPECT_FALSE(params->value_to_text(plugin.get(), 83, 0.5, text, sizeof text));
    EXPECT_FALSE(params->value_to_text(plugin.get(), 74, 0.5, nullptr, 8));
    // With a capacity of 0 there is no room even for the terminator, so the call must fail and not
    // truncate.
    EXPECT_FALSE(params->value_to_text(plugin.get(), 74, 0.5, text, 0));
    // A short buffer gets a terminated, truncated text.
    ASSERT_TRUE(params->value_to_text(plugin.get(), 66, 1.0, text, 4));
    // Capacity 4 leaves three letters and the terminating zero, although the array itself has
    // eight bytes.
    EXPECT_STREQ(text, "Swe");

    // Typed entry is not supported, even for text that would parse.
    double value = 0.25;
    // The value stays at 0.25 throughout, which the last check uses to show that a refused
    // conversion writes nothing.
    for (const char* typed : {"0.50", "Swedish", "On", ""}) {
        EXPECT_FALSE(params->text_to_value(plugin.get(), 74, typed, &value)) << typed;
    }
    EXPECT_FALSE(params->text_to_value(plugin.get(), 66, nullptr, nullptr));
    EXPECT_EQ(value, 0.25);
}

TEST_F(ClapHost, FlushAppliesChangesOutsideProcessing) {
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(plugin && plugin.init());
    const auto* params = plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    skarnvel::test::InputEvents in;
    in.add_param_value(0, 74, 0.9);
    in.add_param_value(0, 4242, 0.3);              // unknown id: ignored
    in.add_param_value(0, 66, 0.6);                // Mode rounds to Classic
    in.add_param_value(0, 67, 7.0);                // clamped to the range
    in.add_param_value(0, 68, __builtin_nan(""));  // not a number: ignored
    clap_event_param_mod_t mod{};
    // The size covers the whole modulation event and not just its header, so the event is well
    // formed and is ignored for its type alone.
    mod.header = {sizeof mod, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0};
    mod.param_id = 69;
    mod.amount = 0.5;
    in.add(mod);  // modulation is not offered: ignored
    skarnvel::test::OutputEvents out;
    params->flush(plugin.get(), in.list(), out.list());
    EXPECT_EQ(plugin.value(74), 0.9);
    // A stepped parameter is stored as a whole index: 0.6 becomes 1.0, while the continuous 74
    // keeps its 0.9 as sent.
    EXPECT_EQ(plugin.value(66), 1.0);
    EXPECT_EQ(plugin.value(67), 1.0);
    // Still the default from ParameterInfos, as is 69 below: an ignored event leaves the old value
    // and does not set some fallback.
    EXPECT_EQ(plugin.value(68), 0.8);
    EXPECT_EQ(plugin.value(69), 0.96);
    EXPECT_TRUE(out.events.empty()) << "nothing to report without editor gestures";

    // Null lists are tolerated.
    params->flush(plugin.get(), nullptr, nullptr);
    // While active (audio thread, not processing) it works the same.
    ASSERT_TRUE(plugin.activate());
    // Emptied so that the second flush carries a single change and does not replay the earlier
    // events.
    in.clear();
    in.add_param_value(0, 74, 0.1);
    params->flush(plugin.get(), in.list(), out.list());
    EXPECT_EQ(plugin.value(74), 0.1);
}

TEST_F(ClapHost, AudioPortsFollowTheSelectedConfig) {
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(plugin && plugin.init());
    const auto* ports = plugin.extension<clap_plugin_audio_ports_t>(CLAP_EXT_AUDIO_PORTS);
    const auto* configs = plugin.extension<clap_plugin_audio_ports_config_t>(CLAP_EXT_AUDIO_PORTS_CONFIG);
    ASSERT_NE(ports, nullptr);
    ASSERT_NE(configs, nullptr);

    ASSERT_EQ(configs->count(plugin.get()), 2u);
    struct Layout {
        const char* name;
        std::uint32_t channels;
        const char* type;
    };
    const Layout layouts[2] = {{"2 in / 2 out", 2, CLAP_PORT_STEREO}, {"1 in / 1 out", 1, CLAP_PORT_MONO}};
    for (std::uint32_t i = 0; i < 2; ++i) {
        clap_audio_ports_config_t c;
        // A field the plug-in forgets to fill would read as 0x5A5A5A5A, that is 1515870810, and
        // not as a plausible zero.
        std::memset(&c, 0x5A, sizeof c);
        ASSERT_TRUE(configs->get(plugin.get(), i, &c));
        EXPECT_EQ(c.id, i);
        EXPECT_STREQ(c.name, layouts[i].name);
        EXPECT_EQ(c.input_port_count, 1u);
        EXPECT_EQ(c.output_port_count, 1u);
        EXPECT_TRUE(c.has_main_input);
        EXPECT_TRUE(c.has_main_output);
        EXPECT_EQ(c.main_input_channel_count, layouts[i].channels);
        EXPECT_EQ(c.main_output_channel_count, layouts[i].channels);
        EXPECT_STREQ(c.main_input_port_type, layouts[i].type);
        EXPECT_STREQ(c.main_output_port_type, layouts[i].type);
    }
    clap_audio_ports_config_t c{};
    EXPECT_FALSE(configs->get(plugin.get(), 2, &c));
    EXPECT_FALSE(configs->get(plugin.get(), 0, nullptr));

    // A failed ASSERT inside the lambda returns from the lambda only; the test body carries on
    // with its next step.
    auto check_ports = [&](std::uint32_t channels, const char* type) {
        for (const bool is_input : {true, false}) {
            ASSERT_EQ(ports->count(plugin.get(), is_input), 1u);
            clap_audio_port_info_t info;
            std::memset(&info, 0x5A, sizeof info);
            ASSERT_TRUE(ports->get(plugin.get(), 0, is_input, &info));
            EXPECT_EQ(info.id, 0u);
            EXPECT_STREQ(info.name, "Main");
            EXPECT_EQ(info.flags, CLAP_AUDIO_PORT_IS_MAIN);
            EXPECT_EQ(info.channel_count, channels);
            EXPECT_STREQ(info.port_type, type);
            // No paired port means the host is not offered in-place processing, where input and
            // output share one buffer.
            EXPECT_EQ(info.in_place_pair, CLAP_INVALID_ID);
            EXPECT_FALSE(ports->get(plugin.get(), 1, is_input, &info));
            EXPECT_FALSE(ports->get(plugin.get(), 0, is_input, nullptr));
        }
    };
    check_ports(2, CLAP_PORT_STEREO);
    EXPECT_TRUE(configs->select(plugin.get(), 1));
    check_ports(1, CLAP_PORT_MONO);
    // A refused selection must keep the current layout, so the mono ports are checked again after
    // both bad ids.
    EXPECT_FALSE(configs->select(plugin.get(), 2));
    EXPECT_FALSE(configs->select(plugin.get(), CLAP_INVALID_ID));
    check_ports(1, CLAP_PORT_MONO);

    // Layouts are fixed while active.
    ASSERT_TRUE(plugin.activate());
    // Config 0 is valid and is accepted again after deactivation, so being active is the only
    // reason for this refusal.
    EXPECT_FALSE(configs->select(plugin.get(), 0));
    check_ports(1, CLAP_PORT_MONO);
    plugin.deactivate();
    EXPECT_TRUE(configs->select(plugin.get(), 0));
    check_ports(2, CLAP_PORT_STEREO);
}

TEST_F(ClapHost, FixedHostSettings) {
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(plugin && plugin.init());
    const auto* notes = plugin.extension<clap_plugin_note_ports_t>(CLAP_EXT_NOTE_PORTS);
    const auto* remote = plugin.extension<clap_plugin_remote_controls_t>(CLAP_EXT_REMOTE_CONTROLS);
    const auto* render = plugin.extension<clap_plugin_render_t>(CLAP_EXT_RENDER);
    const auto* latency = plugin.extension<clap_plugin_latency_t>(CLAP_EXT_LATENCY);
    const auto* tail = plugin.extension<clap_plugin_tail_t>(CLAP_EXT_TAIL);
    // All five tables are checked at once and fatally, because everything below calls through
    // them.
    ASSERT_TRUE(notes && remote && render && latency && tail);

    EXPECT_EQ(notes->count(plugin.get(), true), 0u);
    EXPECT_EQ(notes->count(plugin.get(), false), 0u);
    clap_note_port_info_t note{};
    EXPECT_FALSE(notes->get(plugin.get(), 0, true, &note));
    EXPECT_EQ(remote->count(plugin.get()), 0u);
    clap_remote_controls_page_t page{};
    EXPECT_FALSE(remote->get(plugin.get(), 0, &page));

    EXPECT_FALSE(render->has_hard_realtime_requirement(plugin.get()));
    EXPECT_TRUE(render->set(plugin.get(), CLAP_RENDER_OFFLINE));
    EXPECT_TRUE(render->set(plugin.get(), CLAP_RENDER_REALTIME));
    // Not one of the two render modes, so it is refused and not taken for either of them.
    EXPECT_FALSE(render->set(plugin.get(), 7));

    EXPECT_EQ(latency->get(plugin.get()), 0u);
    EXPECT_EQ(tail->get(plugin.get()), 0u);
    for (const double rate : {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0}) {
        for (const std::uint32_t max_frames : {1u, 32u, 512u, 16384u, 65536u}) {
            ASSERT_TRUE(plugin.activate(rate, 1, max_frames)) << rate << " " << max_frames;
            EXPECT_EQ(latency->get(plugin.get()), 0u);
            EXPECT_EQ(tail->get(plugin.get()), 0u);
            // Needed in every round: a second activate on an active plug-in is refused, which
            // would fail the ASSERT of the next combination.
            plugin.deactivate();
        }
    }
    // Six rates times five block sizes make 30 activations, and in none of them may the plug-in
    // announce a change, since latency and tail stay 0 throughout.
    EXPECT_EQ(host.latency_changes, 0);
    EXPECT_EQ(host.tail_changes, 0);
}
