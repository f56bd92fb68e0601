// Resident memory per activated instance of the built bundle, as a host holding a session of
// many instances pays it: the bundle is loaded once, then 100 instances are created, initialized
// and activated (48 kHz, blocks up to 512 frames), and the growth of the process's resident set
// is divided by their number. A second figure follows one stereo block through each instance,
// which touches whatever processing uses on top.
// Run: skarnvel_memory_bench [instances [Skarnvel.clap]] (default: 100, the build's bundle).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "clap_host_harness.h"

namespace {

using namespace skarnvel::test;

// The process's resident set in bytes (second field of /proc/self/statm, in pages).
long resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 100;
    if (count <= 0) {
        std::fprintf(stderr, "usage: skarnvel_memory_bench [instances > 0 [Skarnvel.clap]]\n");
        return 2;
    }
    ClapLibrary library(argc > 2 ? argv[2] : SKARNVEL_CLAP_LIBRARY);
    if (!library.ok()) {
        std::fprintf(stderr, "skarnvel_memory_bench: %s\n", library.error().c_str());
        return 1;
    }
    TestHost host;
    AudioBuffers audio(2, 2, 512);
    {
        // One instance first, so that what every instance shares (the library's pages, the
        // host's buffers, one-time tables) is not counted per instance.
        ClapPluginHandle warm(library, host);
        if (!warm || !warm.start(48000.0, 512)) {
            std::fprintf(stderr, "skarnvel_memory_bench: the plug-in did not start\n");
            return 1;
        }
        warm.process(&audio, nullptr, nullptr, 512);
    }
    std::vector<std::unique_ptr<ClapPluginHandle>> plugins;
    plugins.reserve(static_cast<std::size_t>(count));
    const long before = resident_bytes();
    for (int i = 0; i < count; ++i) {
        plugins.push_back(std::make_unique<ClapPluginHandle>(library, host));
        if (!*plugins.back() || !plugins.back()->start(48000.0, 512)) {
            std::fprintf(stderr, "skarnvel_memory_bench: instance %d did not start\n", i);
            return 1;
        }
    }
    const long activated = resident_bytes();
    for (auto& p : plugins) p->process(&audio, nullptr, nullptr, 512);
    const long processed = resident_bytes();
    std::printf("instances                          %d\n", count);
    std::printf("resident bytes per activated instance   %ld\n", (activated - before) / count);
    std::printf("after one stereo 512-frame block each    %ld\n", (processed - before) / count);
    return 0;
}
