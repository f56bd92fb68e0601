// MIDI in, in process, against the built bundle: what program changes, learning and each kind
// of mapping do to the plug-in's parameters once the audio callback has run, and the MIDI
// settings' lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/clap_session.h"
#include "midi_in.h"
#include "play_through.h"
#include "plugin/identity.h"
#include "settings.h"

namespace {

using skarnvel::host::ClapSession;
using skarnvel::standalone::MidiMapKind;
using skarnvel::standalone::MidiMapping;
using skarnvel::standalone::MidiRouter;
using skarnvel::standalone::PlayThrough;

class Midi : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        session_ =
            ClapSession::open(SKARNVEL_BUILT_CLAP, std::string(skarnvel::plugin::identity.plugin_id), error, "test");
        ASSERT_TRUE(session_) << error;
        ASSERT_TRUE(session_->set_channels(2, error)) << error;
        ASSERT_TRUE(session_->start(48000, 256, error)) << error;
        play_ = std::make_unique<PlayThrough>(*session_, 2, 2, 256);
        router_ = std::make_unique<MidiRouter>(*session_);
    }
    void TearDown() override {
        router_.reset();
        play_.reset();
        if (session_) session_->stop();
    }
    std::uint32_t id(const std::string& name) const {
        for (const auto& p : session_->params()) {
            if (p.name == name) return p.id;
        }
        ADD_FAILURE() << "no parameter '" << name << "'";
        return 0;
    }
    double value(std::uint32_t param) const {
        double v = -1.0;
        EXPECT_TRUE(session_->value_of(param, v));
        return v;
    }
    // One message from the controller, then a block of audio that hands its events on.
    void send(std::vector<std::uint8_t> bytes) {
        router_->feed(bytes.data(), bytes.size(), ClapSession::steady_now_ns());
        block();
    }
    void cc(std::uint32_t controller, std::uint32_t v, std::uint32_t channel = 1) {
        send({static_cast<std::uint8_t>(0xb0 + channel - 1), static_cast<std::uint8_t>(controller),
              static_cast<std::uint8_t>(v)});
    }
    void block() {
        std::vector<float> in(512, 0.0f), out(512, 0.0f);
        play_->run(in.data(), out.data(), 256);
        (void)router_->poll();
    }

    std::unique_ptr<ClapSession> session_;
    std::unique_ptr<PlayThrough> play_;
    std::unique_ptr<MidiRouter> router_;
};

TEST_F(Midi, EachKindOfMappingMovesItsParameterAsTheControllerMoves) {
    const std::uint32_t distortion = id("Distortion"), mode = id("Mode"), bypass = id("Bypass");
    router_->set_mappings({{7, distortion, MidiMapKind::Value},
                           {8, mode, MidiMapKind::Steps},
                           {64, bypass, MidiMapKind::Toggle},
                           {65, bypass, MidiMapKind::Follow}});
    ASSERT_EQ(router_->mappings().size(), 4U);

    // A continuous parameter across its range.
    double lowest = 0, highest = 0;
    for (const auto& p : session_->params()) {
        if (p.id == distortion) lowest = p.min, highest = p.max;
    }
    for (const std::uint32_t v : {0u, 64u, 127u}) {
        cc(7, v);
        EXPECT_NEAR(value(distortion), lowest + (highest - lowest) * v / 127.0, 1e-6) << v;
    }
    // "Mode": three equal parts of 0-127.
    const std::vector<std::pair<std::uint32_t, double>> steps = {{0, 0}, {42, 0}, {43, 1}, {85, 1}, {86, 2}, {127, 2}};
    for (const auto& [v, step] : steps) {
        cc(8, v);
        EXPECT_EQ(value(mode), step) << "controller value " << v;
    }
    // "Bypass" toggles on each press (64 or more after less), whatever the press's value...
    ASSERT_EQ(value(bypass), 0.0);
    const std::vector<std::pair<std::uint32_t, double>> presses = {{127, 1}, {0, 1},  {100, 0}, {120, 0},
                                                                   {10, 0},  {64, 1}, {63, 1}};
    for (const auto& [v, after] : presses) {
        cc(64, v);
        EXPECT_EQ(value(bypass), after) << "controller value " << v;
    }
    // ...or follows the other controller: on from 64.
    for (const auto& [v, after] : std::vector<std::pair<std::uint32_t, double>>{{0, 0}, {63, 0}, {64, 1}, {30, 0}}) {
        cc(65, v);
        EXPECT_EQ(value(bypass), after) << "controller value " << v;
    }
    // A toggle flips from where the switch is now, also when something else moved it.
    std::string error;
    session_->stop();
    ASSERT_TRUE(session_->set_values({{bypass, 1.0}}, error)) << error;
    ASSERT_TRUE(session_->start(48000, 256, error)) << error;
    (void)router_->poll();
    cc(64, 0);
    cc(64, 127);
    EXPECT_EQ(value(bypass), 0.0);
    // A controller nothing was taught moves nothing.
    const double before = value(distortion);
    cc(9, 3);
    EXPECT_EQ(value(distortion), before);
}

TEST_F(Midi, LearnTakesTheNextControlChangeOnTheChannel) {
    const std::uint32_t distortion = id("Distortion"), level = id("Level");
    router_->set_mappings({{7, distortion, MidiMapKind::Value}, {20, level, MidiMapKind::Value}});
    router_->set_channel(3);
    ASSERT_TRUE(router_->learn(distortion, MidiMapKind::Value));
    EXPECT_EQ(router_->learning(), distortion);
    // Kinds that do not fit a parameter are refused, and so are parameters there are not.
    EXPECT_FALSE(router_->learn(distortion, MidiMapKind::Toggle));
    EXPECT_FALSE(router_->learn(id("Mode"), MidiMapKind::Value));
    EXPECT_FALSE(router_->learn(999999, MidiMapKind::Value));
    EXPECT_EQ(router_->learning(), distortion);

    const double before = value(distortion);
    cc(20, 100, 1);  // another channel: not heard
    EXPECT_EQ(router_->learning(), distortion);
    router_->feed(std::vector<std::uint8_t>{0xb2, 20, 100}.data(), 3, ClapSession::steady_now_ns());
    const MidiRouter::News news = router_->poll();
    ASSERT_TRUE(news.learned);
    EXPECT_EQ(*news.learned, (MidiMapping{20, distortion, MidiMapKind::Value}));
    EXPECT_FALSE(router_->learning());
    block();
    EXPECT_EQ(value(distortion), before) << "the move that taught it moves nothing";
    // The controller's and the parameter's mappings before are gone: 20 moves Distortion now,
    // 7 nothing, and Level has no controller.
    EXPECT_EQ(router_->mappings(), (std::vector<MidiMapping>{{20, distortion, MidiMapKind::Value}}));
    cc(20, 127, 3);
    EXPECT_NE(value(distortion), before);

    router_->clear(distortion);
    EXPECT_TRUE(router_->mappings().empty());
    router_->set_mappings({{1, distortion, MidiMapKind::Value}, {2, level, MidiMapKind::Value}});
    router_->clear();
    EXPECT_TRUE(router_->mappings().empty());
}

TEST_F(Midi, ProgramChangesReachTheMainThreadNewestFirstOnTheChosenChannel) {
    const auto program = [&](std::uint8_t status, std::uint8_t p) {
        router_->feed(std::vector<std::uint8_t>{status, p}.data(), 2, ClapSession::steady_now_ns());
    };
    program(0xc0, 5);
    EXPECT_EQ(router_->poll().program, 5U);
    EXPECT_FALSE(router_->poll().program);
    // A burst loads only its last.
    for (std::uint8_t p = 0; p < 40; ++p) program(0xc0, p);
    EXPECT_EQ(router_->poll().program, 39U);
    router_->set_channel(16);
    program(0xc0, 1);
    program(0xcf, 2);
    EXPECT_EQ(router_->poll().program, 2U);
    // Messages that are cut short, or not channel messages, change nothing.
    const std::vector<std::vector<std::uint8_t>> junk = {{}, {0xcf}, {0x05, 0x06}, {0xf0, 0x7e, 0xf7}, {0xbf, 1}};
    for (const auto& bytes : junk) router_->feed(bytes.data(), bytes.size(), 0);
    router_->feed(nullptr, 3, 0);
    const MidiRouter::News news = router_->poll();
    EXPECT_FALSE(news.program);
    EXPECT_FALSE(news.learned);
}

// A burst of controller moves (a pedal rocked back and forth, faster than anyone can) while a
// tone plays: the sound glides between the values, it never jumps. The largest step from one
// sample to the next stays within what the pedal makes of the tone at its loudest anyway.
TEST_F(Midi, AControllerBurstGlidesAndNeverClicks) {
    const std::uint32_t level = id("Level");
    router_->set_mappings({{7, level, MidiMapKind::Value}});
    const auto largest_step = [&](const std::function<void(int)>& before_block) {
        std::vector<float> in(512), out(512);
        float last = 0.0f, step = 0.0f;
        std::size_t t = 0;
        for (int block = 0; block < 200; ++block) {
            before_block(block);
            for (std::size_t i = 0; i < 256; ++i, ++t) {
                in[i] = in[256 + i] = 0.3f * std::sin(2.0f * 3.14159265f * 110.0f * static_cast<float>(t) / 48000.0f);
            }
            play_->run(in.data(), out.data(), 256);
            for (std::size_t i = 0; i < 256; ++i) {
                if (block >= 20) step = std::max(step, std::abs(out[i] - last));  // after the start's glides
                last = out[i];
            }
        }
        return step;
    };
    const auto feed = [&](std::uint32_t v) {
        const std::uint8_t move[3] = {0xb0, 7, static_cast<std::uint8_t>(v)};
        router_->feed(move, 3, ClapSession::steady_now_ns());
    };
    feed(127);
    const float loudest = largest_step([](int) {});
    const float rocked = largest_step([&](int block) {
        for (int k = 0; k < 40; ++k) feed((block + k) % 2 == 0 ? 0 : 127);
    });
    EXPECT_GT(loudest, 0.0f);
    EXPECT_LE(rocked, loudest * 1.05f) << "a burst of moves made the sound jump";
}

// Two MIDI inputs on threads of their own (as with every ALSA port open) while the main thread
// plays blocks, polls, learns and changes the mappings: each parameter still ends where its
// controller left it (the ThreadSanitizer build checks the sharing).
TEST_F(Midi, InputsOnTheirOwnThreadsWhileTheMainThreadPlaysAndLearns) {
    const std::uint32_t distortion = id("Distortion"), level = id("Level"), mode = id("Mode");
    router_->set_mappings({{7, distortion, MidiMapKind::Value}, {8, level, MidiMapKind::Value}});
    std::atomic<int> running{2};
    const auto input = [&](std::uint8_t controller) {
        for (int i = 0; i < 3000; ++i) {
            const std::uint8_t move[3] = {0xb0, controller, static_cast<std::uint8_t>(i % 128)};
            router_->feed(move, 3, ClapSession::steady_now_ns());
            if (i % 500 == 0) {
                const std::uint8_t program[2] = {0xc0, static_cast<std::uint8_t>(i / 500)};
                router_->feed(program, 2, ClapSession::steady_now_ns());
            }
        }
        const std::uint8_t last[3] = {0xb0, controller, 100};
        router_->feed(last, 3, ClapSession::steady_now_ns());
        running.fetch_sub(1);
    };
    std::thread first(input, std::uint8_t{7}), second(input, std::uint8_t{8});
    std::vector<float> in(512, 0.0f), out(512, 0.0f);
    for (int block = 0; running.load() > 0 || block < 400; ++block) {
        play_->run(in.data(), out.data(), 256);
        (void)router_->poll();
        if (block == 50) (void)router_->learn(mode, MidiMapKind::Steps);
        if (block == 100) router_->set_channel(0);
        if (block == 150) (void)router_->mappings();
    }
    first.join();
    second.join();
    // What a full queue held back goes with the next poll.
    for (int i = 0; i < 4; ++i) block();
    // Mode's learning took one of the two controllers, whichever moved next.
    const auto mappings = router_->mappings();
    ASSERT_EQ(mappings.size(), 2U);
    for (const auto& m : mappings) {
        if (m.param_id == mode) continue;
        double lowest = 0, highest = 0;
        for (const auto& p : session_->params()) {
            if (p.id == m.param_id) lowest = p.min, highest = p.max;
        }
        EXPECT_NEAR(value(m.param_id), lowest + (highest - lowest) * 100.0 / 127.0, 1e-9) << m.param_id;
    }
    EXPECT_EQ(value(mode), 2.0);  // 100 is Mode's third step
}

// Where a controller move lands in the block after the one it arrived in: as far in as it came.
TEST(MidiPlacement, AMoveLandsAsFarIntoTheBlockAsItCameIntoTheBlockBefore) {
    constexpr std::int64_t before = 1'000'000'000, now = before + 5'333'333;  // 256 frames at 48 kHz
    struct Case {
        std::int64_t stamp, before, now;
        std::uint32_t frames, at;
    };
    const Case cases[] = {
        {before + 2'666'666, before, now, 256, 127},  // halfway
        {before - 10, before, now, 256, 0},           // came while the block before that played
        {before, before, now, 256, 0},
        {now + 1'000, before, now, 256, 255},                      // just now: the block's last frame
        {before + 1'000, 0, now, 256, 0},                          // the first block: nothing to go by
        {before + 1'000, before, before, 256, 0},                  // no time passed
        {before + 1'000, before, before + 2'000'000'000, 256, 0},  // after a long pause
        {before + 2'666'666, before, now, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClapSession::place_in_block(c.stamp, c.before, c.now, c.frames), c.at) << c.stamp - c.before;
    }
}

TEST(MidiSettings, MappingsAndTheChoiceRoundTripAndABadLineCostsOnlyItself) {
    using skarnvel::standalone::Settings;
    Settings s;
    s.midi_port = "Pedal Port 1";
    s.midi_channel = 10;
    s.midi_mappings = {{7, 67, MidiMapKind::Value},
                       {64, 75, MidiMapKind::Toggle},
                       {8, 66, MidiMapKind::Steps},
                       {65, 75, MidiMapKind::Follow}};
    std::vector<std::string> problems;
    EXPECT_EQ(skarnvel::standalone::parse_settings(skarnvel::standalone::format_settings(s), problems), s);
    EXPECT_TRUE(problems.empty());

    const std::string text =
        "midi=none\nmidi_channel=17\nmidi_map=7 67 value\nmidi_map=128 67 value\nmidi_map=9 67 sideways\n"
        "midi_map=10 67\nmidi_map=7 68 value\nmidi_channel=any\n";
    const Settings read = skarnvel::standalone::parse_settings(text, problems);
    EXPECT_EQ(read.midi_port, "none");
    EXPECT_EQ(read.midi_channel, 0U);
    // The later line for controller 7 wins.
    EXPECT_EQ(read.midi_mappings, (std::vector<MidiMapping>{{7, 68, MidiMapKind::Value}}));
    ASSERT_EQ(problems.size(), 4U);
    EXPECT_NE(problems[0].find("line 2"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("line 4"), std::string::npos) << problems[1];
}

}  // namespace
