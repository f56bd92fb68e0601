// The standalone program's pieces shared by its two faces, headless and windowed: the command
// line, the saved files, and the audio path from the chosen devices to the plug-in.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_io.h"
#include "midi_in.h"
#include "presets.h"
#include "host/clap_session.h"
#include "play_through.h"
#include "settings.h"

namespace skarnvel::standalone {

inline constexpr const char* program = "skarnvel-standalone";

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
    std::optional<std::string> midi;            // a MIDI input by name, "none", or empty for every input
    std::optional<std::uint32_t> midi_channel;  // 1-16, 0 for any
    std::string plugin;
};

// A start that cannot work, with the one line that says why and the exit code it means.
struct Refusal {
    std::string message;
    int code = 1;
};

[[noreturn]] void fail(const std::string& message, int code = 1);
void note(const std::string& message);
std::string lower(std::string s);
std::string rates_text(const std::vector<std::uint32_t>& rates);
std::vector<std::uint32_t> engine_rates();
std::optional<std::uint32_t> whole_number(const std::string& text);
std::string default_plugin_path();
void list_devices(const std::string& api);
// The audio system --api names, else the saved one, else the first with a device; a saved one
// that cannot run here gives way to the others with a note. Null with `error`.
std::unique_ptr<AudioIo> open_audio_system(const Options& o, const Settings& saved, std::string& error);

// The pedal's starting state: --state or --preset when given, else the saved state, else the
// plug-in's defaults. A bad --state or --preset ends the program (an unknown preset as a usage
// error).
void load_start_state(host::ClapSession& session, const Options& o, const std::filesystem::path& saved_state);
Settings load_settings(const std::filesystem::path& path);
void save_all(host::ClapSession& session, const Settings& settings, const std::filesystem::path& folder);

// The index in `presets.list()` of the (n + 1)-th preset of the list a program change picks
// from: the factory presets in the face's menu order, then the player's own by name. None past
// its end.
[[nodiscard]] std::optional<std::size_t> preset_for_program(const Presets& presets, std::uint32_t n);

// MIDI for one run of the program: the router over the session and the inputs the options and
// the settings ask for. Main thread.
class Midi {
  public:
    Midi(host::ClapSession& session, const Options& o, const Settings& settings);
    ~Midi();
    Midi(const Midi&) = delete;
    Midi& operator=(const Midi&) = delete;
    // Opens the inputs on the MIDI system that goes with `audio_system`. A port that cannot be
    // opened leaves MIDI off, with the reason in `message` (empty: nothing to say).
    void open(const std::string& audio_system, std::string& message);
    void close() { in_.reset(); }
    // The audio system went away (a JACK server shut down): its MIDI clients went with it, and
    // closing one of those can hang in the client library, so they are let go unclosed. True
    // when there was one; open() starts again.
    bool abandon();

    // Often, from the main loop: the preset a program change asks for (the list read again
    // first: the player may have saved one since), and a mapping just learned, for the caller
    // to load and to show.
    struct News {
        std::optional<std::size_t> preset;
        std::optional<MidiMapping> learned;
    };
    News poll(Presets& presets);
    // "controller 64 moves 'Bypass' (toggle)".
    [[nodiscard]] std::string describe(const MidiMapping& mapping) const;

    [[nodiscard]] MidiRouter& router() { return router_; }
    [[nodiscard]] const std::string& description() const { return description_; }
    [[nodiscard]] const std::string& choice() const { return choice_; }
    // Another input ("" every input, "none"), opened at once.
    void choose(const std::string& choice, const std::string& audio_system, std::string& message) {
        choice_ = choice;
        open(audio_system, message);
    }
    // The choice and the mappings, to be saved.
    void describe(Settings& settings) const;

  private:
    host::ClapSession& session_;
    MidiRouter router_;
    std::string choice_;
    std::unique_ptr<MidiIn> in_;
    std::string description_ = "MIDI off";
};

// The stream the options and the saved settings ask for, resolved against the devices there
// are. Throws Refusal.
struct Plan {
    StreamRequest request;
    std::string input_name;
    std::string output_name;
    bool strict_buffer = false;
};
Plan plan_stream(AudioIo& io, const Options& o, const Settings& saved);

// One run of the audio path: the plug-in activated at the plan's rate, the stream open and
// running through a PlayThrough. Main thread.
class Player {
  public:
    Player(host::ClapSession& session, AudioIo& io) : session_(session), io_(io) {}
    ~Player() { stop(); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Throws Refusal; afterwards nothing runs.
    void start(const Plan& plan);
    void stop();
    [[nodiscard]] bool running() const { return running_; }
    // False with `why` once the device failed or stopped calling back.
    bool healthy(std::string& why);
    void set_muted(bool muted) {
        muted_ = muted;
        if (play_) play_->set_muted(muted);
    }
    [[nodiscard]] bool muted() const { return muted_; }
    [[nodiscard]] std::uint32_t buffer() const { return buffer_; }
    [[nodiscard]] const Plan& plan() const { return plan_; }
    // The settings this run stands for, to be saved.
    void describe(Settings& settings) const;

  private:
    host::ClapSession& session_;
    AudioIo& io_;
    std::unique_ptr<PlayThrough> play_;
    Plan plan_;
    std::uint32_t buffer_ = 0;
    bool running_ = false;
    bool muted_ = false;
    bool reported_plugin_failure_ = false;
    std::uint64_t last_blocks_ = 0;
    std::chrono::steady_clock::time_point last_progress_{};
};

// True once Ctrl+C (or the console closing) asked the program to stop; Windows only (on Linux
// the stop signals are read where the program waits).
bool stop_requested();

// The windowed program; returns the exit code.
int run_window(const Options& o);

}  // namespace skarnvel::standalone
