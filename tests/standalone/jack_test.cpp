// The standalone program, headless, against a real JACK server (the dummy driver, on a
// private server name): what it plays is compared with skarnvel-render on the same file, and
// the ways a start or a run can go wrong each give one line and a clean end.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "jack_server.h"
#include "process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using skarnvel::test::Child;
using skarnvel::test::slurp;

namespace {

using skarnvel::test::JackServer;
using skarnvel::test::period;

// A JACK client that plays a file into the standalone's input and records both of its outputs,
// from the same cycle on, into buffers allocated before it starts.
class Probe {
  public:
    // ok_ turns true only at the last step, so a missing server, a port that was not registered or
    // a failed activation all show as ok() being false. Nothing else may be called in that case,
    // since the port pointers may be null.
    Probe(std::vector<float> signal, std::size_t record_frames) : signal_(std::move(signal)) {
        recorded_[0].assign(record_frames, 0.0f);
        recorded_[1].assign(record_frames, 0.0f);
        jack_status_t status{};
        client_ = jack_client_open("skarnvel-probe", JackNoStartServer, &status);
        if (client_ == nullptr) return;
        out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        in_[0] = jack_port_register(client_, "in_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        in_[1] = jack_port_register(client_, "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        // JACK takes a process callback only while the client is inactive, so this comes before
        // jack_activate. From activation on, process() runs on JACK's own thread and finds ports
        // and buffers already in place.
        jack_set_process_callback(client_, &Probe::process, this);
        ok_ = out_ != nullptr && in_[0] != nullptr && in_[1] != nullptr && jack_activate(client_) == 0;
    }
    // Closing the client ends the callbacks, and it happens before the members are destroyed, so
    // process() cannot run on freed buffers.
    ~Probe() {
        if (client_ != nullptr) jack_client_close(client_);
    }
    [[nodiscard]] bool ok() const { return ok_; }
    // True once the standalone's ports are connected to all three of ours.
    [[nodiscard]] bool connected() const {
        return jack_port_connected(out_) > 0 && jack_port_connected(in_[0]) > 0 && jack_port_connected(in_[1]) > 0;
    }
    void play() { go_.store(true); }
    // process() stores the count after the samples it covers, and it stops writing once the
    // buffers are full. A caller that has seen true here can read recorded() without a lock.
    [[nodiscard]] bool done() const { return recorded_frames_.load() >= recorded_[0].size(); }
    [[nodiscard]] const std::vector<float>& recorded(int channel) const { return recorded_[channel]; }

  private:
    static int process(jack_nframes_t frames, void* self_pointer) {
        auto* self = static_cast<Probe*>(self_pointer);
        auto* out = static_cast<float*>(jack_port_get_buffer(self->out_, frames));
        const float* in[2] = {static_cast<const float*>(jack_port_get_buffer(self->in_[0], frames)),
                              static_cast<const float*>(jack_port_get_buffer(self->in_[1], frames))};
        // Read once per cycle, so playing and recording both begin at frame 0 of the same cycle.
        // That is why the delay through the standalone can be searched for in whole periods.
        const bool playing = self->go_.load();
        std::size_t at = self->recorded_frames_.load();
        for (jack_nframes_t i = 0; i < frames; ++i) {
            // Past the end of the signal the output is silence while recording goes on, which
            // leaves room for the delayed tail to arrive.
            out[i] = playing && self->played_ < self->signal_.size() ? self->signal_[self->played_++] : 0.0f;
            if (playing && at < self->recorded_[0].size()) {
                self->recorded_[0][at] = in[0][i];
                self->recorded_[1][at] = in[1][i];
                ++at;
            }
        }
        // Stored once per cycle, after the samples, so done() cannot turn true before the last
        // frame is in the buffers.
        self->recorded_frames_.store(at);
        return 0;
    }

    jack_client_t* client_ = nullptr;
    jack_port_t* out_ = nullptr;
    jack_port_t* in_[2] = {nullptr, nullptr};
    std::vector<float> signal_;
    // Touched only by the callback, so it needs no atomic, unlike the two members the main thread
    // shares with it.
    std::size_t played_ = 0;
    std::vector<float> recorded_[2];
    std::atomic<std::size_t> recorded_frames_{0};
    std::atomic<bool> go_{false};
    bool ok_ = false;
};

// Gives each test an empty configuration directory of its own and starts the program headless on
// JACK with the built plug-in. The programs inherit XDG_CONFIG_HOME from this process, so they
// read and save their files there and not in the user's own configuration.
class StandaloneJack : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The client library's own lines while the server starts are noise here.
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
    }
    void SetUp() override {
        // The process id and the test's name keep test runs side by side out of each other's
        // files.
        dir_ = fs::temp_directory_path() / ("skarnvel-standalone-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        // Only config is made here. A test that plants a saved file has to create the skarnvel
        // directory below it first.
        fs::create_directories(dir_ / "config");
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }
    fs::path settings_file() const { return dir_ / "config" / "skarnvel" / "standalone.conf"; }
    fs::path state_file() const { return dir_ / "config" / "skarnvel" / "standalone.state"; }

    // The fixed arguments go in front of the test's own. The tag names the two output files, so a
    // test with two programs gives each its own tag and can read them apart.
    bool start(Child& child, std::vector<std::string> args, const std::string& tag = "standalone") const {
        args.insert(args.begin(), {SKARNVEL_STANDALONE, "--no-gui", "--api", "jack", "--plugin", SKARNVEL_BUILT_CLAP});
        return child.start(args, path(tag + ".out"), path(tag + ".err"));
    }
    // Runs it to its end (bounded); the exit code, -1 when it did not end or ended by a signal.
    int run(std::vector<std::string> args, std::string& err) const {
        Child child;
        if (!start(child, std::move(args))) return -1;
        if (!child.wait(15s)) return -1;
        err = child.err();
        return WIFEXITED(child.status()) ? WEXITSTATUS(child.status()) : -1;
    }

    fs::path dir_;
};

// A plucked low string: a decaying mix of partials, loud enough to drive the pedal.
std::vector<float> pluck(std::uint32_t rate, std::size_t frames) {
    std::vector<float> s(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        s[i] = static_cast<float>(0.6 * std::exp(-4.0 * t) *
                                  (std::sin(2 * M_PI * 82.4 * t) + 0.5 * std::sin(2 * M_PI * 164.8 * t + 0.3) +
                                   0.25 * std::sin(2 * M_PI * 247.2 * t + 1.1)));
    }
    return s;
}

bool write_wav(const fs::path& p, const std::vector<float>& samples, int rate) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    // Float samples keep the file identical to the vector. Rounding to integers would give the
    // renderer another input than the probe played.
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
    return true;
}

// An unreadable file, or one that is not mono, gives an empty vector, which the caller's size
// check turns into a failure.
std::vector<float> read_wav(const fs::path& p) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (f == nullptr || info.channels != 1) return {};
    std::vector<float> s(static_cast<std::size_t>(info.frames));
    sf_readf_float(f, s.data(), info.frames);
    sf_close(f);
    return s;
}

TEST_F(StandaloneJack, PlaysWhatTheRendererRendersSampleForSample) {
    // Declared before the probe and the program, so it is destroyed after them. It must also be
    // ready before the probe is made, because the probe does not start a server itself.
    JackServer server(dir_, 48000);
    ASSERT_TRUE(server.ready()) << server.log();
    const std::vector<float> signal = pluck(48000, 24000);
    // Eight spare periods make 24000 + 2048 = 26048 frames. The lag search below reads at most up
    // to frame 4 * 256 + 23999 = 25023, so it stays inside the recording.
    Probe probe(signal, signal.size() + 8 * period);
    ASSERT_TRUE(probe.ok());

    Child standalone;
    // The device name is the probe's JACK client name, which makes the program connect to the
    // probe's ports instead of the server's system ports.
    ASSERT_TRUE(start(standalone, {"--device", "skarnvel-probe", "--preset", "Bone Saw"}));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (!probe.connected() && standalone.running() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    // The loop also ends when the program dies or time runs out, so the connection is checked
    // again here.
    ASSERT_TRUE(probe.connected()) << standalone.err();
    // The pedal has run on silence for a while (its 30 ms glides to the preset are over), as
    // the renderer's instance starts with them over.
    std::this_thread::sleep_for(300ms);
    probe.play();
    while (!probe.done() && std::chrono::steady_clock::now() < until + 10s) std::this_thread::sleep_for(10ms);
    // The program is stopped only after the recording is full, otherwise the end of it would be
    // silence and could not match.
    ASSERT_TRUE(probe.done());
    standalone.signal(SIGINT);
    ASSERT_TRUE(standalone.wait(10s));
    EXPECT_TRUE(standalone.exited_with(0)) << standalone.err();
    EXPECT_NE(standalone.out().find("input channel 1 to both outputs"), std::string::npos) << standalone.out();

    ASSERT_TRUE(write_wav(path("in.wav"), signal, 48000));
    // The block size equals the server's period, so the renderer hands the plug-in blocks of the
    // same length as JACK does. The single quotes keep the preset's name and the paths each one
    // word for the shell.
    const std::string command = std::string("'") + SKARNVEL_RENDER_TOOL + "' -q --float --block 256 --plugin '" +
                                SKARNVEL_BUILT_CLAP + "' --preset 'Bone Saw' '" + path("in.wav").string() + "' -o '" +
                                path("rendered.wav").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::vector<float> rendered = read_wav(path("rendered.wav"));
    // The loops below index the recording by the render's length, so that length has to be settled
    // first.
    ASSERT_EQ(rendered.size(), signal.size());

    // JACK runs the probe and the standalone in a cycle (the probe feeds it and records it), so
    // the recording may lag by whole periods; past that it must be the render, to the bit, on
    // both outputs.
    int lag = -1;
    // The smallest lag at which every frame agrees wins. With k = 2, rendered frame 0 is compared
    // with recorded frame 512, and the first difference rules that lag out.
    for (int k = 0; k <= 4 && lag < 0; ++k) {
        bool same = true;
        for (std::size_t i = 0; i < rendered.size() && same; ++i) {
            same = probe.recorded(0)[k * period + i] == rendered[i];
        }
        if (same) lag = k;
    }
    ASSERT_GE(lag, 0) << "the recording matches the render at no lag of 0 to 4 periods";
    // Uses the lag found on the first output, so a second output that came a period later would
    // fail too.
    for (std::size_t i = 0; i < rendered.size(); ++i) {
        ASSERT_EQ(probe.recorded(1)[lag * period + i], rendered[i]) << "second output, frame " << i;
    }
    double energy = 0.0;
    for (float v : rendered) energy += static_cast<double>(v) * static_cast<double>(v);
    EXPECT_GT(energy, 1.0);  // a real signal was compared, not two silences
}

TEST_F(StandaloneJack, SavesOnCtrlCAndRestoresOnTheNextStart) {
    JackServer server(dir_, 48000);
    ASSERT_TRUE(server.ready()) << server.log();
    Child first;
    // Channel 2 is not what the program picks by itself, so seeing it again in the second run
    // shows that it came from the saved settings.
    ASSERT_TRUE(start(first, {"--preset", "Bone Saw", "--channel", "2"}, "first"));
    // Once it plays, Ctrl+C.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (first.out().find("playing") == std::string::npos && first.running() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    first.signal(SIGINT);
    ASSERT_TRUE(first.wait(10s));
    ASSERT_TRUE(first.exited_with(0)) << first.err();
    const std::string settings = slurp(settings_file());
    EXPECT_NE(settings.find("api=jack"), std::string::npos) << settings;
    EXPECT_NE(settings.find("input=system"), std::string::npos) << settings;
    EXPECT_NE(settings.find("channel=2"), std::string::npos) << settings;
    const std::string state = slurp(state_file());
    // Without this, the comparison at the end could pass on two empty files.
    ASSERT_FALSE(state.empty());

    // Started again with nothing on the command line: the same channel and the same pedal.
    Child second;
    ASSERT_TRUE(start(second, {}, "second"));
    while (second.out().find("playing") == std::string::npos && second.running() &&
           std::chrono::steady_clock::now() < until + 10s) {
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(second.out().find("input channel 2"), std::string::npos) << second.out() << second.err();
    // The first run was ended with SIGINT, this one with SIGTERM: both have to end with 0.
    second.signal(SIGTERM);
    ASSERT_TRUE(second.wait(10s));
    EXPECT_TRUE(second.exited_with(0)) << second.err();
    // The second run loaded this state and changed nothing, so the file must still be the same,
    // byte for byte.
    EXPECT_EQ(slurp(state_file()), state);
}

TEST_F(StandaloneJack, DamagedSavedFilesFallBackToDefaultsWithAMessage) {
    JackServer server(dir_, 48000);
    ASSERT_TRUE(server.ready()) << server.log();
    // An ofstream does not create directories. Without this the damaged files would not be written
    // and the program would simply start fresh.
    fs::create_directories(settings_file().parent_path());
    { std::ofstream(settings_file(), std::ios::binary) << "rate=12345\n\x01\x02garbage"; }
    { std::ofstream(state_file(), std::ios::binary) << "not a state"; }
    Child child;
    ASSERT_TRUE(start(child, {}));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (child.out().find("playing") == std::string::npos && child.running() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    child.signal(SIGINT);
    ASSERT_TRUE(child.wait(10s));
    EXPECT_TRUE(child.exited_with(0)) << child.err();
    const std::string err = child.err();
    EXPECT_NE(err.find("settings file"), std::string::npos) << err;
    // The message gives the line and the refused value. The second line is reported on its own
    // because it starts with control bytes.
    EXPECT_NE(err.find("line 1: rate '12345'"), std::string::npos) << err;
    EXPECT_NE(err.find("line 2: not text"), std::string::npos) << err;
    EXPECT_NE(err.find("pedal state"), std::string::npos) << err;
    EXPECT_NE(err.find("defaults"), std::string::npos) << err;
    // Both were written anew, whole.
    EXPECT_NE(slurp(settings_file()).find("rate=48000"), std::string::npos);
    // The planted text is 11 bytes long, so more than 16 means the file was replaced.
    EXPECT_GT(slurp(state_file()).size(), 16U);
}

// Plays until "playing" shows (bounded), then Ctrl+C; true when it started and ended with 0.
bool play_and_stop(Child& child) {
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (child.out().find("playing") == std::string::npos && child.running() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    // Taken before the signal, so output printed while shutting down cannot count as having
    // played. The signal is sent either way, so that a program that never played is ended too.
    const bool played = child.out().find("playing") != std::string::npos;
    child.signal(SIGINT);
    return child.wait(10s) && played && child.exited_with(0);
}

TEST_F(StandaloneJack, ADamagedSettingsLineCostsOnlyThatSetting) {
    JackServer server(dir_, 48000);
    ASSERT_TRUE(server.ready()) << server.log();
    fs::create_directories(settings_file().parent_path());
    { std::ofstream(settings_file(), std::ios::binary) << "channel=2\nmuted=yes\nbuffer=9\n"; }
    Child child;
    ASSERT_TRUE(start(child, {}));
    ASSERT_TRUE(play_and_stop(child)) << child.err();
    EXPECT_NE(child.out().find("input channel 2"), std::string::npos) << child.out();
    const std::string err = child.err();
    EXPECT_NE(err.find("line 3: buffer '9'"), std::string::npos) << err;
    // One newline means one message: the two good lines drew no complaint.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    const std::string settings = slurp(settings_file());
    EXPECT_NE(settings.find("channel=2\n"), std::string::npos) << settings;
    EXPECT_NE(settings.find("muted=yes\n"), std::string::npos) << settings;
    // The refused 9 is replaced by the size in use, which is the server's period.
    EXPECT_NE(settings.find("buffer=256\n"), std::string::npos) << settings;
}

// A FIFO where a saved file or the --state file should be: one line each, never a hang.
TEST_F(StandaloneJack, SavedAndStateFilesThatAreNotRegularFilesNeverBlock) {
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here. A program
    // that opened these files plainly would hang and miss the time limit in play_and_stop.
    JackServer server(dir_, 48000);
    ASSERT_TRUE(server.ready()) << server.log();
    fs::create_directories(settings_file().parent_path());
    ASSERT_EQ(::mkfifo(settings_file().c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(state_file().c_str(), 0600), 0);
    Child child;
    ASSERT_TRUE(start(child, {}));
    EXPECT_TRUE(play_and_stop(child)) << "out: " << child.out() << "err: " << child.err();
    const std::string err = child.err();
    EXPECT_NE(err.find("settings file cannot be used"), std::string::npos) << err;
    EXPECT_NE(err.find("pedal state"), std::string::npos) << err;
    // One line for the settings and one for the pedal state.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;

    ASSERT_EQ(::mkfifo(path("fifo.state").c_str(), 0600), 0);
    // Three kinds of file that are not regular: a FIFO that would block, a directory, and a device
    // that can be read without end.
    for (const fs::path& state : {path("fifo.state"), dir_, fs::path("/dev/zero")}) {
        std::string state_err;
        // run() gives -1 for a program that did not end in time, so an exit code of 1 also rules
        // out a hang.
        EXPECT_EQ(run({"--state", state.string()}, state_err), 1) << state;
        EXPECT_NE(state_err.find("is not a regular file"), std::string::npos) << state << ": " << state_err;
        EXPECT_EQ(std::count(state_err.begin(), state_err.end(), '\n'), 1) << state_err;
    }
}

// Starts that cannot work: one line on the standard error stream, a non-zero exit, no sound.
TEST_F(StandaloneJack, UnusableStartsGiveOneLineAndANonZeroExit) {
    // The server is up and usable, so each failure below comes from the argument and not from a
    // missing server.
    JackServer server(dir_, 48000);
    ASSERT_TRUE(server.ready()) << server.log();
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    // Several cases lean on how the server was started: periods of 256 frames make 128 impossible,
    // 48000 Hz makes 96000 impossible, and two capture ports leave no channel 3.
    const Case cases[] = {
        {{"--device", "no-such-device"}, "no audio device 'no-such-device'"},
        {{"--buffer", "128"}, "does not take 128"},
        {{"--rate", "96000"}, "does not run at 96000 Hz"},
        {{"--rate", "22050"}, "not '22050'"},
        {{"--channel", "3"}, "no input channel 3"},
        {{"--preset", "No Such Preset"}, "unknown preset"},
        {{"--state", "/nonexistent/state"}, "cannot read state file"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
    };
    for (const Case& c : cases) {
        std::string err;
        const int code = run(c.args, err);
        // Greater than zero excludes success as well as the -1 that run() gives for a hang or an
        // end by a signal.
        EXPECT_GT(code, 0) << c.args[0];
        EXPECT_NE(err.find(c.says), std::string::npos) << c.args[0] << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.args[0] << ": " << err;
    }
}

TEST_F(StandaloneJack, ADeviceOfferingNoRateTheEngineRunsIsNamedPlainly) {
    // The server runs at 32000 Hz and nothing else, so the program has no other rate to fall back
    // to, and the message must name the one it was offered.
    JackServer server(dir_, 32000);
    ASSERT_TRUE(server.ready()) << server.log();
    std::string err;
    EXPECT_EQ(run({}, err), 1);
    EXPECT_NE(err.find("none of the rates Skarnvel runs"), std::string::npos) << err;
    EXPECT_NE(err.find("32000 Hz"), std::string::npos) << err;
}

TEST_F(StandaloneJack, TheServerGoingAwayWhilePlayingEndsCleanlyAndSaves) {
    JackServer server(dir_, 48000);
    ASSERT_TRUE(server.ready()) << server.log();
    Child child;
    ASSERT_TRUE(start(child, {"--preset", "Bone Saw"}));
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (child.out().find("playing") == std::string::npos && child.running() &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(10ms);
    }
    // If the program had already ended by itself, the checks below would be about a failed start
    // and not about losing the server.
    ASSERT_TRUE(child.running()) << child.err();
    // Waits for jackd to be gone before it returns. The destructor's second call then finds no
    // child and does nothing.
    server.stop();
    ASSERT_TRUE(child.wait(10s)) << "still running after the server left";
    // Losing the device is reported as 1, where Ctrl+C gives 0, yet the settings and the state are
    // saved just the same.
    EXPECT_TRUE(child.exited_with(1)) << "status " << child.status() << ": " << child.err();
    EXPECT_NE(child.err().find("the audio device stopped"), std::string::npos) << child.err();
    EXPECT_NE(slurp(settings_file()).find("api=jack"), std::string::npos);
    EXPECT_GT(slurp(state_file()).size(), 16U);
}

// Needs no fixture: it only lists devices, under a server name that no JackServer in these tests
// uses.
TEST(StandaloneNoServer, ListsWhatThereIsOrSaysThereIsNone) {
    ::setenv("JACK_DEFAULT_SERVER", "skarnvel-test-no-server", 1);
    // The error stream is joined to the output, so the exact comparison below also fails on any
    // stray line from the JACK library.
    const std::string command = std::string("'") + SKARNVEL_STANDALONE + "' --api jack --list-devices 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    // pclose gives a wait status, not the exit code itself. Finding nothing is not an error, so 0
    // is expected.
    EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0);
    EXPECT_EQ(out,
              "no audio devices found (looked in: jack)\n"
              "no MIDI inputs found (jack: JACK server not running)\n");
}

}  // namespace
