// Runs skarnvel-render as a process, the way a user does, against the plug-in of this build.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/version.h"

namespace fs = std::filesystem;

namespace {

// The code stays -1 when there was no normal exit, which matches none of the codes the tests
// expect.
struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

// Reads raw bytes, so two renders can be compared exactly. A file that cannot be opened gives an
// empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test its own folder for inputs, outputs and the captured streams. A test usually
// writes a WAV with sine(), passes its path to run(), then checks the exit code and messages and
// loads the result with read().
class RenderTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name together keep test programs that run at the same time
        // out of each other's folders.
        dir_ = fs::temp_directory_path() / ("skarnvel-render-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what an earlier process with the same id may have left behind; a folder that does
        // not exist is not an error.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }

    // The arguments are pasted into a shell command unchanged, so callers must put single quotes
    // around paths and around names with spaces. The built plug-in is named first, and a test can
    // name another with a second --plugin in its arguments, as the fake.clap case does.
    ToolRun run(const std::string& args) const {
        const std::string command = std::string("'") + SKARNVEL_RENDER_TOOL + "' --quiet --plugin '" +
                                    SKARNVEL_BUILT_CLAP + "' " + args + " >'" + path("stdout").string() + "' 2>'" +
                                    path("stderr").string() + "' </dev/null";
        ToolRun r;
        // std::system returns a wait status rather than the exit code: on Linux, exit code 2
        // arrives as 512, so it has to be unpacked.
        const int status = std::system(command.c_str());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.out = slurp(path("stdout"));
        r.err = slurp(path("stderr"));
        return r;
    }

    // Writes a float WAV: a 220 Hz sine of `amplitude`, one second.
    fs::path sine(const std::string& name, int rate, int channels, double amplitude = 0.3) const {
        const fs::path p = path(name);
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        // Float samples can go beyond ±1.0 without being clipped, which the bypass test needs for
        // its amplitude of 2.0.
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        std::vector<float> s(static_cast<std::size_t>(rate * channels));
        for (int i = 0; i < rate; ++i) {
            for (int c = 0; c < channels; ++c) {
                // Samples are interleaved: frame 10 of channel 1 in a stereo file is at 10 × 2 + 1
                // = 21. Each channel is shifted by c radians, so left and right carry different
                // data.
                s[static_cast<std::size_t>(i * channels + c)] =
                    static_cast<float>(amplitude * std::sin(2.0 * M_PI * 220.0 * i / rate + c));
            }
        }
        // This call counts frames, not samples, so rate frames make one second whatever the
        // channel count.
        sf_writef_float(f, s.data(), rate);
        sf_close(f);
        return p;
    }

    struct Audio {
        int rate = 0;
        int channels = 0;
        std::vector<float> samples;
    };
    // A file that cannot be opened gives rate 0 and no samples. The peak of that is 0, so the
    // loudness checks fail on it rather than crash.
    static Audio read(const fs::path& p) {
        Audio a;
        SF_INFO info{};
        SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
        if (f == nullptr) return a;
        a.rate = info.samplerate;
        a.channels = info.channels;
        a.samples.resize(static_cast<std::size_t>(info.frames * info.channels));
        sf_readf_float(f, a.samples.data(), info.frames);
        sf_close(f);
        return a;
    }

    // No output file and no temporary left behind.
    bool folder_holds_only_inputs(const std::vector<std::string>& inputs) const {
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            // run() creates these two in the same folder, so they do not count as output of the
            // tool.
            if (name == "stdout" || name == "stderr") continue;
            if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) return false;
        }
        return true;
    }

    fs::path dir_;
};

double peak(const std::vector<float>& s) {
    double p = 0.0;
    for (float v : s) p = std::max(p, static_cast<double>(std::fabs(v)));
    return p;
}

}  // namespace

// In these cases, exit code 2 goes with a bad or incomplete command line and 1 with a file, state
// or plug-in that cannot be used. The cases share one folder, which is checked after each run so
// that a leftover is reported with the arguments that first left it.
TEST_F(RenderTool, BadInputGivesOneLineAndNoOutput) {
    sine("three.wav", 48000, 3);
    sine("low.wav", 22050, 1);
    sine("ok.wav", 48000, 1);
    // The temporary stream is closed at the end of the statement, so the content is on disk before
    // the tool starts.
    std::ofstream(path("text.wav")) << "not audio";
    // The length is given because the data contains null bytes. Without it the string would end at
    // the first one, after 5 of the 12 bytes.
    std::ofstream(path("junk.state"), std::ios::binary) << std::string("OAST\x01\x00\x00\x00junk", 12);
    std::ofstream(path("fake.clap")) << "not a library";
    const std::string d = dir_.string() + "/";
    struct Case {
        std::string args;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"'" + d + "missing.wav' -o '" + d + "out.wav'", 1, "cannot read"},
        {"'" + d + "text.wav' -o '" + d + "out.wav'", 1, "cannot read"},
        {"'" + d + "three.wav' -o '" + d + "out.wav'", 1, "mono or stereo"},
        {"'" + d + "low.wav' -o '" + d + "out.wav'", 1, "44100, 48000, 88200 or 96000 Hz"},
        {"'" + d + "ok.wav' --preset 'Chainsaw Massacre' -o '" + d + "out.wav'", 2, "Bone Saw"},
        {"'" + d + "ok.wav' --set Fuzz=1 -o '" + d + "out.wav'", 2, "Distortion"},
        {"'" + d + "ok.wav' --set Distortion=loud -o '" + d + "out.wav'", 2, "a number from 0 to 1"},
        {"'" + d + "ok.wav' --set Distortion=1.5 -o '" + d + "out.wav'", 2, "a number from 0 to 1"},
        {"'" + d + "ok.wav' --set Mode=Metal -o '" + d + "out.wav'", 2, "Classic, Swedish, Rupture"},
        {"'" + d + "ok.wav' --state '" + d + "junk.state' -o '" + d + "out.wav'", 1, "refused the state"},
        {"'" + d + "ok.wav' --state '" + d + "nothing.state' -o '" + d + "out.wav'", 1, "cannot read state file"},
        {"'" + d + "ok.wav' -o '" + d + "no/such/folder/out.wav'", 1, "cannot write"},
        {"'" + d + "ok.wav' --block 0 -o '" + d + "out.wav'", 2, "--block"},
        {"'" + d + "ok.wav' --plugin '" + d + "fake.clap' -o '" + d + "out.wav'", 1, "cannot load plug-in"},
        {"'" + d + "ok.wav' --plugin /lib/x86_64-linux-gnu/libm.so.6 -o '" + d + "out.wav'", 1, "not a CLAP plug-in"},
        {"'" + d + "ok.wav'", 2, "no output file"},
    };
    for (const auto& c : cases) {
        const ToolRun r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args << "\n" << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        // Exactly one newline means one line of error text, with no usage text or library messages
        // around it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_TRUE(folder_holds_only_inputs({"three.wav", "low.wav", "ok.wav", "text.wav", "junk.state", "fake.clap"}))
            << c.args;
    }
}

// Renders without an input file, twice with the same settings, and expects identical bytes. State
// carried over from uninitialised memory or a random seed would show up here.
TEST_F(RenderTool, RenderIsRepeatable) {
    const ToolRun a = run("--preset 'Bone Saw' --float -o '" + path("a.wav").string() + "'");
    const ToolRun b = run("--preset 'Bone Saw' --float -o '" + path("b.wav").string() + "'");
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_EQ(b.code, 0) << b.err;
    const std::string first = slurp(path("a.wav"));
    // Four bytes per float sample make this 1,920,000 bytes, which is ten seconds of mono or five
    // of stereo at 48 kHz.
    EXPECT_GT(first.size(), 48000u * 4 * 10);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both files, megabytes of binary
    // data, on a mismatch.
    EXPECT_TRUE(first == slurp(path("b.wav"))) << "two renders of the same settings differ";
    // Two silent files would be equal too, so the render must also contain sound.
    EXPECT_GT(peak(read(path("a.wav")).samples), 0.05);
}

TEST_F(RenderTool, BypassWithoutLowMixPassesTheInputLimited) {
    const fs::path in = sine("hot.wav", 48000, 2, 2.0);  // peaks beyond the ±1.5 limit
    // Float output is needed twice over: integer formats cannot hold values up to 1.5, and a
    // 16-bit step of about 0.00003 is coarser than the tolerance of 0.000001.
    const ToolRun r =
        run("'" + in.string() + "' --set Bypass=On --set 'Low Mix=0' --float -o '" + path("out.wav").string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    const Audio a = read(in);
    const Audio b = read(path("out.wav"));
    // Has to stop the test on a mismatch, since the loop uses the input's size to index the
    // output.
    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        // An input sample of 2.0 must come out as 1.5, and one of 1.2 unchanged. Comparing at the
        // same index also means the output may not be late by even one sample.
        ASSERT_NEAR(b.samples[i], std::clamp(a.samples[i], -1.5f, 1.5f), 1e-6) << i;
    }
}

TEST_F(RenderTool, EverySupportedRateMonoAndStereo) {
    for (int rate : {44100, 48000, 88200, 96000}) {
        for (int channels : {1, 2}) {
            const fs::path in = sine("in.wav", rate, channels);
            // None of the four rates is a multiple of 333, so each render ends in a partial block:
            // 48000 frames are 144 full blocks and 48 frames over. The size check below then shows
            // that this remainder is neither lost nor padded.
            const ToolRun r = run("'" + in.string() + "' --block 333 -o '" + path("out.wav").string() + "'");
            ASSERT_EQ(r.code, 0) << rate << " " << channels << ": " << r.err;
            const Audio out = read(path("out.wav"));
            EXPECT_EQ(out.rate, rate);
            EXPECT_EQ(out.channels, channels);
            EXPECT_EQ(out.samples.size(), static_cast<std::size_t>(rate * channels));
            EXPECT_GT(peak(out.samples), 0.01) << rate << " " << channels;
            // The overall peak would pass with one silent channel, so each is measured alone,
            // stepping through the interleaved samples: channel 1 of a stereo file is at 1, 3, 5
            // and so on.
            for (int c = 0; c < channels; ++c) {
                double p = 0.0;
                for (std::size_t i = static_cast<std::size_t>(c); i < out.samples.size();
                     i += static_cast<std::size_t>(channels)) {
                    p = std::max(p, static_cast<double>(std::fabs(out.samples[i])));
                }
                EXPECT_GT(p, 0.01) << "channel " << c << " silent at " << rate;
            }
        }
    }
}

// The same kind of file is refused without --resample in the bad input test. Here the result must
// return to the input's own rate and length, 22050 samples for one second of mono.
TEST_F(RenderTool, OtherRatesAreConvertedOnRequest) {
    const fs::path in = sine("low.wav", 22050, 1);
    const ToolRun r = run("'" + in.string() + "' --resample -o '" + path("out.wav").string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    const Audio out = read(path("out.wav"));
    EXPECT_EQ(out.rate, 22050);
    EXPECT_EQ(out.samples.size(), 22050u);
    EXPECT_GT(peak(out.samples), 0.01);
}

TEST_F(RenderTool, AllPresetsRenderOneFileEach) {
    // The test does not create this folder, so the tool has to.
    const ToolRun r = run("--all-presets '" + path("presets").string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(path("presets"))) {
        EXPECT_GT(peak(read(entry.path()).samples), 0.01) << entry.path();
        ++count;
    }
    EXPECT_EQ(count, 16u);
    // File names are a two-digit number and the preset name in lower case with hyphens, so Bone
    // Saw becomes 03-bone-saw.wav.
    EXPECT_TRUE(fs::exists(path("presets/03-bone-saw.wav")));
}

TEST_F(RenderTool, VersionIsTheProductVersion) {
    const ToolRun r = run("--version");
    EXPECT_EQ(r.code, 0);
    // Compares the whole output, final newline included, so an extra line on standard output would
    // fail.
    EXPECT_EQ(r.out, "skarnvel-render " + std::string(skarnvel::plugin::version) + "\n");
}
