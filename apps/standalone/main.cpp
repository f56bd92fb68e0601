// skarnvel-standalone: plays a guitar through the Skarnvel plug-in without a DAW. The plug-in
// is loaded from its CLAP file exactly as a DAW loads it, so it sounds as it does there; the
// audio devices come from the audio I/O library.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#endif
#ifdef SKARNVEL_STANDALONE_JACK
#include <jack/jack.h>
#endif
#ifdef SKARNVEL_STANDALONE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "audio_io.h"
#include "host/clap_session.h"
#include "play_through.h"
#include "plugin/factory_presets.h"
#include "plugin/identity.h"
#include "plugin/params.h"
#include "plugin/version.h"
#include "settings.h"

namespace fs = std::filesystem;
using namespace skarnvel;
using namespace skarnvel::standalone;

namespace {

constexpr const char* program = "skarnvel-standalone";

struct Options {
    bool no_gui = false;
    bool list_devices = false;
    std::optional<std::string> api;
    std::optional<std::string> device;
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::optional<std::uint32_t> rate;
    std::optional<std::uint32_t> buffer;
    std::optional<std::uint32_t> channel;  // 0: stereo
    std::optional<std::string> preset;
    std::optional<std::string> state;
    std::string plugin;
};

const char* usage_text =
    "usage: skarnvel-standalone [options]\n"
    "Plays your guitar through the Skarnvel pedal, without a DAW.\n"
    "  --no-gui              run without a window (stop with Ctrl+C)\n"
    "  --list-devices        list the audio devices and exit\n"
    "  --api NAME            the audio system: jack, alsa or pulse (default: the first with a device)\n"
    "  --device NAME         the audio device for input and output (a name or number from --list-devices)\n"
    "  --input NAME          the input device\n"
    "  --output NAME         the output device\n"
    "  --channel N|stereo    the input channel the guitar is on (1, 2, ...; it feeds both outputs),\n"
    "                        or stereo in and out (default 1)\n"
    "  --rate HZ             44100, 48000, 88200 or 96000 (default: the device's own)\n"
    "  --buffer FRAMES       frames per block, 16 to 8192 (default 256)\n"
    "  --preset NAME         start from a factory preset (e.g. \"Bone Saw\")\n"
    "  --state FILE          start from a saved state blob or a preset file\n"
    "  --plugin FILE         the Skarnvel.clap to load (default: the installed one)\n"
    "  --version             print the version and exit\n"
    "The settings and the pedal's state are saved on exit and restored on the next start.\n";

[[noreturn]] void fail(const std::string& message, int code = 1) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::exit(code);
}
[[noreturn]] void usage_error(const std::string& message) { fail(message + " (see --help)", 2); }
void note(const std::string& message) { std::fprintf(stderr, "%s: %s\n", program, message.c_str()); }

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string rates_text(const std::vector<std::uint32_t>& rates) {
    std::string text;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        if (i > 0) text += i + 1 == rates.size() ? " or " : ", ";
        text += std::to_string(rates[i]);
    }
    return text + " Hz";
}
std::vector<std::uint32_t> engine_rates() { return {std::begin(supported_rates), std::end(supported_rates)}; }

std::optional<std::uint32_t> whole_number(const std::string& text) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

const plugin::FactoryPreset* find_preset(const std::string& name) {
    for (const auto& preset : plugin::factory_presets) {
        if (lower(std::string(preset.name)) == lower(name)) return &preset;
    }
    return nullptr;
}

std::string preset_names() {
    std::string names;
    for (const auto& preset : plugin::factory_presets) names += (names.empty() ? "" : ", ") + std::string(preset.name);
    return names;
}

Options parse(int argc, char** argv) {
    Options o;
    auto need = [&](int& i) -> std::string {
        if (i + 1 >= argc) usage_error(std::string("option ") + argv[i] + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(usage_text, stdout);
            std::exit(0);
        } else if (arg == "--version") {
            std::printf("%s %.*s\n", program, static_cast<int>(plugin::version.size()), plugin::version.data());
            std::exit(0);
        } else if (arg == "--no-gui") {
            o.no_gui = true;
        } else if (arg == "--list-devices") {
            o.list_devices = true;
        } else if (arg == "--api") {
            o.api = need(i);
        } else if (arg == "--device") {
            o.device = need(i);
        } else if (arg == "--input") {
            o.input = need(i);
        } else if (arg == "--output") {
            o.output = need(i);
        } else if (arg == "--rate") {
            const std::string v = need(i);
            const auto n = whole_number(v);
            if (!n || !is_supported_rate(*n)) {
                usage_error("Skarnvel runs at " + rates_text(engine_rates()) + ", not '" + v + "'");
            }
            o.rate = *n;
        } else if (arg == "--buffer") {
            const std::string v = need(i);
            const auto n = whole_number(v);
            if (!n || *n < 16 || *n > 8192) usage_error("--buffer takes 16 to 8192 frames, not '" + v + "'");
            o.buffer = *n;
        } else if (arg == "--channel") {
            const std::string v = need(i);
            const auto n = whole_number(v);
            if (lower(v) == "stereo") {
                o.channel = 0;
            } else if (n && *n >= 1 && *n <= 256) {
                o.channel = *n;
            } else {
                usage_error("--channel takes an input channel from 1 or 'stereo', not '" + v + "'");
            }
        } else if (arg == "--preset") {
            o.preset = need(i);
        } else if (arg == "--state") {
            o.state = need(i);
        } else if (arg == "--plugin") {
            o.plugin = need(i);
        } else {
            usage_error("unknown " + std::string(!arg.empty() && arg[0] == '-' ? "option" : "argument") + " '" + arg +
                        "'");
        }
    }
    if (o.device && (o.input || o.output)) usage_error("--device names both devices; give it or --input/--output");
    if (o.preset && o.state) usage_error("--preset and --state exclude each other");
    if (o.preset && !find_preset(*o.preset)) {
        usage_error("unknown preset '" + *o.preset + "'; the factory presets are: " + preset_names());
    }
    return o;
}

fs::path executable_folder() {
#ifdef _WIN32
    wchar_t buffer[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, MAX_PATH);
    if (n == 0 || n == MAX_PATH) return {};
    return fs::path(buffer).parent_path();
#else
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
#endif
}

// The plug-in of the same build, then the one installed beside this program, then the user's.
std::string default_plugin_path() {
#ifdef SKARNVEL_BUILT_CLAP
    if (fs::exists(SKARNVEL_BUILT_CLAP)) return SKARNVEL_BUILT_CLAP;
#endif
    const fs::path here = executable_folder();
#ifdef _WIN32
    if (!here.empty() && fs::exists(here / "Skarnvel.clap")) return (here / "Skarnvel.clap").string();
    if (const char* common = std::getenv("COMMONPROGRAMFILES")) {
        return (fs::path(common) / "CLAP" / "Skarnvel.clap").string();
    }
#else
    if (!here.empty() && fs::exists(here / ".." / "lib" / "clap" / "Skarnvel.clap")) {
        return (here / ".." / "lib" / "clap" / "Skarnvel.clap").lexically_normal().string();
    }
    if (const char* home = std::getenv("HOME")) return std::string(home) + "/.clap/Skarnvel.clap";
#endif
    return "Skarnvel.clap";
}

// Finds a device by name (exact, then ignoring case) or by its number in --list-devices.
const Device* find_device(const std::vector<Device>& devices, const std::string& name) {
    for (const auto& d : devices) {
        if (d.name == name) return &d;
    }
    for (const auto& d : devices) {
        if (lower(d.name) == lower(name)) return &d;
    }
    if (const auto n = whole_number(name)) {
        for (const auto& d : devices) {
            if (d.id == *n) return &d;
        }
    }
    return nullptr;
}

const Device* default_device(const std::vector<Device>& devices, bool input) {
    for (const auto& d : devices) {
        if ((input ? d.default_input : d.default_output) && (input ? d.inputs : d.outputs) > 0) return &d;
    }
    for (const auto& d : devices) {
        if ((input ? d.inputs : d.outputs) > 0) return &d;
    }
    return nullptr;
}

void list_devices(const std::string& api) {
    std::vector<std::string> systems;
    if (api.empty()) {
        systems = AudioIo::system_names();
    } else {
        systems.push_back(api);
    }
    bool any = false;
    for (const auto& system : systems) {
        std::string error;
        auto io = AudioIo::create(system, error);
        if (!io) fail(error);
        const auto devices = io->devices();
        if (devices.empty()) continue;
        any = true;
        std::printf("%s (--api %s):\n", io->system_display_name().c_str(), io->system_name().c_str());
        for (const auto& d : devices) {
            std::vector<std::uint32_t> ours;
            for (std::uint32_t r : d.rates) {
                if (is_supported_rate(r)) ours.push_back(r);
            }
            std::printf("  %u: %s  (%u in, %u out%s%s; %s)\n", d.id, d.name.c_str(), d.inputs, d.outputs,
                        d.default_input ? ", default input" : "", d.default_output ? ", default output" : "",
                        ours.empty() ? "none of the rates Skarnvel runs" : rates_text(ours).c_str());
        }
    }
    if (!any) {
        std::string names;
        for (const auto& s : systems) names += (names.empty() ? "" : ", ") + s;
        std::printf("no audio devices found (looked in: %s)\n", names.c_str());
    }
}

// The pedal's starting state: --state or --preset when given, else the saved state, else the
// plug-in's defaults.
void load_start_state(host::ClapSession& session, const Options& o, const fs::path& saved_state) {
    std::string error;
    if (o.state) {
        std::vector<std::uint8_t> bytes;
        constexpr std::size_t cap = (std::size_t{64} << 20) + 262144 + 20;  // the largest preset file
        if (!read_file(*o.state, cap, bytes, error)) fail("cannot use state file: " + error);
        const bool is_preset_file = bytes.size() >= 4 && std::memcmp(bytes.data(), "TRPS", 4) == 0;
        const bool ok = is_preset_file ? session.load_preset_file(fs::absolute(*o.state).string(), error)
                                       : session.load_state(bytes, error);
        if (!ok) fail("the plug-in refused the state in '" + *o.state + "'" + (error.empty() ? "" : ": " + error));
        return;
    }
    if (o.preset) {
        std::vector<std::pair<std::uint32_t, double>> values;
        for (const auto& [id, normalized] : plugin::targets(*find_preset(*o.preset))) {
            values.emplace_back(id, plugin::to_plain(*plugin::find_param(id), normalized));
        }
        if (!session.set_values(values, error)) fail(error);
        return;
    }
    if (saved_state.empty() || !fs::exists(saved_state)) return;
    std::vector<std::uint8_t> bytes;
    if (!read_file(saved_state, std::size_t{1} << 20, bytes, error) || !session.load_state(bytes, error)) {
        note("the saved pedal state '" + saved_state.string() + "' is damaged (" + (error.empty() ? "refused" : error) +
             "); starting from the pedal's defaults");
    }
}

Settings load_settings(const fs::path& path) {
    Settings s;
    if (path.empty() || !fs::exists(path)) return s;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!read_file(path, 65536, bytes, error) || !parse_settings(std::string(bytes.begin(), bytes.end()), s, error)) {
        note("the settings file '" + path.string() + "' is damaged (" + error + "); using the defaults");
        return Settings{};
    }
    return s;
}

void save_all(host::ClapSession& session, const Settings& settings, const fs::path& folder) {
    if (folder.empty()) {
        note("no configuration folder (HOME is not set); the settings and the pedal's state are not saved");
        return;
    }
    std::string error;
    const std::string text = format_settings(settings);
    if (!write_file(settings_path(folder), text.data(), text.size(), error)) note(error);
    std::vector<std::uint8_t> blob;
    if (!session.save_state(blob, error) || !write_file(state_path(folder), blob.data(), blob.size(), error)) {
        note("the pedal's state was not saved: " + error);
    }
}

// The stream the settings ask for, resolved against the devices there are. Fails with one line.
struct Plan {
    StreamRequest request;
    std::string input_name;
    std::string output_name;
    bool strict_buffer = false;
};

Plan plan_stream(AudioIo& io, const Options& o, const Settings& saved) {
    const auto devices = io.devices();
    const std::string system = io.system_display_name();
    if (devices.empty()) fail("no audio devices found in " + system);
    auto pick = [&](const std::optional<std::string>& asked, const std::string& remembered, bool input) {
        const char* role = input ? "input" : "output";
        if (asked) {
            const Device* d = find_device(devices, *asked);
            if (d == nullptr) fail("no audio device '" + *asked + "' in " + system + " (see --list-devices)");
            if ((input ? d->inputs : d->outputs) == 0) fail("the device '" + d->name + "' has no " + role + "s");
            return *d;
        }
        if (!remembered.empty()) {
            const Device* d = find_device(devices, remembered);
            if (d != nullptr && (input ? d->inputs : d->outputs) > 0) return *d;
            note("the saved " + std::string(role) + " device '" + remembered + "' is not there; using the default");
        }
        const Device* d = default_device(devices, input);
        if (d == nullptr) fail("no audio " + std::string(role) + " device in " + system);
        return *d;
    };
    const std::optional<std::string> asked_in = o.device ? o.device : o.input;
    const std::optional<std::string> asked_out = o.device ? o.device : o.output;
    // A saved device of another audio system means nothing here.
    const bool same_system = saved.api.empty() || saved.api == io.system_name();
    const Device in = pick(asked_in, same_system ? saved.input_device : "", true);
    const Device out = pick(asked_out, same_system ? saved.output_device : "", false);

    Plan plan;
    plan.input_name = in.name;
    plan.output_name = out.name;
    StreamRequest& r = plan.request;
    r.input_device = in.id;
    r.output_device = out.id;
    const std::uint32_t channel = o.channel.value_or(saved.input_channel);
    if (channel == 0) {
        if (in.inputs < 2) fail("the device '" + in.name + "' has one input; stereo needs two");
        if (out.outputs < 2) fail("the device '" + out.name + "' has one output; stereo needs two");
        r.input_channels = 2;
        r.first_input_channel = 0;
        r.output_channels = 2;
    } else {
        if (channel > in.inputs) {
            if (o.channel) {
                fail("the device '" + in.name + "' has " + std::to_string(in.inputs) + " input" +
                     (in.inputs == 1 ? "" : "s") + "; there is no input channel " + std::to_string(channel));
            }
            note("the saved input channel " + std::to_string(channel) + " is not on '" + in.name +
                 "'; using channel 1");
        }
        r.input_channels = 1;
        r.first_input_channel = channel <= in.inputs ? channel - 1 : 0;
        r.output_channels = std::min<std::uint32_t>(out.outputs, 2);
    }

    // The rates both devices run; when a device reports none, its rate is tried when opening.
    std::vector<std::uint32_t> offered = in.rates;
    if (out.id != in.id) {
        std::vector<std::uint32_t> both;
        for (std::uint32_t rate : offered) {
            if (std::find(out.rates.begin(), out.rates.end(), rate) != out.rates.end()) both.push_back(rate);
        }
        offered = in.rates.empty() ? out.rates : out.rates.empty() ? in.rates : both;
    }
    const auto offers = [&](std::uint32_t rate) {
        return offered.empty() || std::find(offered.begin(), offered.end(), rate) != offered.end();
    };
    const std::string device_text =
        in.id == out.id ? "the device '" + in.name + "'" : "the devices '" + in.name + "' and '" + out.name + "'";
    if (o.rate) {
        if (!offers(*o.rate)) {
            fail(device_text + " do" + (in.id == out.id ? "es" : "") + " not run at " + std::to_string(*o.rate) +
                 " Hz; " + (offered.empty() ? "" : "offered: " + rates_text(offered)));
        }
        r.rate = *o.rate;
    } else {
        std::vector<std::uint32_t> candidates;
        if (saved.rate != 0) candidates.push_back(saved.rate);
        if (in.preferred_rate != 0) candidates.push_back(in.preferred_rate);
        candidates.insert(candidates.end(), {48000, 44100, 96000, 88200});
        r.rate = 0;
        for (std::uint32_t rate : candidates) {
            if (is_supported_rate(rate) && offers(rate)) {
                r.rate = rate;
                break;
            }
        }
        if (r.rate == 0) {
            fail(device_text + " offer" + (in.id == out.id ? "s" : "") + " none of the rates Skarnvel runs (" +
                 rates_text(engine_rates()) + "); " + (in.id == out.id ? "it runs at " : "they run at ") +
                 rates_text(offered));
        }
    }
    r.buffer = o.buffer.value_or(saved.buffer);
    plan.strict_buffer = o.buffer.has_value();
    return plan;
}

#ifdef _WIN32
std::atomic<bool> stop_asked{false};
BOOL WINAPI on_console_event(DWORD) {
    stop_asked.store(true);
    return TRUE;
}
#endif

// Blocks the stop signals in every thread the process starts from here on, so the main thread
// alone takes them, synchronously, in wait_for_stop.
void catch_stop_signals() {
#ifdef _WIN32
    SetConsoleCtrlHandler(on_console_event, TRUE);
#else
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
#endif
}

// Waits up to `ms` for Ctrl+C (or a termination request); true when one came.
bool wait_for_stop(int ms) {
#ifdef _WIN32
    Sleep(static_cast<DWORD>(ms));
    return stop_asked.load();
#else
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    timespec timeout{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    return sigtimedwait(&set, nullptr, &timeout) > 0;
#endif
}

#ifdef SKARNVEL_STANDALONE_ALSA
void ignore_alsa(const char*, int, const char*, int, const char*, ...) {}
#endif

// The JACK and ALSA client libraries print their own lines when no server runs or no card is
// there, while every system is probed; the program says what matters in one line of its own.
void quiet_audio_libraries() {
#ifdef SKARNVEL_STANDALONE_JACK
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
#endif
#ifdef SKARNVEL_STANDALONE_ALSA
    snd_lib_error_set_handler(&ignore_alsa);
#endif
}

int run_headless(const Options& o) {
    const fs::path folder = config_folder();
    Settings settings = load_settings(folder.empty() ? fs::path() : settings_path(folder));

    std::string error;
    auto session = host::ClapSession::open(o.plugin, plugin::identity.plugin_id, error, program);
    if (!session) fail(error);
    load_start_state(*session, o, folder.empty() ? fs::path() : state_path(folder));

    auto io = AudioIo::create(o.api.value_or(settings.api), error);
    if (!io) fail(error);
    const Plan plan = plan_stream(*io, o, settings);
    const StreamRequest& r = plan.request;
    const std::uint32_t plugin_channels = r.input_channels;
    if (!session->set_channels(plugin_channels, error)) fail(error);

    // The plug-in is activated for the largest block the device may give; the device's
    // own size is known only once the stream is open, so the largest the program asks for is
    // used, and PlayThrough splits anything larger.
    constexpr std::uint32_t max_block = 8192;
    PlayThrough play(*session, plugin_channels, r.output_channels, max_block);
    std::uint32_t buffer = 0;
    if (!io->open(r, play, buffer, error)) {
        fail("cannot open " +
             (plan.input_name == plan.output_name ? "'" + plan.input_name + "'"
                                                  : "'" + plan.input_name + "' and '" + plan.output_name + "'") +
             " at " + std::to_string(r.rate) + " Hz: " + error);
    }
    if (buffer != r.buffer) {
        if (plan.strict_buffer) {
            io->close();
            fail("the device runs with blocks of " + std::to_string(buffer) + " frames and does not take " +
                 std::to_string(r.buffer) + " (leave out --buffer to use its size)");
        }
        if (settings.buffer != Settings{}.buffer) {
            note("the device runs with blocks of " + std::to_string(buffer) + " frames, not " +
                 std::to_string(r.buffer));
        }
    }
    if (!session->start(r.rate, max_block, error)) fail(error);
    if (!io->start(error)) {
        io->close();
        fail("cannot start the audio device: " + error);
    }

    settings.api = io->system_name();
    settings.input_device = plan.input_name;
    settings.output_device = plan.output_name;
    settings.rate = r.rate;
    settings.buffer = buffer;
    settings.input_channel = r.input_channels == 2 ? 0 : r.first_input_channel + 1;

    char latency[32];
    std::snprintf(latency, sizeof latency, "%.1f", 1000.0 * buffer / r.rate);
    const std::string routing = r.input_channels == 2 ? "stereo"
                                                      : "input channel " + std::to_string(r.first_input_channel + 1) +
                                                            (r.output_channels == 2 ? " to both outputs" : "");
    std::printf("%s: playing through %s at %u Hz, %u frames (%s ms), %s; Ctrl+C stops\n", program,
                plan.input_name == plan.output_name
                    ? ("'" + plan.input_name + "'").c_str()
                    : ("'" + plan.input_name + "' -> '" + plan.output_name + "'").c_str(),
                r.rate, buffer, latency, routing.c_str());
    std::fflush(stdout);

    // Watches for Ctrl+C, for the device failing, and for a device that stops calling back.
    int status = 0;
    std::uint64_t last_blocks = play.blocks();
    auto last_progress = std::chrono::steady_clock::now();
    const auto stall = std::chrono::milliseconds(std::max<long>(2000, 8L * 1000L * buffer / r.rate));
    bool reported_plugin_failure = false;
    for (;;) {
        if (wait_for_stop(50)) break;
        std::string why;
        if (!io->healthy(why)) {
            note("the audio device stopped: " + why);
            status = 1;
            break;
        }
        const std::uint64_t blocks = play.blocks();
        const auto now = std::chrono::steady_clock::now();
        if (blocks != last_blocks) {
            last_blocks = blocks;
            last_progress = now;
        } else if (now - last_progress > stall) {
            note("the audio device stopped: no audio for " +
                 std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - last_progress).count()) + " s");
            status = 1;
            break;
        }
        if (play.plugin_failed() && !reported_plugin_failure) {
            note("the plug-in reported a processing error; its output is silent");
            reported_plugin_failure = true;
        }
    }
    io->close();
    session->stop();
    save_all(*session, settings, folder);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    catch_stop_signals();
    quiet_audio_libraries();
    // The audio library writes its own notes to std::cerr (a JACK server leaving, for one);
    // the program reports what happened in its own lines on stderr, so those are dropped.
    std::cerr.rdbuf(nullptr);
    Options o = parse(argc, argv);
    if (o.plugin.empty()) o.plugin = default_plugin_path();
    if (o.list_devices) {
        list_devices(o.api.value_or(""));
        return 0;
    }
    if (!o.no_gui) usage_error("this build has no window yet; run it with --no-gui");
    return run_headless(o);
}
