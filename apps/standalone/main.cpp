// skarnvel-standalone: plays a guitar through the Skarnvel plug-in without a DAW. The plug-in
// is loaded from its CLAP file exactly as a DAW loads it, so it sounds as it does there; the
// audio devices come from the audio I/O library.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <time.h>
#endif
#ifdef SKARNVEL_STANDALONE_JACK
#include <jack/jack.h>
#endif
#ifdef SKARNVEL_STANDALONE_ALSA
#include <alsa/asoundlib.h>
#endif

#include "app.h"
#include "host/command_line.h"
#include "host/text_paths.h"
#include "plugin/identity.h"
#include "plugin/version.h"

namespace fs = std::filesystem;
using namespace skarnvel;
using namespace skarnvel::standalone;

namespace {

[[noreturn]] void usage_error(const std::string& message) { fail(message + " (see --help)", 2); }

// The audio systems this build has, as --help names them: "jack, alsa or pulse" on Linux,
// "wasapi or ds" on Windows.
std::string systems_text() {
    const auto names = AudioIo::system_names();
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
        text += names[i];
    }
    return text;
}

std::string usage_text() {
    return "usage: skarnvel-standalone [options]\n"
           "Plays your guitar through the Skarnvel pedal, without a DAW.\n"
           "  --no-gui              run without a window (stop with Ctrl+C)\n"
           "  --list-devices        list the audio devices and exit\n"
           "  --api NAME            the audio system: " +
           systems_text() +
           " (default: the first with a device)\n"
           "  --device NAME         the audio device for input and output (a name or number from --list-devices)\n"
           "  --input NAME          the input device\n"
           "  --output NAME         the output device\n"
           "  --channel N|stereo    the input channel the guitar is on (1, 2, ...; it feeds both outputs),\n"
           "                        or stereo in and out (default 1)\n"
           "  --rate HZ             44100, 48000, 88200 or 96000 (default: the device's own)\n"
           "  --buffer FRAMES       frames per block, 16 to 8192 (default 256)\n"
           "  --midi NAME|none      the MIDI input (a name or number from --list-devices), or none;\n"
           "                        by default every input (under JACK: the program's own MIDI port)\n"
           "  --midi-channel N|any  program changes and controllers on MIDI channel 1 to 16 only (default: any)\n"
           "  --preset NAME         start from a factory preset (e.g. \"Bone Saw\")\n"
           "  --state FILE          start from a saved state blob or a preset file\n"
           "  --plugin FILE         the Skarnvel.clap to load (default: the installed one)\n"
           "  --version             print the version and exit\n"
           "The settings and the pedal's state are saved on exit and restored on the next start.\n";
}

Options parse(int argc, char** argv) {
    Options o;
    host::CommandLine a(argc, argv, usage_error);
    while (a.next()) {
        a.answer_help_and_version(usage_text().c_str(), program, plugin::version);
        const std::string& arg = a.arg();
        if (a.is("--no-gui")) {
            o.no_gui = true;
        } else if (a.is("--list-devices")) {
            o.list_devices = true;
        } else if (a.take("--api", o.api) || a.take("--device", o.device) || a.take("--input", o.input) ||
                   a.take("--output", o.output) || a.take("--preset", o.preset) || a.take("--state", o.state) ||
                   a.take("--midi", o.midi) || a.take("--plugin", o.plugin)) {
        } else if (a.is("--rate")) {
            const std::string v = a.value();
            const auto n = whole_number(v);
            if (!n || !is_supported_rate(*n)) {
                usage_error("Skarnvel runs at " + rates_text(engine_rates()) + ", not '" + v + "'");
            }
            o.rate = *n;
        } else if (a.is("--buffer")) {
            const std::string v = a.value();
            const auto n = whole_number(v);
            if (!n || *n < 16 || *n > 8192) usage_error("--buffer takes 16 to 8192 frames, not '" + v + "'");
            o.buffer = *n;
        } else if (a.is("--midi-channel")) {
            const std::string v = a.value();
            const auto n = whole_number(v);
            if (lower(v) == "any") {
                o.midi_channel = 0;
            } else if (n && *n >= 1 && *n <= 16) {
                o.midi_channel = *n;
            } else {
                usage_error("--midi-channel takes a MIDI channel from 1 to 16 or 'any', not '" + v + "'");
            }
        } else if (a.is("--channel")) {
            const std::string v = a.value();
            const auto n = whole_number(v);
            if (lower(v) == "stereo") {
                o.channel = 0;
            } else if (n && *n >= 1 && *n <= 256) {
                o.channel = *n;
            } else {
                usage_error("--channel takes an input channel from 1 or 'stereo', not '" + v + "'");
            }
        } else {
            usage_error("unknown " + std::string(!arg.empty() && arg[0] == '-' ? "option" : "argument") + " '" + arg +
                        "'");
        }
    }
    if (o.device && (o.input || o.output)) usage_error("--device names both devices; give it or --input/--output");
    if (o.preset && o.state) usage_error("--preset and --state exclude each other");
    return o;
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

#ifdef _WIN32
// A window program has no console of its own; started from one, its lines go there, and when
// its output is redirected (a script, a test) they go where they were sent.
void attach_console() {
    if (AttachConsole(ATTACH_PARENT_PROCESS) == 0) return;
    if (GetFileType(GetStdHandle(STD_OUTPUT_HANDLE)) == FILE_TYPE_UNKNOWN) std::freopen("CONOUT$", "w", stdout);
    if (GetFileType(GetStdHandle(STD_ERROR_HANDLE)) == FILE_TYPE_UNKNOWN) std::freopen("CONOUT$", "w", stderr);
}
#else
void attach_console() {}
#endif

int run_headless(const Options& o) {
    const fs::path folder = config_folder();
    Settings settings = load_settings(folder.empty() ? fs::path() : settings_path(folder));

    std::string error;
    auto session = host::ClapSession::open(o.plugin, plugin::identity.plugin_id, error, program);
    if (!session) fail(error);
    load_start_state(*session, o, folder.empty() ? fs::path() : state_path(folder));

    auto io = open_audio_system(o, settings, error);
    if (!io) fail(error);
    Player player(*session, *io);
    try {
        const Plan plan = plan_stream(*io, o, settings);
        player.start(plan);
    } catch (const Refusal& refusal) {
        fail(refusal.message, refusal.code);
    }
    const Plan& plan = player.plan();
    const StreamRequest& r = plan.request;
    if (player.buffer() != r.buffer && settings.buffer != Settings{}.buffer) {
        note("the device runs with blocks of " + std::to_string(player.buffer()) + " frames, not " +
             std::to_string(r.buffer));
    }
    // The window's mute button is remembered for the window; playing without one leaves it as saved.
    const bool remembered_mute = settings.muted;
    player.describe(settings);
    settings.muted = remembered_mute;

    Presets presets(*session, host::player_preset_folder());
    Midi midi(*session, o, settings);
    std::string midi_note;
    midi.open(io->system_name(), midi_note);
    if (!midi_note.empty()) note(midi_note);

    char latency[32];
    std::snprintf(latency, sizeof latency, "%.1f", 1000.0 * player.buffer() / r.rate);
    const std::string routing = r.input_channels == 2 ? "stereo"
                                                      : "input channel " + std::to_string(r.first_input_channel + 1) +
                                                            (r.output_channels == 2 ? " to both outputs" : "");
    const std::string devices = plan.input_name == plan.output_name
                                    ? "'" + plan.input_name + "'"
                                    : "'" + plan.input_name + "' -> '" + plan.output_name + "'";
    std::printf("%s: playing through %s at %u Hz, %u frames (%s ms), %s; %s; Ctrl+C stops\n", program, devices.c_str(),
                r.rate, player.buffer(), latency, routing.c_str(), midi.description().c_str());
    std::fflush(stdout);

    // Watches for Ctrl+C, for the device failing, and for a device that stops calling back;
    // between, what came in by MIDI.
    for (;;) {
        if (wait_for_stop(10)) break;
        const Midi::News news = midi.poll(presets);
        if (news.preset) {
            std::string why;
            const host::PresetInfo& preset = presets.list()[*news.preset];
            if (presets.load(*news.preset, player.running(), why)) {
                std::printf("%s: preset '%s'\n", program, preset.name.c_str());
                std::fflush(stdout);
            } else {
                note("the preset '" + preset.name + "' did not load: " + why);
            }
        }
        std::string why;
        if (!player.healthy(why)) {
            note("the audio device stopped: " + why);
            midi.describe(settings);
            if (io->system_name() == "jack") (void)midi.abandon();
            // Saved before the stream is closed: closing a stream whose server died can hang in
            // the audio library, and then the program leaves without waiting for it.
            save_all(*session, settings, folder);
            std::atomic<bool> closed{false};
            std::thread closer([&] {
                player.stop();
                closed.store(true);
            });
            for (int i = 0; i < 60 && !closed.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (!closed.load()) {
                note("the audio device did not close; leaving it");
                std::fflush(nullptr);
                std::_Exit(1);
            }
            closer.join();
            return 1;
        }
    }
    midi.close();
    player.stop();
    midi.describe(settings);
    save_all(*session, settings, folder);
    return 0;
}

}  // namespace

bool skarnvel::standalone::stop_requested() {
#ifdef _WIN32
    return stop_asked.load();
#else
    return false;
#endif
}

int main(int argc, char** argv) {
    attach_console();
    catch_stop_signals();
    quiet_audio_libraries();
    // The audio library writes its own notes to std::cerr (a JACK server leaving, for one);
    // the program reports what happened in its own lines on stderr, so those are dropped.
    std::cerr.rdbuf(nullptr);
    host::Utf8Arguments arguments(argc, argv);
    Options o = parse(arguments.argc(), arguments.argv());
    if (o.plugin.empty()) o.plugin = default_plugin_path();
    if (o.list_devices) {
        list_devices(o.api.value_or(""));
        return 0;
    }
    if (!o.no_gui) return run_window(o);
    return run_headless(o);
}
