// The built library as a file: exactly the entry points leave it, it needs no C++ runtime of
// the host's, and scanning it is silent.
#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

#include "clap_host_harness.h"

// POSIX leaves it to the program to declare this; ScanningPrintsNothing passes it on so the child
// runs with the environment of the test.
extern char** environ;

namespace {

// Standard output of a shell command, or nothing when it cannot run.
std::string command_output(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    std::array<char, 4096> buffer{};
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
    // pclose gives a wait status rather than a plain exit code. Zero still means a clean exit with
    // code 0, which is what the callers compare against.
    const int rc = pclose(pipe);
    if (status != nullptr) *status = rc;
    return out;
}

std::set<std::string> exported_symbols(const std::string& library) {
    int status = -1;
    const std::string listing = command_output("nm -D --defined-only '" + library + "'", &status);
    EXPECT_EQ(status, 0) << "nm failed on " << library;
    std::set<std::string> names;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // A line such as "0000000000001139 T clap_entry" splits into three fields; lines with
        // fewer, blank ones included, are skipped. A versioned name like "foo@@V1" is cut to
        // "foo", and without an '@' find returns npos, so substr keeps the whole name.
        std::istringstream fields(line);
        std::string address, type, name;
        if (fields >> address >> type >> name) names.insert(name.substr(0, name.find('@')));
    }
    return names;
}

// Takes the text between the brackets, so "(NEEDED) Shared library: [libc.so.6]" yields
// "libc.so.6". The command's status is not reported: a failed readelf gives an empty set, which
// the caller has to check for.
std::set<std::string> needed_libraries(const std::string& library) {
    const std::string listing = command_output("readelf -d '" + library + "'");
    std::set<std::string> names;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const auto open = line.find("(NEEDED)");
        if (open == std::string::npos) continue;
        const auto start = line.find('[');
        // With no '[' in the line, start is npos and this search finds nothing either, so the test
        // below covers both cases before substr is reached.
        const auto end = line.find(']', start);
        if (start != std::string::npos && end != std::string::npos)
            names.insert(line.substr(start + 1, end - start - 1));
    }
    return names;
}

}  // namespace

TEST(ClapModule, ExportsOnlyTheEntryPoints) {
    const std::set<std::string> expected{"clap_entry", "GetPluginFactory", "ModuleEntry", "ModuleExit"};
    for (const std::string library : {SKARNVEL_CLAP_LIBRARY, SKARNVEL_VST3_LIBRARY_PATH}) {
        SCOPED_TRACE(library);
        // Comparing whole sets catches a missing entry point as well as an extra export.
        EXPECT_EQ(exported_symbols(library), expected);
    }
}

// The sample-by-sample oracle the engine is tested against is not part of the product: the
// library's symbol table holds the engine's code and none of the oracle's.
TEST(ClapModule, ShipsTheEngineWithoutItsTestOracle) {
    int status = -1;
    const std::string listing =
        command_output(std::string("nm --defined-only '") + SKARNVEL_CLAP_LIBRARY + "'", &status);
    ASSERT_EQ(status, 0) << "nm failed on " << SKARNVEL_CLAP_LIBRARY;
    // In mangled names each part follows its length, so this prefix is skarnvel::dsp. It must be
    // found first: in an empty listing the absence check below would pass without proving
    // anything.
    ASSERT_NE(listing.find("_ZN8skarnvel3dsp"), std::string::npos) << "no engine symbols: is the library stripped?";
    EXPECT_EQ(listing.find("_ZN8skarnvel3dsp9reference"), std::string::npos);
}

TEST(ClapModule, CarriesItsOwnCppRuntime) {
    const auto needed = needed_libraries(SKARNVEL_CLAP_LIBRARY);
    // An empty set would let the loop below pass without checking a single name.
    EXPECT_FALSE(needed.empty()) << "readelf found no dynamic section";
#ifdef SKARNVEL_SANITIZED
    GTEST_SKIP() << "sanitizer builds link the C++ runtime dynamically";
#endif
    for (const auto& name : needed) {
        // A substring match ignores the version suffix, so "libstdc++.so.6" is caught.
        EXPECT_EQ(name.find("libstdc++"), std::string::npos) << name;
        EXPECT_EQ(name.find("libgcc_s"), std::string::npos) << name;
    }
}

TEST(ClapModule, ScanningPrintsNothing) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    // Both streams share one pipe, so a message on either ends up in output and fails the final
    // comparison.
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    std::string probe = SKARNVEL_CLAP_PROBE;
    std::string library = SKARNVEL_CLAP_LIBRARY;
    // argv takes mutable char pointers, hence the two local strings, which have to outlive the
    // spawn call.
    char* argv[] = {probe.data(), library.data(), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, probe.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or read would never report end of file after the
    // child exits.
    close(pipe_fds[1]);

    // Collect everything the child writes; a child that hangs is killed (a fault, not a speed
    // measurement).
    std::string output;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool open = true;
    while (open && std::chrono::steady_clock::now() < give_up) {
        pollfd fd{pipe_fds[0], POLLIN, 0};
        // The 200 ms limit brings the loop back to the deadline check even when the child is
        // silent. A timeout and an interrupted poll are both simply retried.
        if (poll(&fd, 1, 200) <= 0) continue;
        char buffer[4096];
        const ssize_t n = read(pipe_fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            open = false;
        } else {
            output.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(pipe_fds[0]);
    // open is still true only if the deadline passed before end of file. The kill has to come
    // before waitpid, which would otherwise block on a hung child.
    if (open) kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_FALSE(open) << "probe hung";
    // The exit code read below has a meaning only if the child exited by itself and was not ended
    // by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << output;
    EXPECT_EQ(output, "");
}
