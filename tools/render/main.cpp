// skarnvel-render: renders an audio file (or the built-in riff) through the Skarnvel CLAP
// plug-in, loaded from its file exactly as a DAW loads it.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "audio_file.h"
#include "host/clap_session.h"
#include "host/command_line.h"
#include "host/text_paths.h"
#include "plugin/factory_presets.h"
#include "plugin/identity.h"
#include "plugin/params.h"
#include "plugin/version.h"
#include "riff.h"

namespace fs = std::filesystem;
using namespace skarnvel;
using namespace skarnvel::render;
using namespace skarnvel::host;

namespace {

constexpr std::array<std::uint32_t, 4> supported_rates{44100, 48000, 88200, 96000};
constexpr std::uint32_t riff_rate = 48000;

struct Options {
    std::string input;
    std::string output;
    std::string plugin;
    std::optional<std::string> preset;
    std::vector<std::string> sets;
    std::optional<std::string> state;
    std::uint32_t block = 512;
    std::optional<std::string> all_presets;
    std::optional<std::string> write_riff;
    bool float_output = false;
    bool resample = false;
    bool quiet = false;
};

const char* usage_text =
    "usage: skarnvel-render [options] [INPUT] -o OUTPUT\n"
    "Renders INPUT (WAV, FLAC, AIFF; mono or stereo), or a built-in guitar riff when no INPUT is\n"
    "given, through the Skarnvel CLAP plug-in.\n"
    "  -o, --output FILE     output WAV file (24-bit; same rate and channels as the input)\n"
    "  --float               write 32-bit float samples\n"
    "  --preset NAME         start from a factory preset (e.g. \"Bone Saw\")\n"
    "  --set NAME=VALUE      set a parameter by its name (\"Distortion=0.8\", \"Mode=Swedish\",\n"
    "                        \"Bypass=On\"); may be repeated, applied after --preset\n"
    "  --state FILE          start from a saved state blob or a preset file\n"
    "  --block N             host block size in frames, 1 to 16384 (default 512)\n"
    "  --all-presets DIR     render one file per factory preset into DIR\n"
    "  --resample            convert other sample rates to the nearest supported one and back\n"
    "  --plugin FILE         the Skarnvel.clap to load (default: the build's, else ~/.clap)\n"
    "  --write-riff FILE     also write the dry built-in riff\n"
    "  -q, --quiet           no progress bar and no summary\n"
    "  --version             print the version and exit\n";

[[noreturn]] void fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "skarnvel-render: %s\n", message.c_str());
    std::exit(code);
}

[[noreturn]] void usage_error(const std::string& message) { fail(message + " (see --help)", 2); }

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string preset_names() {
    std::string names;
    for (const auto& preset : plugin::factory_presets) {
        if (!names.empty()) names += ", ";
        names += preset.name;
    }
    return names;
}

const plugin::FactoryPreset* find_preset(const std::string& name) {
    for (const auto& preset : plugin::factory_presets) {
        if (lower(std::string(preset.name)) == lower(name)) return &preset;
    }
    return nullptr;
}

Options parse(int argc, char** argv) {
    Options o;
    CommandLine a(argc, argv, usage_error);
    while (a.next()) {
        a.answer_help_and_version(usage_text, "skarnvel-render", plugin::version);
        const std::string& arg = a.arg();
        if (a.take("-o", o.output) || a.take("--output", o.output) || a.take("--preset", o.preset) ||
            a.take("--state", o.state) || a.take("--all-presets", o.all_presets) || a.take("--plugin", o.plugin) ||
            a.take("--write-riff", o.write_riff)) {
        } else if (a.is("--float")) {
            o.float_output = true;
        } else if (a.is("--set")) {
            o.sets.push_back(a.value());
        } else if (a.is("--block")) {
            const std::string v = a.value();
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(v.c_str(), &end, 10);
            if (v.empty() || *end != '\0' || errno != 0 || n < 1 || n > 16384) {
                usage_error("--block takes a whole number of frames from 1 to 16384, not '" + v + "'");
            }
            o.block = static_cast<std::uint32_t>(n);
        } else if (a.is("--resample")) {
            o.resample = true;
        } else if (a.is("-q") || a.is("--quiet")) {
            o.quiet = true;
        } else if (!arg.empty() && arg[0] == '-') {
            usage_error("unknown option '" + arg + "'");
        } else if (o.input.empty()) {
            o.input = arg;
        } else {
            usage_error("more than one input file given ('" + o.input + "' and '" + arg + "')");
        }
    }
    if (o.output.empty() && !o.all_presets && !o.write_riff) usage_error("no output file: give -o FILE");
    if (o.all_presets && o.preset) usage_error("--all-presets and --preset exclude each other");
    if (o.preset && !find_preset(*o.preset)) {
        usage_error("unknown preset '" + *o.preset + "'; the factory presets are: " + preset_names());
    }
    return o;
}

std::string default_plugin_path() {
#ifdef SKARNVEL_BUILT_CLAP
    if (fs::exists(SKARNVEL_BUILT_CLAP)) return SKARNVEL_BUILT_CLAP;
#endif
    if (const fs::path home = environment_path("HOME"); !home.empty()) return utf8_of(home / ".clap" / "Skarnvel.clap");
    return "Skarnvel.clap";
}

// --set NAME=VALUE: the parameter by its host name, the value as a number in its range, or, for
// stepped parameters, one of the names the plug-in shows for its steps.
std::pair<std::uint32_t, double> parse_set(const ClapSession& session, const std::string& text) {
    const auto eq = text.find('=');
    if (eq == std::string::npos) usage_error("--set takes NAME=VALUE, not '" + text + "'");
    const std::string name = text.substr(0, eq);
    const std::string value = text.substr(eq + 1);
    const ParamDescription* param = nullptr;
    std::string names;
    for (const auto& p : session.params()) {
        if (lower(p.name) == lower(name)) param = &p;
        if (!names.empty()) names += ", ";
        names += p.name;
    }
    if (param == nullptr) usage_error("unknown parameter '" + name + "'; the parameters are: " + names);
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    const bool is_number = !value.empty() && *end == '\0' && std::isfinite(number);
    if (param->stepped) {
        std::string choices;
        for (auto step = static_cast<int>(param->min); step <= static_cast<int>(param->max); ++step) {
            const auto shown = plugin::format_value(param->id, step);
            const std::string label = shown ? *shown : std::to_string(step);
            if (lower(label) == lower(value) || (is_number && number == step)) return {param->id, step};
            if (!choices.empty()) choices += ", ";
            choices += label;
        }
        usage_error(param->name + " takes one of " + choices + ", not '" + value + "'");
    }
    if (!is_number || number < param->min || number > param->max) {
        char range[96];
        std::snprintf(range, sizeof range, "a number from %g to %g", param->min, param->max);
        usage_error(param->name + " takes " + range + ", not '" + value + "'");
    }
    return {param->id, number};
}

std::vector<std::uint8_t> read_state_file(const std::string& path) {
    std::ifstream in(path_from_utf8(path), std::ios::binary);
    if (!in) fail("cannot read state file '" + path + "'");
    std::vector<std::uint8_t> bytes;
    constexpr std::size_t cap = (std::size_t{64} << 20) + 262144 + 20;  // the largest preset file
    char chunk[65536];
    while (in) {
        in.read(chunk, sizeof chunk);
        bytes.insert(bytes.end(), chunk, chunk + in.gcount());
        if (bytes.size() > cap) fail("state file '" + path + "' is too large to be a Skarnvel state");
    }
    return bytes;
}

struct Levels {
    double peak = 0.0;
    double rms = 0.0;
};
Levels measure(const Audio& a) {
    Levels l;
    double sum = 0.0;
    for (float s : a.samples) {
        const double v = std::fabs(static_cast<double>(s));
        if (v > l.peak) l.peak = v;
        sum += v * v;
    }
    l.rms = a.samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(a.samples.size()));
    return l;
}
std::string dbfs(double v) {
    if (v <= 0.0) return "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 20.0 * std::log10(v));
    return text;
}

class Progress {
  public:
    explicit Progress(bool enabled) : enabled_(enabled && ::isatty(STDERR_FILENO)) {}
    void update(double fraction) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        const int width = 40;
        const int filled = static_cast<int>(fraction * width);
        std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), ' ').c_str(),
                     static_cast<int>(fraction * 100.0));
        std::fflush(stderr);
    }
    void finish() {
        if (shown_) std::fprintf(stderr, "\r%60s\r", "");
    }

  private:
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_{};
};

// Renders `in` (at a supported rate) through a fresh instance with the given settings.
Audio render_through_plugin(const Options& o, const Audio& in, const plugin::FactoryPreset* preset,
                            double& seconds_spent) {
    std::string error;
    auto session = ClapSession::open(o.plugin, plugin::identity.plugin_id, error);
    if (!session) fail(error);
    if (!session->set_channels(in.channels, error)) fail(error);
    if (o.state) {
        const auto bytes = read_state_file(*o.state);
        const bool is_preset_file = bytes.size() >= 4 && std::memcmp(bytes.data(), "TRPS", 4) == 0;
        const bool ok = is_preset_file
                            ? session->load_preset_file(utf8_of(fs::absolute(path_from_utf8(*o.state))), error)
                            : session->load_state(bytes, error);
        if (!ok) fail("the plug-in refused the state in '" + *o.state + "'" + (error.empty() ? "" : ": " + error));
    }
    std::vector<std::pair<std::uint32_t, double>> values;
    if (preset != nullptr) {
        for (const auto& [id, normalized] : plugin::targets(*preset)) {
            values.emplace_back(id, plugin::to_plain(*plugin::find_param(id), normalized));
        }
    }
    for (const auto& set : o.sets) values.push_back(parse_set(*session, set));
    if (!values.empty() && !session->set_values(values, error)) fail(error);
    if (!session->start(in.rate, o.block, error)) fail(error);

    Audio out = in;
    const std::size_t frames = in.frames();
    std::vector<std::vector<float>> planar(in.channels, std::vector<float>(o.block));
    std::vector<float*> pointers(in.channels);
    for (std::uint32_t c = 0; c < in.channels; ++c) pointers[c] = planar[c].data();
    Progress progress(!o.quiet);
    const auto begin = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < frames; at += o.block) {
        const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(o.block, frames - at));
        for (std::uint32_t c = 0; c < in.channels; ++c) {
            for (std::uint32_t i = 0; i < n; ++i) planar[c][i] = in.samples[(at + i) * in.channels + c];
        }
        if (!session->process(pointers.data(), in.channels, n)) fail("the plug-in reported a processing error");
        for (std::uint32_t c = 0; c < in.channels; ++c) {
            for (std::uint32_t i = 0; i < n; ++i) out.samples[(at + i) * in.channels + c] = planar[c][i];
        }
        progress.update(static_cast<double>(at + n) / static_cast<double>(frames));
    }
    seconds_spent += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    progress.finish();
    session->stop();
    return out;
}

std::string slug(std::string_view name) {
    std::string s;
    for (char c : name) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (!s.empty() && s.back() != '-') {
            s += '-';
        }
    }
    while (!s.empty() && s.back() == '-') s.pop_back();
    return s;
}

void write_or_fail(const std::string& path, const Audio& audio, const Options& o) {
    std::string error;
    if (!write_audio(path, audio, o.float_output ? SampleFormat::Float32 : SampleFormat::Pcm24, error)) fail(error);
}

// The whole run; every error ends it through fail or usage_error.
int run(int argc, char** argv) {
    Options o = parse(argc, argv);
    if (o.plugin.empty()) o.plugin = default_plugin_path();

    Audio input;
    std::string error;
    if (o.input.empty()) {
        input.rate = riff_rate;
        input.channels = 1;
        input.samples = synthesize_riff(riff_rate);
    } else if (!read_audio(o.input, input, error)) {
        fail(error);
    }
    if (input.channels < 1 || input.channels > 2) {
        fail("'" + o.input + "' has " + std::to_string(input.channels) +
             " channels; Skarnvel renders mono or stereo files only");
    }
    if (o.write_riff) write_or_fail(*o.write_riff, input, o);
    if (o.output.empty() && !o.all_presets) return 0;

    // The plug-in runs at four rates only; others are converted on request.
    Audio work = input;
    const bool supported =
        std::find(supported_rates.begin(), supported_rates.end(), input.rate) != supported_rates.end();
    if (!supported) {
        if (!o.resample) {
            fail("'" + o.input + "' is at " + std::to_string(input.rate) +
                 " Hz; Skarnvel runs at 44100, 48000, 88200 or 96000 Hz (add --resample to convert)");
        }
        std::uint32_t nearest = supported_rates[0];
        for (std::uint32_t r : supported_rates) {
            if (std::llabs(static_cast<long long>(r) - input.rate) <
                std::llabs(static_cast<long long>(nearest) - input.rate)) {
                nearest = r;
            }
        }
        if (!resample(input, nearest, work, error)) fail(error);
    }
    auto back_to_input_rate = [&](const Audio& rendered) {
        if (supported) return rendered;
        Audio converted;
        std::string e;
        if (!resample(rendered, input.rate, converted, e)) fail(e);
        converted.samples.resize(input.samples.size(), 0.0f);
        return converted;
    };

    double seconds = 0.0;
    const double audio_seconds = static_cast<double>(work.frames()) / work.rate;
    if (o.all_presets) {
        std::error_code ec;
        const fs::path folder = path_from_utf8(*o.all_presets);
        fs::create_directories(folder, ec);
        if (ec) fail("cannot create folder '" + *o.all_presets + "': " + ec.message());
        int index = 1;
        for (const auto& preset : plugin::factory_presets) {
            char prefix[8];
            std::snprintf(prefix, sizeof prefix, "%02d-", index++);
            const std::string path = utf8_of(folder / (prefix + slug(preset.name) + ".wav"));
            const Audio out = back_to_input_rate(render_through_plugin(o, work, &preset, seconds));
            write_or_fail(path, out, o);
            if (!o.quiet) {
                const Levels l = measure(out);
                std::printf("%-16s peak %6s dBFS, RMS %6s dBFS -> %s\n", std::string(preset.name).c_str(),
                            dbfs(l.peak).c_str(), dbfs(l.rms).c_str(), path.c_str());
            }
        }
        if (!o.quiet) {
            std::printf("rendered %zu presets, %.1fx real time\n", plugin::factory_presets.size(),
                        audio_seconds * static_cast<double>(plugin::factory_presets.size()) / std::max(seconds, 1e-9));
        }
        return 0;
    }

    const plugin::FactoryPreset* preset = o.preset ? find_preset(*o.preset) : nullptr;
    const Audio out = back_to_input_rate(render_through_plugin(o, work, preset, seconds));
    write_or_fail(o.output, out, o);
    if (!o.quiet) {
        const Levels a = measure(input);
        const Levels b = measure(out);
        std::printf("in: peak %s dBFS, RMS %s dBFS | out: peak %s dBFS, RMS %s dBFS | %.1fx real time -> %s\n",
                    dbfs(a.peak).c_str(), dbfs(a.rms).c_str(), dbfs(b.peak).c_str(), dbfs(b.rms).c_str(),
                    audio_seconds / std::max(seconds, 1e-9), o.output.c_str());
    }
    return 0;
}

}  // namespace

// Anything thrown on the way (out of memory, a path the file system cannot convert) ends the
// run with one line and a failure, as every other error does, rather than an abort.
int main(int argc, char** argv) {
    try {
        Utf8Arguments arguments(argc, argv);
        return run(arguments.argc(), arguments.argv());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "skarnvel-render: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "skarnvel-render: unexpected error\n");
    }
    return 1;
}
