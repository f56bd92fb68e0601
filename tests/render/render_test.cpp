// Runs skarnvel-render as a process, the way a user does, against the plug-in of this build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/version.h"

namespace fs = std::filesystem;

namespace {

// Runs the render tool through a shell in a private folder per test and judges it by its exit
// code, its two captured streams and the files it leaves. The fixture makes sine inputs and reads
// results back with libsndfile, while slurp gives raw bytes for exact comparison. run() overwrites
// the captured streams, so a result lives on only in the ToolRun it returned. A code of -1 means
// the shell did not exit normally.
struct ToolRun {
    int code = -1;
    std::string out;
    std::string err;
};

// A file that cannot be opened gives an empty string, so a test comparing two files has to show
// first that one of them has content.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Tests derive from this fixture to get their own folder, created before the body runs and removed
// after it, whether or not the test passed.
class RenderTool : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests running in parallel apart. Process ids come
        // round again, so a folder left by an earlier run is removed before the new one is made.
        dir_ = fs::temp_directory_path() / ("skarnvel-render-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path path(const std::string& name) const { return dir_ / name; }

    // `before` runs in the same shell first (a reader started in the background, say).
    ToolRun run(const std::string& args, const std::string& before = "") const {
        // Only the paths added here are quoted; `args` reaches the shell as it is, so callers
        // quote their own. It follows the default --plugin, which lets a case name another
        // plug-in. `before` stands directly in front of the tool and may be a whole statement
        // ending in a semicolon or a prefix such as "timeout 20 ".
        const std::string command = before + std::string("'") + SKARNVEL_RENDER_TOOL + "' --quiet --plugin '" +
                                    SKARNVEL_BUILT_CLAP + "' " + args + " >'" + path("stdout").string() + "' 2>'" +
                                    path("stderr").string() + "' </dev/null";
        ToolRun r;
        // With something in front, the tool's status is saved before `wait`, which would otherwise
        // replace it. Waiting lets a background reader finish its file before the test looks at
        // it.
        const int status = std::system((command + (before.empty() ? "" : "; s=$?; wait; exit $s")).c_str());
        // A shell that was killed, or that could not be started at all, gives -1, which matches
        // none of the codes the tests expect.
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
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
        std::vector<float> s(static_cast<std::size_t>(rate * channels));
        for (int i = 0; i < rate; ++i) {
            for (int c = 0; c < channels; ++c) {
                // Samples are interleaved. The channel number is added to the phase in radians, so
                // the right channel of a stereo file is not a copy of the left.
                s[static_cast<std::size_t>(i * channels + c)] =
                    static_cast<float>(amplitude * std::sin(2.0 * M_PI * 220.0 * i / rate + c));
            }
        }
        sf_writef_float(f, s.data(), rate);
        sf_close(f);
        return p;
    }

    struct Audio {
        int rate = 0;
        int channels = 0;
        std::vector<float> samples;
    };
    // Reads a whole file as interleaved floats, whatever its sample format.
    static Audio read(const fs::path& p) {
        Audio a;
        SF_INFO info{};
        SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
        // An unreadable file comes back with rate 0 and no samples, so the checks on rate, size or
        // peak fail in the caller instead of here.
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
        // Looks at the top level only and skips the two files run() itself creates. Names in
        // `inputs` need not exist; a name outside the list makes the result false.
        for (const auto& entry : fs::directory_iterator(dir_)) {
            const std::string name = entry.path().filename().string();
            if (name == "stdout" || name == "stderr") continue;
            if (std::find(inputs.begin(), inputs.end(), name) == inputs.end()) return false;
        }
        return true;
    }

    // Holds the inputs, the outputs and the captured streams of the current test; path() resolves
    // names against it.
    fs::path dir_;
};

// An empty vector gives 0, so a "greater than" check on the peak also fails when the file could
// not be read.
double peak(const std::vector<float>& s) {
    double p = 0.0;
    for (float v : s) p = std::max(p, static_cast<double>(std::fabs(v)));
    return p;
}

}  // namespace

TEST_F(RenderTool, BadInputGivesOneLineAndNoOutput) {
    sine("three.wav", 48000, 3);
    sine("low.wav", 22050, 1);
    sine("ok.wav", 48000, 1);
    std::ofstream(path("text.wav")) << "not audio";
    // The explicit length of 12 keeps the zero bytes, at which a plain C string would end.
    std::ofstream(path("junk.state"), std::ios::binary) << std::string("OAST\x01\x00\x00\x00junk", 12);
    std::ofstream(path("fake.clap")) << "not a library";
    const std::string d = dir_.string() + "/";
    // The expected code is 2 where the command line itself is wrong (an unknown name, a bad value,
    // no output) and 1 where a file or plug-in it names cannot be used. For an unknown preset,
    // parameter or mode the message has to offer valid names, so the case looks for one of those
    // and not for the rejected word.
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
        // Exactly one newline: neither a silent failure nor a second message from a deeper layer
        // passes.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The cases share one folder, so a leftover from one of them also fails those after it.
        // The list names the six inputs made above; out.wav or a temporary beside it would be a
        // seventh file.
        EXPECT_TRUE(folder_holds_only_inputs({"three.wav", "low.wav", "ok.wav", "text.wav", "junk.state", "fake.clap"}))
            << c.args;
    }
}

// lstat does not follow links, so a symbolic link reports as S_IFLNK whatever it points to. A
// missing path is of no kind and gives false.
bool is_kind(const fs::path& p, mode_t kind) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// Devices, FIFOs and terminals are written into, never replaced; links are followed and stay
// links; a regular file is replaced whole and keeps its permissions.
TEST_F(RenderTool, OutputsThatAreNotRegularFilesAreWrittenIntoNotReplaced) {
    const fs::path in = sine("in.wav", 48000, 1);
    const std::string common = "'" + in.string() + "' --float -o ";
    // A render to an ordinary file supplies the bytes that the FIFO, the terminal and the link
    // targets are compared with below.
    ASSERT_EQ(run(common + "'" + path("reference.wav").string() + "'").code, 0);
    const std::string reference = slurp(path("reference.wav"));
    // Without this check an empty reference would match an empty output, and the comparisons below
    // would prove nothing.
    ASSERT_EQ(reference.rfind("RIFF", 0), 0u);

    // Device nodes of our own (as root), so the system's own are never at risk.
    const bool own_nodes = ::mknod(path("full").c_str(), S_IFCHR | 0666, ::makedev(1, 7)) == 0 &&
                           ::mknod(path("null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    // Without them, the system's /dev/full only where this user cannot replace it.
    if (own_nodes || ::geteuid() != 0) {
        const fs::path full = own_nodes ? path("full") : fs::path("/dev/full");
        const ToolRun to_full = run(common + "'" + full.string() + "'");
        // Writes to this device fail for want of space, so the tool has to notice the failed
        // write, report it once and leave the node in place.
        EXPECT_EQ(to_full.code, 1) << to_full.err;
        EXPECT_NE(to_full.err.find("No space left on device"), std::string::npos) << to_full.err;
        EXPECT_EQ(std::count(to_full.err.begin(), to_full.err.end(), '\n'), 1) << to_full.err;
        EXPECT_TRUE(is_kind(full, S_IFCHR));
    }
    if (own_nodes) {
        const ToolRun to_null = run(common + "'" + path("null").string() + "'");
        EXPECT_EQ(to_null.code, 0) << to_null.err;
        EXPECT_TRUE(is_kind(path("null"), S_IFCHR));
    }

    // A FIFO, read by a bounded reader.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until someone reads, so the reader starts first, in the
    // background. Its timeout ends it if the tool never writes, and run() waits for it, so
    // from-fifo is complete by the time it is compared.
    const ToolRun to_fifo =
        run(common + "'" + path("fifo").string() + "'",
            "(timeout 20 cat '" + path("fifo").string() + "' >'" + path("from-fifo").string() + "') & ");
    EXPECT_EQ(to_fifo.code, 0) << to_fifo.err;
    EXPECT_TRUE(is_kind(path("fifo"), S_IFIFO));
    EXPECT_TRUE(slurp(path("from-fifo")) == reference) << "the FIFO did not carry the file";

    // A terminal (a raw pseudo-terminal) through a symbolic link to it.
    int master = -1;
    // This descriptor stays open until the reader has finished, so the terminal does not hang up
    // on the master side when the tool closes its own.
    int slave = -1;
    char name[256] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    // Raw mode turns off output processing, which would otherwise expand newline bytes in the
    // audio and spoil the byte comparison.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);
    fs::create_symlink(name, path("tty"));
    std::atomic<bool> done{false};
    std::string from_tty;
    // The terminal buffers only a little, so the master has to be drained while the tool writes,
    // or its writes would block. from_tty belongs to this thread until the join, which is why it
    // needs no lock.
    std::thread reader([&] {
        char buffer[65536];
        for (;;) {
            pollfd p{master, POLLIN, 0};
            // `done` is looked at only when a 100 ms poll finds nothing to read. Bytes still
            // queued when the tool exits are therefore collected before the loop ends.
            if (::poll(&p, 1, 100) > 0 && (p.revents & POLLIN) != 0) {
                const ssize_t n = ::read(master, buffer, sizeof buffer);
                if (n > 0) from_tty.append(buffer, static_cast<std::size_t>(n));
                if (n <= 0) break;
            } else if (done.load()) {
                break;
            }
        }
    });
    const ToolRun to_tty = run(common + "'" + path("tty").string() + "'");
    done.store(true);
    reader.join();
    ::close(slave);
    ::close(master);
    EXPECT_EQ(to_tty.code, 0) << to_tty.err;
    EXPECT_TRUE(is_kind(path("tty"), S_IFLNK));
    EXPECT_TRUE(from_tty == reference) << "the terminal got " << from_tty.size() << " bytes";

    // Links to a regular file, to one not there yet and to a link: each target written, each
    // link kept. The replaced file keeps its permissions.
    fs::create_directories(path("real"));
    { std::ofstream(path("real/old.wav")) << "old"; }
    // Mode 0640 differs from the 0644 that a new file gets under the usual umask, so a replacement
    // that forgot to copy the permissions would show.
    fs::permissions(path("real/old.wav"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
                    fs::perm_options::replace);
    // Relative targets resolve from the folder of the link, not from the working directory of the
    // tool.
    fs::create_symlink("real/old.wav", path("to-old"));
    fs::create_symlink("to-old", path("to-to-old"));
    fs::create_symlink("real/new.wav", path("to-new"));
    // The first two links end at the same file, so old.wav is replaced twice, the second time
    // through a chain of two links.
    for (const char* link : {"to-old", "to-to-old", "to-new"}) {
        const ToolRun r = run(common + "'" + path(link).string() + "'");
        EXPECT_EQ(r.code, 0) << link << ": " << r.err;
        EXPECT_TRUE(is_kind(path(link), S_IFLNK)) << link;
    }
    EXPECT_TRUE(slurp(path("real/old.wav")) == reference);
    EXPECT_TRUE(slurp(path("real/new.wav")) == reference);
    EXPECT_EQ(fs::status(path("real/old.wav")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A temporary written beside the real target, and not beside the link, would be left in this
    // folder.
    for (const auto& entry : fs::directory_iterator(path("real"))) {
        EXPECT_TRUE(entry.path().filename() == "old.wav" || entry.path().filename() == "new.wav") << entry.path();
    }

    // A --state that is not a regular file is refused at once, never waited on.
    for (const fs::path& state : {path("fifo"), path("real"), fs::path("/dev/zero")}) {
        const ToolRun r =
            run(common + "'" + path("out.wav").string() + "' --state '" + state.string() + "'", "timeout 20 ");
        EXPECT_EQ(r.code, 1) << state << ": " << r.err;
        EXPECT_NE(r.err.find("is not a regular file"), std::string::npos) << state << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }

    // A folder is refused.
    const ToolRun to_folder = run(common + "'" + path("real").string() + "'");
    EXPECT_EQ(to_folder.code, 1);
    EXPECT_NE(to_folder.err.find("is a folder"), std::string::npos) << to_folder.err;
}

// A FLAC file of metadata only: the stream information claiming `frames`, then `padding` bytes
// of a padding block. 42 bytes without padding.
std::string flac_claiming(std::uint64_t frames, unsigned channels, std::size_t padding = 0) {
    // The result is 4 bytes of marker, 4 of block header and 34 of stream information, the 42 that
    // the expected messages quote. No audio frame follows, so `frames` is purely a claim.
    std::string f = "fLaC";
    f += static_cast<char>(padding == 0 ? 0x80 : 0x00);  // stream information, last block or not
    f += std::string("\x00\x00\x22", 3);                 // 34 bytes
    f += std::string("\x10\x00\x10\x00", 4);             // blocks of 4096 frames
    f += std::string(6, '\0');                           // frame sizes unknown
    // The FLAC fields share one 64-bit word: 20 bits of sample rate, 3 of channels less one, 5 of
    // bits per sample less one (15 for 16-bit) and 36 of frame count. The mask keeps a larger
    // count from spilling into the other fields; 2^33 still fits.
    const std::uint64_t packed = (std::uint64_t{48000} << 44) | (std::uint64_t{channels - 1} << 41) |
                                 (std::uint64_t{15} << 36) | (frames & 0xFFFFFFFFFull);
    // FLAC stores numbers with the highest byte first, so the shift runs downwards.
    for (int shift = 56; shift >= 0; shift -= 8) f += static_cast<char>((packed >> shift) & 0xFF);
    f += std::string(16, '\0');  // no MD5
    if (padding > 0) {
        // The top bit marks the last metadata block and the low bits give type 1, padding. Its
        // length follows in three bytes: 300000 is written as 04 93 E0.
        f += static_cast<char>(0x81);
        for (int shift = 16; shift >= 0; shift -= 8) f += static_cast<char>((padding >> shift) & 0xFF);
        f += std::string(padding, '\0');
    }
    return f;
}

// Under a memory limit, so that a tool that believes the header fails rather than takes the
// machine's memory (sanitizer runtimes reserve more address space than any limit allows).
#ifdef SKARNVEL_SANITIZED
constexpr const char* memory_limit = "";
#else
// The shell counts in units of 1024 bytes, so this is 4 GiB of address space. It is a statement of
// its own, and the tool inherits the limit from the shell.
constexpr const char* memory_limit = "ulimit -v 4194304; ";
#endif

TEST_F(RenderTool, LengthsAHeaderCannotHoldAreRefusedBeforeAnythingIsAllocated) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string says;
    };
    // The first claim, 2^32 frames, would wrap to 0 in a 32-bit count; as mono floats it would
    // take 16 GiB, four times the limit. The third, 2^31 stereo frames, needs 8 GiB even as 16-bit
    // samples, beyond the 32-bit sizes of a WAV file.
    const Case cases[] = {
        {"mono.flac", flac_claiming(std::uint64_t{1} << 32, 1), "claims 4294967296 frames, more than its 42 bytes"},
        {"stereo.flac", flac_claiming(std::uint64_t{1} << 33, 2), "claims 8589934592 frames, more than its 42 bytes"},
        // Room enough for the claim in a compressed file, but more than one WAV output holds.
        {"long.flac", flac_claiming(std::uint64_t{1} << 31, 2, 300000), "too long to render"},
    };
    for (const auto& c : cases) {
        { std::ofstream(path(c.name), std::ios::binary) << c.bytes; }
        const ToolRun r = run("'" + path(c.name).string() + "' -o '" + path("out.wav").string() + "'", memory_limit);
        EXPECT_EQ(r.code, 1) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The refusal has to come before the output is created, or at least leave none behind.
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
    // A real compressed file holds far more frames than bytes: a minute of silence in FLAC.
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path("silence.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    const std::vector<float> second(2 * 48000, 0.0f);
    for (int s = 0; s < 60; ++s) sf_writef_float(f, second.data(), 48000);
    sf_close(f);
    // Confirms the premise: 2,880,000 frames in under 180,000 bytes is more than 16 frames a byte.
    // A plausibility check that allowed fewer would wrongly refuse this file.
    ASSERT_LT(fs::file_size(path("silence.flac")), 60u * 48000u / 16u);
    const ToolRun r =
        run("'" + path("silence.flac").string() + "' -o '" + path("out.wav").string() + "'", memory_limit);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read(path("out.wav")).samples.size(), 60u * 48000u * 2u);
}

// Three minutes of stereo are read, rendered and written a chunk at a time: the tool's peak
// resident memory stays far below what the whole file takes (34 MB as 16-bit samples, 69 MB as
// the floats the plug-in plays).
TEST_F(RenderTool, ALongInputIsRenderedInBoundedMemory) {
    constexpr int rate = 48000;
    constexpr int seconds = 180;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path("long.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    std::vector<float> second(2 * rate);
    for (int i = 0; i < rate; ++i) {
        // 110 Hz completes whole cycles in one second, so the same second can be written again and
        // again without a jump at the seams.
        second[2 * i] = second[2 * i + 1] = static_cast<float>(0.3 * std::sin(2.0 * M_PI * 110.0 * i / rate));
    }
    for (int s = 0; s < seconds; ++s) sf_writef_float(f, second.data(), rate);
    sf_close(f);
    const ToolRun r = run("'" + path("long.wav").string() + "' -o '" + path("out.wav").string() + "'", memory_limit);
    ASSERT_EQ(r.code, 0) << r.err;
    SF_INFO out{};
    SNDFILE* o = sf_open(path("out.wav").c_str(), SFM_READ, &out);
    ASSERT_NE(o, nullptr);
    // The frame count is taken from the header alone; the samples are not loaded here.
    EXPECT_EQ(out.frames, sf_count_t{rate} * seconds);
    sf_close(o);
#ifndef SKARNVEL_SANITIZED
    rusage usage{};
    // On Linux ru_maxrss is in kilobytes and, for children, is that of the largest one waited for
    // so far, not a sum. Tools run by earlier tests in the same process count as well, so they too
    // have to stay under this limit.
    ASSERT_EQ(::getrusage(RUSAGE_CHILDREN, &usage), 0);
    EXPECT_LT(usage.ru_maxrss, 48 * 1024) << "peak resident kilobytes of the largest child";
#endif
}

TEST_F(RenderTool, RenderIsRepeatable) {
    const ToolRun a = run("--preset 'Bone Saw' --float -o '" + path("a.wav").string() + "'");
    const ToolRun b = run("--preset 'Bone Saw' --float -o '" + path("b.wav").string() + "'");
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_EQ(b.code, 0) << b.err;
    const std::string first = slurp(path("a.wav"));
    // 1,920,000 bytes is ten seconds of one float channel at 48 kHz. It also rules out that two
    // empty files count as equal.
    EXPECT_GT(first.size(), 48000u * 4 * 10);
    EXPECT_TRUE(first == slurp(path("b.wav"))) << "two renders of the same settings differ";
    // Silence would be repeatable too, so the render has to contain sound.
    EXPECT_GT(peak(read(path("a.wav")).samples), 0.05);
}

TEST_F(RenderTool, BypassWithoutLowMixPassesTheInputLimited) {
    const fs::path in = sine("hot.wav", 48000, 2, 2.0);  // peaks beyond the ±1.5 limit
    const ToolRun r =
        run("'" + in.string() + "' --set Bypass=On --set 'Low Mix=0' --float -o '" + path("out.wav").string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    // The input is read back from its file, so the comparison starts from the same stored floats
    // the tool was given.
    const Audio a = read(in);
    const Audio b = read(path("out.wav"));
    // The loop below indexes both files together and relies on equal lengths.
    ASSERT_EQ(a.samples.size(), b.samples.size());
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        // An input of 2.0 has to come out as 1.5, and one of 0.4 as 0.4. Comparing at the same
        // index also means that a delay of even one sample fails.
        ASSERT_NEAR(b.samples[i], std::clamp(a.samples[i], -1.5f, 1.5f), 1e-6) << i;
    }
}

TEST_F(RenderTool, EverySupportedRateMonoAndStereo) {
    for (int rate : {44100, 48000, 88200, 96000}) {
        for (int channels : {1, 2}) {
            const fs::path in = sine("in.wav", rate, channels);
            // 333 divides none of the four rates, so the render ends on a short block: 44100
            // frames are 132 full blocks and 144 frames more. The exact size check below would
            // catch a tail that was dropped or padded.
            const ToolRun r = run("'" + in.string() + "' --block 333 -o '" + path("out.wav").string() + "'");
            ASSERT_EQ(r.code, 0) << rate << " " << channels << ": " << r.err;
            const Audio out = read(path("out.wav"));
            EXPECT_EQ(out.rate, rate);
            EXPECT_EQ(out.channels, channels);
            EXPECT_EQ(out.samples.size(), static_cast<std::size_t>(rate * channels));
            EXPECT_GT(peak(out.samples), 0.01) << rate << " " << channels;
            // The overall peak would pass with one channel dead, so the channels are also measured
            // one by one, stepping through the interleaved samples from offset c.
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

TEST_F(RenderTool, OtherRatesAreConvertedOnRequest) {
    const fs::path in = sine("low.wav", 22050, 1);
    const ToolRun r = run("'" + in.string() + "' --resample -o '" + path("out.wav").string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    const Audio out = read(path("out.wav"));
    // The output returns at the rate and length of the input, so the conversion has to be undone
    // after the plug-in and must not add or lose a frame. Without --resample this rate is refused,
    // as the bad-input test shows.
    EXPECT_EQ(out.rate, 22050);
    EXPECT_EQ(out.samples.size(), 22050u);
    EXPECT_GT(peak(out.samples), 0.01);
}

TEST_F(RenderTool, AllPresetsRenderOneFileEach) {
    const ToolRun r = run("--all-presets '" + path("presets").string() + "'");
    ASSERT_EQ(r.code, 0) << r.err;
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(path("presets"))) {
        // A file that is silent or cannot be read gives a peak of 0 and fails here under its own
        // name.
        EXPECT_GT(peak(read(entry.path()).samples), 0.01) << entry.path();
        ++count;
    }
    // Counts whatever is in the folder, so a stray temporary fails this as surely as a missing
    // preset.
    EXPECT_EQ(count, 16u);
    // Numbered in the order the plug-in's preset discovery lists them (its files by name).
    EXPECT_TRUE(fs::exists(path("presets/01-bass-crusher.wav")));
    EXPECT_TRUE(fs::exists(path("presets/02-bone-saw.wav")));
}

TEST_F(RenderTool, VersionIsTheProductVersion) {
    const ToolRun r = run("--version");
    EXPECT_EQ(r.code, 0);
    // The whole of stdout is compared, so an extra line fails, and --quiet, which run() always
    // passes, must not suppress the version.
    EXPECT_EQ(r.out, "skarnvel-render " + std::string(skarnvel::plugin::version) + "\n");
}
