// Peak resident memory of skarnvel-render over long inputs: for each length asked (default 10
// and 60 minutes), a stereo 48 kHz FLAC file of plucked notes is written to a temporary folder,
// rendered to a 24-bit WAV beside it by the tool as a separate process, and the process's peak
// resident set (from wait4) is printed with the time the render took. The render reads, plays
// and writes a chunk at a time, so the figure should not grow with the length.
// Run: skarnvel_render_memory_bench [--render TOOL] [minutes...]
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A note every half second, a low string's partials decaying, so the file compresses as a
// played take does rather than as silence.
bool write_input(const fs::path& path, int minutes) {
    constexpr int rate = 48000;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    const int note = rate / 2;
    std::vector<float> block(static_cast<std::size_t>(note) * 2);
    const double roots[] = {82.4, 110.0, 98.0, 123.5};
    const long notes = static_cast<long>(minutes) * 120;
    for (long n = 0; n < notes; ++n) {
        const double f = roots[n % 4];
        for (int i = 0; i < note; ++i) {
            const double t = static_cast<double>(i) / rate;
            const double v = 0.5 * std::exp(-5.0 * t) *
                             (std::sin(2 * M_PI * f * t) + 0.5 * std::sin(4 * M_PI * f * t + 0.3) +
                              0.25 * std::sin(6 * M_PI * f * t + 1.1));
            block[2 * static_cast<std::size_t>(i)] = static_cast<float>(v);
            block[2 * static_cast<std::size_t>(i) + 1] = static_cast<float>(v * 0.9);
        }
        if (sf_writef_float(file, block.data(), note) != note) {
            sf_close(file);
            return false;
        }
    }
    return sf_close(file) == 0;
}

struct Run {
    bool ok = false;
    long peak_kib = 0;
    double seconds = 0.0;
};

Run render(const std::string& tool, const fs::path& in, const fs::path& out) {
    Run r;
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return r;
    if (pid == 0) {
        ::execl(tool.c_str(), tool.c_str(), "-q", "--plugin", SKARNVEL_BUILT_CLAP, in.c_str(), "-o", out.c_str(),
                static_cast<char*>(nullptr));
        std::_Exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(pid, &status, 0, &usage) != pid) return r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    r.peak_kib = usage.ru_maxrss;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    std::string tool = SKARNVEL_RENDER_TOOL;
    std::vector<int> lengths;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--render" && i + 1 < argc) {
            tool = argv[++i];
        } else if (std::atoi(arg.c_str()) > 0) {
            lengths.push_back(std::atoi(arg.c_str()));
        } else {
            std::fprintf(stderr, "usage: skarnvel_render_memory_bench [--render TOOL] [minutes...]\n");
            return 2;
        }
    }
    if (lengths.empty()) lengths = {10, 60};
    const fs::path dir = fs::temp_directory_path() / ("skarnvel-render-memory-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    int failures = 0;
    std::printf("%-8s %-14s %-16s %s\n", "minutes", "FLAC input", "peak resident", "render");
    for (const int minutes : lengths) {
        const fs::path in = dir / "in.flac";
        const fs::path out = dir / "out.wav";
        if (!write_input(in, minutes)) {
            std::fprintf(stderr, "skarnvel_render_memory_bench: cannot write the input in %s\n", dir.c_str());
            ++failures;
            break;
        }
        const Run r = render(tool, in, out);
        if (!r.ok) {
            std::fprintf(stderr, "skarnvel_render_memory_bench: the render of %d minutes failed\n", minutes);
            ++failures;
        }
        std::printf("%-8d %-14s %-16s %.1f s\n", minutes, (std::to_string(fs::file_size(in) / 1000000) + " MB").c_str(),
                    (std::to_string(r.peak_kib / 1024) + " MiB").c_str(), r.seconds);
        std::fflush(stdout);
        fs::remove(in);
        fs::remove(out);
    }
    fs::remove_all(dir);
    return failures == 0 ? 0 : 1;
}
