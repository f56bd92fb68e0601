// The standalone program's audio callback under the guard: a device's blocks through the loaded
// bundle (values queued from the main thread between them, muting, blocks larger than the
// plug-in's largest) make no system call, take no lock and touch no allocator. The counting
// allocator alone (tests/standalone) cannot see a lock or a system call. Then the same through
// the device library's own callback thread, on a private JACK server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_guard.h"
#include "audio_io.h"
#include "host/clap_session.h"
#include "jack_server.h"
#include "midi_in.h"
#include "play_through.h"
#include "plugin/identity.h"
#include "pulse_server.h"

namespace {

using skarnvel::host::ClapSession;
using skarnvel::standalone::AudioIo;
using skarnvel::standalone::PlayThrough;
using namespace skarnvel::test::realtime;

constexpr std::uint32_t distortion = 67;

TEST(GuardedStandalone, TheAudioCallbackMakesNoSystemCallLockOrAllocation) {
    ASSERT_TRUE(AudioThread::get().guarded()) << AudioThread::get().error();
    for (const std::uint32_t channels : {1u, 2u}) {
        std::string error;
        auto session =
            ClapSession::open(SKARNVEL_BUILT_CLAP, std::string(skarnvel::plugin::identity.plugin_id), error, "test");
        ASSERT_TRUE(session) << error;
        ASSERT_TRUE(session->set_channels(channels, error)) << error;
        constexpr std::uint32_t max_block = 256;
        ASSERT_TRUE(session->start(48000, max_block, error)) << error;
        PlayThrough play(*session, channels, 2, max_block);

        // 700 frames are three parts of the plug-in's largest block.
        constexpr std::uint32_t frames = 700;
        std::vector<float> input(static_cast<std::size_t>(frames) * channels);
        for (std::size_t i = 0; i < input.size(); ++i) input[i] = 0.4f * std::sin(0.05f * static_cast<float>(i));
        std::vector<float> output(static_cast<std::size_t>(frames) * 2);
        (void)take_violations();

        for (int block = 0; block < 30; ++block) {
            if (block % 5 == 0) {
                ASSERT_TRUE(session->queue_value(distortion, 0.02 * block));
            }
            play.set_muted(block == 20);
            AudioThread::get().run([&] {
                const Armed armed;
                play.run(input.data(), output.data(), frames);
            });
        }
        const auto seen = take_violations();
        EXPECT_TRUE(seen.empty()) << channels << " channel(s):\n" << describe(seen);

        double now = 0.0;
        ASSERT_TRUE(session->value_of(distortion, now));
        EXPECT_DOUBLE_EQ(now, 0.02 * 25);
        EXPECT_EQ(play.blocks(), 30U);
        EXPECT_FALSE(play.plugin_failed());
        double energy = 0.0;
        for (float v : output) energy += static_cast<double>(v) * static_cast<double>(v);
        EXPECT_GT(energy, 0.0);
        session->stop();
    }
}

// A burst of controller moves from a MIDI input's thread while the guarded audio thread plays:
// the moves reach the plug-in through the session's queue for another thread, and the audio
// side of that stays clean; every parameter ends on its newest value, however the burst and the
// blocks interleave.
TEST(GuardedStandalone, MidiControllerBurstsReachTheAudioThreadWithoutSystemCallLockOrAllocation) {
    ASSERT_TRUE(AudioThread::get().guarded()) << AudioThread::get().error();
    std::string error;
    auto session =
        ClapSession::open(SKARNVEL_BUILT_CLAP, std::string(skarnvel::plugin::identity.plugin_id), error, "test");
    ASSERT_TRUE(session) << error;
    ASSERT_TRUE(session->set_channels(2, error)) << error;
    ASSERT_TRUE(session->start(48000, 256, error)) << error;
    PlayThrough play(*session, 2, 2, 256);
    skarnvel::standalone::MidiRouter router(*session);
    std::uint32_t bypass = 0;
    for (const auto& p : session->params()) {
        if (p.name == "Bypass") bypass = p.id;
    }
    using skarnvel::standalone::MidiMapKind;
    router.set_mappings({{7, distortion, MidiMapKind::Value}, {64, bypass, MidiMapKind::Toggle}});

    std::vector<float> input(512), output(512);
    for (std::size_t i = 0; i < 256; ++i) input[i] = input[256 + i] = 0.4f * std::sin(0.05f * static_cast<float>(i));
    (void)take_violations();
    std::atomic<bool> playing{true};
    AudioThread::get().start([&] {
        const Armed armed;
        for (int block = 0; block < 400 && playing.load(std::memory_order_relaxed); ++block) {
            play.run(input.data(), output.data(), 256);
        }
    });
    // Far more moves than the queue holds between two blocks; the last one lands on 100.
    for (int i = 0; i < 5000; ++i) {
        const std::uint8_t move[3] = {0xb0, 7, static_cast<std::uint8_t>(i % 2 == 0 ? i % 128 : 100)};
        router.feed(move, 3, ClapSession::steady_now_ns());
        const std::uint8_t press[3] = {0xb0, 64, static_cast<std::uint8_t>(i % 2 == 0 ? 127 : 0)};
        if (i < 11) router.feed(press, 3, ClapSession::steady_now_ns());  // six presses: back to off
    }
    const std::uint8_t last[3] = {0xb0, 7, 100};
    router.feed(last, 3, ClapSession::steady_now_ns());
    AudioThread::get().wait();
    // The main thread's poll hands on what a full queue held back; the blocks after the burst
    // the rest.
    (void)router.poll();
    AudioThread::get().run([&] {
        const Armed armed;
        for (int block = 0; block < 8; ++block) play.run(input.data(), output.data(), 256);
    });
    const auto seen = take_violations();
    EXPECT_TRUE(seen.empty()) << describe(seen);
    double now = 0.0;
    ASSERT_TRUE(session->value_of(distortion, now));
    double lowest = 0.0, highest = 1.0;
    for (const auto& p : session->params()) {
        if (p.id == distortion) lowest = p.min, highest = p.max;
    }
    EXPECT_NEAR(now, lowest + (highest - lowest) * 100.0 / 127.0, 1e-9);
    ASSERT_TRUE(session->value_of(bypass, now));
    EXPECT_EQ(now, 0.0);
    EXPECT_FALSE(play.plugin_failed());
    session->stop();
}

// The device library's thread guards itself on its first callback and is armed from entering
// each callback to leaving it, the library's own code outside. A callback may be asked to break
// every rule once, which shows that the thread it runs on really is guarded.
std::atomic<int> guarded_callbacks{0};
std::atomic<bool> guard_failed{false};
std::atomic<bool> misbehave{false};
std::mutex some_lock;
thread_local std::optional<Armed> armed_here;

void watch(bool entering) noexcept {
    if (!entering) {
        armed_here.reset();
        return;
    }
    std::string error;
    if (!guard_calling_thread(error)) {
        guard_failed.store(true);
        return;
    }
    armed_here.emplace();
    if (misbehave.exchange(false)) {
        (void)::getppid();
        { const std::lock_guard<std::mutex> lock(some_lock); }
        // Through volatile pointers, so the compiler cannot drop the pair.
        void* (*volatile allocate)(std::size_t) = std::malloc;
        void (*volatile release)(void*) = std::free;
        release(allocate(16));
    }
    guarded_callbacks.fetch_add(1);
}

bool wait_for_callbacks(int count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (guarded_callbacks.load() < count && !guard_failed.load()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return !guard_failed.load();
}

bool seen(const std::vector<Violation>& violations, ViolationKind kind, const std::string& what) {
    for (const auto& v : violations) {
        if (v.kind == kind && v.what == what) return true;
    }
    return false;
}

// Opens `system`'s default devices (JACK: the server's own ports) through the program's
// AudioIo, plays through the loaded bundle with the watch on, and checks the callbacks.
void guard_callbacks_of(const std::string& system) {
    SCOPED_TRACE(system);
    guarded_callbacks.store(0);
    guard_failed.store(false);
    std::string error;
    auto session =
        ClapSession::open(SKARNVEL_BUILT_CLAP, std::string(skarnvel::plugin::identity.plugin_id), error, "test");
    ASSERT_TRUE(session) << error;
    ASSERT_TRUE(session->set_channels(2, error)) << error;
    constexpr std::uint32_t max_block = 1024;
    ASSERT_TRUE(session->start(48000, max_block, error)) << error;
    auto io = AudioIo::create(system, error);
    ASSERT_TRUE(io) << error;
    const auto devices = io->devices();
    ASSERT_FALSE(devices.empty());
    skarnvel::standalone::StreamRequest request;
    request.input_device = request.output_device = devices.front().id;
    for (const auto& d : devices) {
        if (d.default_input && d.inputs >= 2) request.input_device = d.id;
        if (d.default_output && d.outputs >= 2) request.output_device = d.id;
    }
    request.input_channels = 2;
    request.rate = 48000;
    request.buffer = skarnvel::test::period;
    PlayThrough play(*session, 2, 2, max_block);
    std::uint32_t buffer = 0;
    ASSERT_TRUE(io->open(request, play, buffer, error)) << error;
    ASSERT_LE(buffer, max_block);
    skarnvel::standalone::watch_callbacks(&watch);
    (void)take_violations();
    ASSERT_TRUE(io->start(error)) << error;

    // Values from the main thread while it plays, as the window's knobs send them.
    for (int i = 0; i < 10 && wait_for_callbacks(5 * i); ++i) ASSERT_TRUE(session->queue_value(distortion, 0.05 * i));
    EXPECT_TRUE(wait_for_callbacks(60)) << (guard_failed.load() ? "the guard could not be put on the library's thread"
                                                                : "the device called back too few times");
    const auto clean = take_violations();
    EXPECT_TRUE(clean.empty()) << describe(clean);

    misbehave.store(true);
    const int now = guarded_callbacks.load();
    EXPECT_TRUE(wait_for_callbacks(now + 3));
    const auto caught = take_violations();
    EXPECT_TRUE(seen(caught, ViolationKind::SystemCall, "getppid")) << describe(caught);
    EXPECT_TRUE(seen(caught, ViolationKind::Lock, "pthread_mutex_lock")) << describe(caught);
    EXPECT_TRUE(seen(caught, ViolationKind::Allocation, "malloc")) << describe(caught);

    io->close();
    skarnvel::standalone::watch_callbacks(nullptr);
    EXPECT_GT(play.blocks(), 60U);
    EXPECT_FALSE(play.plugin_failed());
    session->stop();
}

class GuardedStandaloneDevices : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The client library's lines while the server starts are noise here.
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
    }
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("skarnvel-guarded-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(GuardedStandaloneDevices, TheJackCallbackMakesNoSystemCallLockOrAllocation) {
    ASSERT_TRUE(AudioThread::get().guarded()) << AudioThread::get().error();
    skarnvel::test::JackServer server(dir_, 48000);
    ASSERT_TRUE(server.ready()) << server.log();
    guard_callbacks_of("jack");
}

// ALSA's default device and PulseAudio's null sink, both through a private PulseAudio server
// (ALSA through the server's plug-in): the library's ALSA and PulseAudio threads, each its own.
TEST_F(GuardedStandaloneDevices, TheAlsaAndPulseCallbacksMakeNoSystemCallLockOrAllocation) {
    ASSERT_TRUE(AudioThread::get().guarded()) << AudioThread::get().error();
    skarnvel::test::PulseServer server(dir_);
    ASSERT_TRUE(server.ready()) << server.log();
    guard_callbacks_of("pulse");
    guard_callbacks_of("alsa");
}

}  // namespace
