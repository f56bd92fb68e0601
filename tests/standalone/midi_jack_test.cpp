// The program's MIDI in over JACK MIDI, on the private JACK server: its own MIDI port, joined to
// the MIDI outputs there are when it starts, takes program changes and the controllers saved in
// the settings; --midi picks a port or none.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/clap_session.h"
#include "jack_midi_out.h"
#include "jack_server.h"
#include "plugin/identity.h"
#include "process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using skarnvel::test::Child;
using skarnvel::test::JackServer;
using skarnvel::test::slurp;
using Controller = skarnvel::test::JackMidiOut;

namespace {

constexpr std::uint32_t distortion = 67;
constexpr std::uint32_t mode = 66;
constexpr std::uint32_t bypass = 75;
constexpr const char* program_port = "skarnvel-standalone-midi:in";

class StandaloneMidi : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
    }
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("skarnvel-standalone-midi-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "config" / "skarnvel");
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path settings_file() const { return dir_ / "config" / "skarnvel" / "standalone.conf"; }
    bool start(Child& child, std::vector<std::string> args) const {
        args.insert(args.begin(), {SKARNVEL_STANDALONE, "--no-gui", "--api", "jack", "--plugin", SKARNVEL_BUILT_CLAP});
        return child.start(args, dir_ / "standalone.out", dir_ / "standalone.err");
    }
    static bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
    // The parameter values of the state the program saved on its way out.
    std::vector<std::pair<std::uint32_t, double>> saved(const std::vector<std::uint32_t>& ids) const {
        std::string error;
        auto session = skarnvel::host::ClapSession::open(
            SKARNVEL_BUILT_CLAP, std::string(skarnvel::plugin::identity.plugin_id), error, "test");
        EXPECT_TRUE(session) << error;
        const std::string blob = slurp(dir_ / "config" / "skarnvel" / "standalone.state");
        EXPECT_TRUE(session && session->load_state({blob.begin(), blob.end()}, error)) << error;
        std::vector<std::pair<std::uint32_t, double>> values;
        for (const std::uint32_t id : ids) {
            double v = -1.0;
            if (session) (void)session->value_of(id, v);
            values.emplace_back(id, v);
        }
        return values;
    }

    fs::path dir_;
};

TEST_F(StandaloneMidi, ProgramChangesAndLearnedControllersFromAnyMidiOutputPlayTheirPart) {
    JackServer server(dir_, 48000);
    ASSERT_TRUE(server.ready()) << server.log();
    {
        std::ofstream settings(settings_file());
        settings << "midi_map=7 " << distortion << " value\nmidi_map=64 " << bypass << " toggle\n";
    }
    Controller pedalboard;  // there before the program starts, so the program joins it
    ASSERT_TRUE(pedalboard.ok());
    Child standalone;
    ASSERT_TRUE(start(standalone, {"--midi-channel", "1"}));
    ASSERT_TRUE(wait_for([&] { return pedalboard.connected_to(program_port) || !standalone.running(); }))
        << standalone.out() << standalone.err();
    ASSERT_TRUE(pedalboard.connected_to(program_port)) << standalone.out() << standalone.err();
    // The line comes once the port is there.
    EXPECT_TRUE(wait_for([&] { return standalone.out().find("playing") != std::string::npos; }));
    EXPECT_NE(standalone.out().find("MIDI: every MIDI input"), std::string::npos) << standalone.out();

    // Program 2 on the wire is the third preset; 100 is past the list's end and does nothing,
    // and neither does a program on another channel than the one asked for.
    pedalboard.send({0xc0, 2, 0}, 2);
    ASSERT_TRUE(wait_for([&] { return standalone.out().find("preset 'Bone Saw'") != std::string::npos; }))
        << standalone.out() << standalone.err();
    pedalboard.send({0xc0, 100, 0}, 2);
    pedalboard.send({0xc5, 0, 0}, 2);
    // Then the learned controllers: Distortion all the way up, a footswitch press and release.
    pedalboard.send({0xb0, 7, 127}, 3);
    pedalboard.send({0xb0, 64, 127}, 3);
    pedalboard.send({0xb0, 64, 0}, 3);
    ASSERT_TRUE(wait_for([&] { return pedalboard.all_sent(); }));
    // A controller plugged in while the program plays is joined too.
    {
        Controller late("skarnvel-late-pedal");
        ASSERT_TRUE(late.ok());
        EXPECT_TRUE(wait_for([&] { return late.connected_to(program_port); })) << standalone.err();
    }
    std::this_thread::sleep_for(200ms);  // a few cycles for the program to hand them on
    standalone.signal(SIGINT);
    ASSERT_TRUE(standalone.wait(10s));
    EXPECT_TRUE(standalone.exited_with(0)) << standalone.err();
    EXPECT_EQ(standalone.out().find("preset 'Full Chainsaw'"), std::string::npos) << standalone.out();

    const auto values = saved({distortion, mode, bypass});
    EXPECT_EQ(values[0].second, 1.0);  // Distortion's plain range is 0-1
    EXPECT_EQ(values[1].second, 2.0);  // Bone Saw's voicing
    EXPECT_EQ(values[2].second, 1.0);
    const std::string settings = slurp(settings_file());
    EXPECT_NE(settings.find("midi_channel=1\nmidi_map=7 67 value\nmidi_map=64 75 toggle\n"), std::string::npos)
        << settings;
}

TEST_F(StandaloneMidi, MidiNamesAPortOrNoneAndAPortThatIsNotThereIsSaidAndLeavesMidiOff) {
    JackServer server(dir_, 48000);
    ASSERT_TRUE(server.ready()) << server.log();
    Controller pedalboard;
    ASSERT_TRUE(pedalboard.ok());
    struct Case {
        std::string midi;
        std::string says;
        bool port;  // whether the program's port is connected to the pedalboard
    };
    for (const Case& c : std::vector<Case>{{"skarnvel-pedalboard:out", "MIDI: 'skarnvel-pedalboard:out'", true},
                                           {"none", "MIDI off", false},
                                           {"no such port", "no MIDI input 'no such port'", false}}) {
        Child standalone;
        ASSERT_TRUE(start(standalone, {"--midi", c.midi}));
        ASSERT_TRUE(wait_for([&] { return standalone.out().find("playing") != std::string::npos; }))
            << c.midi << ": " << standalone.err();
        if (c.port) {
            EXPECT_TRUE(wait_for([&] { return pedalboard.connected_to(program_port); })) << c.midi;
        } else {
            std::this_thread::sleep_for(100ms);
            EXPECT_FALSE(pedalboard.connected_to(program_port)) << c.midi;
        }
        EXPECT_NE((standalone.out() + standalone.err()).find(c.says), std::string::npos)
            << c.midi << ": " << standalone.out() << standalone.err();
        standalone.signal(SIGINT);
        ASSERT_TRUE(standalone.wait(10s));
        EXPECT_TRUE(standalone.exited_with(0)) << c.midi << ": " << standalone.err();
        EXPECT_NE(slurp(settings_file()).find("midi=" + c.midi + "\n"), std::string::npos) << c.midi;
    }
}

}  // namespace
