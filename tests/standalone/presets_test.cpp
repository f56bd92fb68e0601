// The player's own presets: saved, renamed and deleted as Oast preset files in the user preset
// folder (under a temporary XDG_DATA_HOME), refused with a reason when a name cannot be a file
// name, and offered by the plug-in's own preset discovery: in this process through a fresh
// session, and in a fresh process through skarnvel-render, which finds presets only that way.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/clap_session.h"
#include "host/player_presets.h"
#include "host/preset_index.h"
#include "plugin/identity.h"
#include "presets.h"

namespace fs = std::filesystem;
using skarnvel::host::ClapSession;
using skarnvel::host::PresetWrite;
using skarnvel::standalone::Presets;

namespace {

constexpr std::uint32_t distortion = 67;

class PlayerPresets : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("skarnvel-player-presets-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::unsetenv("APPDATA");
        folder_ = dir_ / "data" / "Oast" / "Grumvex Audio" / "Skarnvel" / "presets";
        session_ = open();
        ASSERT_TRUE(session_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::unique_ptr<ClapSession> open() {
        std::string error;
        auto session =
            ClapSession::open(SKARNVEL_BUILT_CLAP, std::string(skarnvel::plugin::identity.plugin_id), error, "test");
        EXPECT_TRUE(session) << error;
        return session;
    }
    // The names the plug-in's preset discovery offers as the user's, in a session of their own.
    static std::vector<std::string> players_presets() {
        std::vector<std::string> names;
        for (const auto& p : skarnvel::host::discover_presets(*open())) {
            if (!p.factory) names.push_back(p.name);
        }
        return names;
    }
    void set_distortion(double v) {
        std::string error;
        ASSERT_TRUE(session_->set_values({{distortion, v}}, error)) << error;
    }

    fs::path dir_;
    fs::path folder_;
    std::unique_ptr<ClapSession> session_;
};

TEST_F(PlayerPresets, NamesThatCannotBeFileNamesAreRefusedWithAReason) {
    struct Case {
        std::string name;
        std::string says;  // empty: the name is taken
    };
    const Case cases[] = {
        {"My Lead", ""},
        {"Ωmega drive 2", ""},
        {"-dash-", ""},
        {"", "needs a name"},
        {"Lead/Rhythm", "cannot hold /"},
        {"Lead: live", "cannot hold :"},
        {"what?", "cannot hold ?"},
        {"tab\there", "control characters"},
        {" Lead", "begin or end with a space or a dot"},
        {"Lead.", "begin or end with a space or a dot"},
        {".hidden", "begin or end with a space or a dot"},
        {"con", "Windows keeps that name"},
        {"LPT1.x", "Windows keeps that name"},
        {std::string(120, 'a'), ""},
        {std::string(121, 'a'), "too long"},
        {"\xff\xfe", "not valid text"},
    };
    for (const Case& c : cases) {
        const std::string why = skarnvel::host::refuse_preset_name(c.name);
        if (c.says.empty()) {
            EXPECT_EQ(why, "") << c.name;
        } else {
            EXPECT_NE(why.find(c.says), std::string::npos) << c.name << ": " << why;
        }
    }
    // A refused name writes nothing.
    std::string error;
    EXPECT_EQ(skarnvel::host::save_player_preset(*session_, folder_, "a/b", false, error), PresetWrite::refused);
    EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(PlayerPresets, SaveRenameAndDeleteAreWhatPresetDiscoveryOffers) {
    Presets presets(*session_, folder_);
    std::string error;
    set_distortion(0.91);
    ASSERT_EQ(presets.save("My Lead", false, error), PresetWrite::done) << error;
    EXPECT_TRUE(fs::is_regular_file(folder_ / "My Lead.oastpreset"));
    EXPECT_TRUE(fs::is_empty(folder_) == false);
    for (const auto& entry : fs::directory_iterator(folder_)) {
        EXPECT_EQ(entry.path().extension(), ".oastpreset") << "a temporary file was left: " << entry.path();
    }
    EXPECT_EQ(players_presets(), std::vector<std::string>{"My Lead"});
    ASSERT_NE(presets.loaded(), nullptr);
    EXPECT_EQ(presets.loaded()->name, "My Lead");
    EXPECT_FALSE(presets.changed());

    // The same name again asks first; replacing keeps the load key hosts remember.
    const auto key_of = [](const std::string& name) {
        for (const auto& p : skarnvel::host::discover_presets(*open())) {
            if (p.name == name) return p.load_key;
        }
        return std::string("(none)");
    };
    const std::string key = key_of("My Lead");
    EXPECT_FALSE(key.empty());
    set_distortion(0.25);
    EXPECT_TRUE(presets.changed());
    EXPECT_EQ(presets.save("My Lead", false, error), PresetWrite::exists);
    ASSERT_EQ(presets.save("My Lead", true, error), PresetWrite::done) << error;
    EXPECT_EQ(key_of("My Lead"), key);

    // Rename: the file and the name change, the sound and the key stay; onto another preset's
    // name only when asked to replace it.
    ASSERT_EQ(presets.save("Rhythm", false, error), PresetWrite::done) << error;
    ASSERT_EQ(presets.rename_loaded("Solo", false, error), PresetWrite::done) << error;
    EXPECT_FALSE(fs::exists(folder_ / "Rhythm.oastpreset"));
    EXPECT_EQ(players_presets(), (std::vector<std::string>{"My Lead", "Solo"}));
    EXPECT_EQ(presets.rename_loaded("My Lead", false, error), PresetWrite::exists);
    EXPECT_EQ(presets.rename_loaded("a|b", false, error), PresetWrite::refused);
    EXPECT_NE(error.find("cannot hold |"), std::string::npos) << error;

    // Loading the saved preset brings its sound back, and leaves the bypass as it was.
    set_distortion(0.5);
    std::uint32_t bypass = 0;
    for (const auto& p : session_->params()) {
        if (p.bypass) bypass = p.id;
    }
    ASSERT_TRUE(session_->set_values({{bypass, 1.0}}, error)) << error;
    presets.refresh();
    std::size_t my_lead = presets.list().size();
    for (std::size_t i = 0; i < presets.list().size(); ++i) {
        if (presets.list()[i].name == "My Lead") my_lead = i;
    }
    ASSERT_LT(my_lead, presets.list().size());
    ASSERT_TRUE(presets.load(my_lead, false, error)) << error;
    double value = 0.0, bypassed = 0.0;
    ASSERT_TRUE(session_->value_of(distortion, value));
    EXPECT_NEAR(value, 0.25, 1e-6);
    ASSERT_TRUE(session_->value_of(bypass, bypassed));
    EXPECT_EQ(bypassed, 1.0);

    // Delete: gone from the folder and from discovery; factory presets are not the player's.
    ASSERT_TRUE(presets.delete_loaded(error)) << error;
    EXPECT_EQ(players_presets(), std::vector<std::string>{"Solo"});
    ASSERT_TRUE(presets.load(0, false, error)) << error;
    EXPECT_TRUE(presets.list()[0].factory);
    EXPECT_FALSE(presets.delete_loaded(error));
}

// Next and previous go round the whole list: the factory presets, then the player's own.
TEST_F(PlayerPresets, StepsGoRoundFactoryThenPlayersPresets) {
    std::string error;
    ASSERT_EQ(skarnvel::host::save_player_preset(*session_, folder_, "Zz Mine", false, error), PresetWrite::done);
    Presets presets(*session_, folder_);
    const auto& list = presets.list();
    ASSERT_EQ(list.size(), 17U);
    EXPECT_TRUE(list.front().factory);
    EXPECT_EQ(list.back().name, "Zz Mine");
    ASSERT_TRUE(presets.step(-1, false, error)) << error;  // nothing loaded: back to the last
    EXPECT_EQ(presets.loaded()->name, "Zz Mine");
    ASSERT_TRUE(presets.step(1, false, error)) << error;  // round the end to the first
    EXPECT_EQ(presets.loaded()->name, list.front().name);
    ASSERT_TRUE(presets.step(1, false, error)) << error;
    EXPECT_EQ(presets.loaded()->name, list[1].name);
}

// A fresh process finds the saved preset through the plug-in's preset discovery alone:
// skarnvel-render knows presets only that way.
TEST_F(PlayerPresets, ASavedPresetIsOfferedToAFreshProcess) {
    std::string error;
    set_distortion(0.8);
    ASSERT_EQ(skarnvel::host::save_player_preset(*session_, folder_, "Gig Lead", false, error), PresetWrite::done)
        << error;
    const fs::path out = dir_ / "out.wav";
    const std::string command = std::string("'") + SKARNVEL_RENDER_TOOL + "' -q --plugin '" + SKARNVEL_BUILT_CLAP +
                                "' --preset 'gig lead' -o '" + out.string() + "' 2>&1";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string said;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    EXPECT_TRUE(fs::exists(out)) << said;

    // Gone once deleted: the renderer names the presets there are instead.
    ASSERT_TRUE(skarnvel::host::delete_player_preset(folder_ / "Gig Lead.oastpreset", error)) << error;
    pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    said.clear();
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) said += buffer;
    EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 2) << said;
    EXPECT_NE(said.find("unknown preset 'gig lead'"), std::string::npos) << said;
}

}  // namespace
