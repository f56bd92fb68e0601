// The standalone's settings file, read in process: a damaged line costs only its own setting,
// and only regular files are read, without ever waiting on one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings.h"

namespace fs = std::filesystem;
using namespace skarnvel::standalone;

namespace {

// Each case's text is parsed once; the settings, the number of reports and the start of each
// report are compared, and then the result goes through format_settings and back.
TEST(StandaloneSettings, ADamagedLineCostsOnlyItsOwnSetting) {
    struct Case {
        std::string text;
        Settings expected;
        std::vector<std::string> problems;  // the start of each line's report
    };
    // What the four good lines parse to. Each bad_ copy resets one field from Settings{}, so no
    // default is hard-coded here; a case proves something only while the kept value differs from
    // that default.
    Settings kept;
    kept.rate = 96000;
    kept.buffer = 512;
    kept.input_channel = 2;
    kept.muted = true;
    Settings bad_buffer = kept;
    bad_buffer.buffer = Settings{}.buffer;
    Settings bad_rate = kept;
    bad_rate.rate = Settings{}.rate;
    Settings bad_channel = kept;
    bad_channel.input_channel = Settings{}.input_channel;
    Settings bad_muted = kept;
    bad_muted.muted = Settings{}.muted;
    const std::string good = "rate=96000\nbuffer=512\nchannel=2\nmuted=yes\n";
    const Case cases[] = {
        {good, kept, {}},
        // A later bad line for a setting leaves it at its default, not at the earlier value.
        {good + "buffer=9\n", bad_buffer, {"line 5: buffer '9'"}},
        {"rate=12345\nbuffer=512\nchannel=2\nmuted=yes\n", bad_rate, {"line 1: rate '12345'"}},
        {good + "channel=0\n", bad_channel, {"line 5: channel '0'"}},
        {good + "muted=maybe\r\n", bad_muted, {"line 5: muted 'maybe'"}},
        {"rate=96000\n\x01\x02garbage\nbuffer=512\nnonsense\nchannel=2\nmuted=yes\nfuture=1\n",
         kept,
         {"line 2: not text", "line 4: no '='"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> problems;
        const Settings s = parse_settings(c.text, problems);
        EXPECT_EQ(s, c.expected) << c.text;
        // Fatal on a mismatch, because the loop below indexes both lists with the same i.
        ASSERT_EQ(problems.size(), c.problems.size()) << c.text;
        for (std::size_t i = 0; i < problems.size(); ++i) {
            // rfind from position 0 matches only at the start, so the rest of the report's wording
            // stays free.
            EXPECT_EQ(problems[i].rfind(c.problems[i], 0), 0u) << problems[i];
            EXPECT_EQ(problems[i].find('\n'), std::string::npos) << problems[i];
        }
        // What is kept is written back as it was read.
        std::vector<std::string> again;
        EXPECT_EQ(parse_settings(format_settings(s), again), s);
        EXPECT_TRUE(again.empty());
    }
}

TEST(StandaloneSettings, OnlyRegularFilesAreReadAndNoneBlocks) {
    const fs::path dir = fs::temp_directory_path() / ("skarnvel-settings-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    // Opening a FIFO for reading normally waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    { std::ofstream(dir / "file") << "buffer=512\n"; }
    fs::create_symlink(dir / "file", dir / "link");
    std::vector<std::uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(read_file(dir / "file", 65536, bytes, error)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "buffer=512\n");
    EXPECT_TRUE(read_file(dir / "link", 65536, bytes, error)) << error;
    // The file holds 11 bytes; over the limit of 4 it is refused, not cut short.
    EXPECT_FALSE(read_file(dir / "file", 4, bytes, error));
    EXPECT_NE(error.find("larger"), std::string::npos) << error;
    for (const fs::path& p : {dir / "fifo", dir / "folder", fs::path("/dev/zero"), fs::path("/dev/null")}) {
        const auto begin = std::chrono::steady_clock::now();
        // Cleared so that the message of the path before cannot satisfy the check below.
        error.clear();
        EXPECT_FALSE(read_file(p, 65536, bytes, error)) << p;
        EXPECT_NE(error.find("is not a regular file"), std::string::npos) << p << ": " << error;
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(2)) << p;
    }
    EXPECT_FALSE(read_file(dir / "missing", 65536, bytes, error));
    EXPECT_NE(error.find("cannot read"), std::string::npos) << error;

    // Written through the link: the file it names changes, the link stays a link.
    ASSERT_TRUE(write_file(dir / "link", "buffer=1024\n", 12, error)) << error;
    // is_symlink looks at the link itself, so a write that renamed a new file over it would fail
    // here.
    EXPECT_TRUE(fs::is_symlink(dir / "link"));
    EXPECT_TRUE(read_file(dir / "file", 65536, bytes, error)) << error;
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "buffer=1024\n");
    fs::remove_all(dir);
}

}  // namespace
