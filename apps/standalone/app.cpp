/*
 * Turns the command-line options and the saved settings into a running audio and MIDI setup, and
 * writes the result back as settings. plan_stream only decides: it checks the wishes against the
 * devices present and returns a Plan, which Player::start then carries out against the device and
 * the plug-in session. Along that path an impossible request is thrown as a Refusal, while a saved
 * value that no longer fits mostly gives way to a default with a note on stderr. Midi runs beside
 * the audio on the same session, and its poll hands program changes and learned mappings back to
 * the caller. The two describe(Settings&) methods collect what save_all then writes.
 */
#include "app.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/preset_index.h"
#include "host/start_state.h"
#include "host/text_paths.h"
#include "plugin/identity.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace fs = std::filesystem;
using skarnvel::host::path_from_utf8;
using skarnvel::host::utf8_of;

namespace skarnvel::standalone {

namespace {

// Unlike fail, this leaves the process running: the caller can catch the Refusal and show its
// message or try another plan.
[[noreturn]] void refuse(const std::string& message) { throw Refusal{message, 1}; }

}  // namespace

// std::exit does not unwind the stack, so the destructors of the callers' local objects do not
// run. Use it only where nothing local has to be closed first.
void fail(const std::string& message, int code) {
    std::fprintf(stderr, "%s: %s\n", program, message.c_str());
    std::exit(code);
}
void note(const std::string& message) { std::fprintf(stderr, "%s: %s\n", program, message.c_str()); }

std::vector<std::uint32_t> engine_rates() {
    return {std::begin(plugin::supported_rates), std::end(plugin::supported_rates)};
}

// Works byte by byte, so a letter that takes several bytes in UTF-8 is not folded to its lower
// case. The unsigned char parameter matters: std::tolower is undefined for the negative values a
// plain char can hold.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

std::string rates_text(const std::vector<std::uint32_t>& rates) {
    std::string text;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        // The last separator differs from the others: 44100, 48000 and 96000 become "44100, 48000
        // or 96000 Hz", and a single rate has no separator.
        if (i > 0) text += i + 1 == rates.size() ? " or " : ", ";
        text += std::to_string(rates[i]);
    }
    return text + " Hz";
}

std::optional<std::uint32_t> whole_number(const std::string& text) {
    // Nine digits at most, so the largest value, 999999999, fits in 32 bits and the conversion
    // below cannot overflow. Signs, spaces and an empty text give no number, while leading zeros
    // are accepted: "007" is 7.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
}

std::optional<std::size_t> preset_for_program(const Presets& presets, std::uint32_t n) {
    // Discovery lists the factory presets as files, which have no order; the face's menu has one.
    const auto& list = presets.list();
    // A factory preset missing from the menu order gets the position one past its end, and so
    // sorts after those that are in it.
    const auto menu_position = [&](std::size_t i) {
        const auto& order = plugin::factory_preset_order;
        return static_cast<std::size_t>(std::find(order.begin(), order.end(), list[i].name) - order.begin());
    };
    // Sorts indices and not the presets themselves, because the caller needs a position in
    // presets.list(). With the list {own "b", factory second in the menu, factory first in the
    // menu, own "A"} the order becomes {2, 1, 3, 0}: program 0 gives index 2, program 3 gives
    // index 0 and program 4 gives none.
    std::vector<std::size_t> order(list.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The sort is stable, so presets that compare equal, such as own presets whose names differ
    // only in case, keep their order from the list.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (list[a].factory != list[b].factory) return list[a].factory;
        if (list[a].factory) return menu_position(a) < menu_position(b);
        return lower(list[a].name) < lower(list[b].name);
    });
    if (n >= order.size()) return std::nullopt;
    return order[n];
}

// An option given on the command line wins over the saved value, even when it is an empty text or
// channel 0, since value_or looks only at whether it was given. No input is opened here; that
// waits for open().
Midi::Midi(host::ClapSession& session, const Options& o, const Settings& settings)
    : session_(session), router_(session), choice_(o.midi.value_or(settings.midi_port)) {
    router_.set_channel(o.midi_channel.value_or(settings.midi_channel));
    router_.set_mappings(settings.midi_mappings);
}

// The input was opened with a reference to router_, so it has to be gone before router_ is
// destroyed.
Midi::~Midi() { in_.reset(); }

// The description is reset even when no input was open, so the text shown is right on both
// returns.
bool Midi::abandon() {
    description_ = "MIDI off";
    if (!in_) return false;
    // Kept where the program can still reach them, never closed: not a leak, and no hang.
    static auto* let_go = new std::vector<std::unique_ptr<MidiIn>>();
    // The vector is allocated once and never deleted, so no destructor at program exit closes
    // these inputs either. The move leaves in_ empty, which keeps the later reset() in open, close
    // and the destructor from touching them.
    let_go->push_back(std::move(in_));
    return true;
}

void Midi::open(const std::string& audio_system, std::string& message) {
    // The old input is closed before the new one is opened, and the description goes back to off,
    // so each early return below leaves a consistent state.
    in_.reset();
    message.clear();
    description_ = "MIDI off";
    // "none" is accepted in any letter case and is a choice, not an error: message stays empty.
    if (lower(choice_) == "none") return;
    std::string error;
    in_ = MidiIn::open(router_, MidiIn::system_for(audio_system), choice_, error);
    if (!in_) {
        message = error + "; MIDI is off";
        return;
    }
    description_ = "MIDI: " + in_->description();
}

Midi::News Midi::poll(Presets& presets) {
    if (in_) in_->refresh();
    const MidiRouter::News news = router_.poll();
    News out;
    out.learned = news.learned;
    // The preset list is read again only when a program change came in, not on each poll. The
    // index returned belongs to that refreshed list, so it must be used before the list changes
    // again. A program number past the end leaves preset empty.
    if (news.program) {
        presets.refresh();
        out.preset = preset_for_program(presets, *news.program);
    }
    return out;
}

std::string Midi::describe(const MidiMapping& mapping) const {
    // The number stands in for the name when the session has no parameter with that id, as can
    // happen with a mapping from saved settings.
    std::string param = std::to_string(mapping.param_id);
    for (const auto& p : session_.params()) {
        if (p.id == mapping.param_id) param = p.name;
    }
    return "controller " + std::to_string(mapping.controller) + " moves '" + param + "' (" + kind_name(mapping.kind) +
           ")";
}

// Takes the channel and mappings from the router and not from the constructor's settings, so
// mappings learned during the run are included.
void Midi::describe(Settings& settings) const {
    settings.midi_port = choice_;
    settings.midi_channel = router_.channel();
    settings.midi_mappings = router_.mappings();
}

// Gives an empty path when the location cannot be found; callers must check for that before
// appending to it.
fs::path executable_folder() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        // GetModuleFileNameW returns the length without the terminating null when the path fits,
        // and the full buffer size when it was cut off. So a result below the size is complete,
        // and an equal one means trying again with twice the room: 260, 520, 1040 and so on.
        if (n < buffer.size()) {
            buffer.resize(n);
            return fs::path(buffer).parent_path();
        }
        // Ends the growth: a path that does not fit a buffer of at least 32768 characters is given
        // up.
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
#endif
}

// The plug-in of the same build, then the one installed beside this program, then the user's.
std::string default_plugin_path() {
    // An installed program first takes the plug-in installed with it.
    const fs::path here = executable_folder();
#ifdef _WIN32
    if (!here.empty() && fs::exists(here / "Skarnvel.clap")) return utf8_of(here / "Skarnvel.clap");
#else
    if (!here.empty() && fs::exists(here / ".." / "lib" / "clap" / "Skarnvel.clap")) {
        // Normalising removes the step through "..", so a program in /opt/x/bin yields
        // /opt/x/lib/clap/Skarnvel.clap.
        return (here / ".." / "lib" / "clap" / "Skarnvel.clap").lexically_normal().string();
    }
#endif
#ifdef SKARNVEL_BUILT_CLAP
    // Reached only when no plug-in was found at the installed place, so an installed copy wins
    // over the one from the build.
    if (fs::exists(SKARNVEL_BUILT_CLAP)) return SKARNVEL_BUILT_CLAP;
#endif
#ifdef _WIN32
    if (const fs::path common = host::environment_path("COMMONPROGRAMFILES"); !common.empty()) {
        // Returned without checking that the file exists, as are the fallbacks below; the caller
        // has to handle a path that cannot be loaded.
        return utf8_of(common / "CLAP" / "Skarnvel.clap");
    }
#else
    if (const char* home = std::getenv("HOME")) return std::string(home) + "/.clap/Skarnvel.clap";
#endif
    return "Skarnvel.clap";
}

// Finds a device by name (exact, then ignoring case) or by its number in --list-devices.
const Device* find_device(const std::vector<Device>& devices, const std::string& name) {
    // The exact pass runs over all devices first, so two names that differ only in case can still
    // be told apart. The pointer returned points into the caller's vector and is valid only as
    // long as that is unchanged.
    for (const auto& d : devices) {
        if (d.name == name) return &d;
    }
    for (const auto& d : devices) {
        if (lower(d.name) == lower(name)) return &d;
    }
    // Numbers come last, so a device actually named "3" is found before the device with id 3.
    if (const auto n = whole_number(name)) {
        for (const auto& d : devices) {
            if (d.id == *n) return &d;
        }
    }
    return nullptr;
}

const Device* default_device(const std::vector<Device>& devices, bool input) {
    for (const auto& d : devices) {
        // The default flag alone is not enough: the device must also have a channel in the wanted
        // direction. Failing that, the first device with such a channel is taken, and null means
        // there is none.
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
        // When listing everything, a system that cannot run is reported and skipped. One named by
        // the caller is not checked here, so its reason comes from create and ends the program
        // through fail.
        if (api.empty()) {
            if (const std::string why = AudioIo::unavailable_reason(system); !why.empty()) {
                std::printf("%s: unavailable (%s)\n", system.c_str(), why.c_str());
                continue;
            }
        }
        auto io = AudioIo::create(system, error);
        if (!io) fail(error);
        const auto devices = io->devices();
        // A system without devices prints nothing of its own; if that holds for all of them, the
        // line after the loop names the systems looked in.
        if (devices.empty()) continue;
        any = true;
        std::printf("%s (--api %s):\n", io->system_display_name().c_str(), io->system_name().c_str());
        for (const auto& d : devices) {
            std::vector<std::uint32_t> ours;
            for (std::uint32_t r : d.rates) {
                // Only rates the plug-in can run are shown, so a device may support more than its
                // line says.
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
    // The MIDI inputs of each MIDI system the audio systems listed go with.
    std::vector<std::string> midi_systems;
    for (const auto& system : systems) {
        const std::string midi = MidiIn::system_for(system);
        // Several audio systems can go with the same MIDI system, whose inputs should be listed
        // once.
        if (std::find(midi_systems.begin(), midi_systems.end(), midi) == midi_systems.end()) {
            midi_systems.push_back(midi);
        }
    }
    for (const auto& midi : midi_systems) {
        std::string error;
        const auto ports = MidiIn::ports(midi, error);
        if (!error.empty()) {
            std::printf("no MIDI inputs found (%s: %s)\n", midi.c_str(), error.c_str());
            continue;
        }
        std::printf("MIDI inputs (%s; --midi NAME, default: every input):\n", midi.c_str());
        if (ports.empty()) std::printf("  none\n");
        for (std::size_t i = 0; i < ports.size(); ++i) std::printf("  %zu: %s\n", i, ports[i].c_str());
    }
}

std::unique_ptr<AudioIo> open_audio_system(const Options& o, const Settings& saved, std::string& error) {
    // A system named on the command line is never replaced by another: if it fails, the caller
    // gets null and the error.
    if (o.api) return AudioIo::create(*o.api, error);
    auto io = AudioIo::create(saved.api, error);
    // An empty saved name already made create try the systems in turn, so a second attempt would
    // only repeat the first.
    if (!io && !saved.api.empty()) {
        // The system saved last time cannot run now (WASAPI without Media Foundation, a build
        // without it): the others are tried, as on a first start.
        note(error + "; trying the other audio systems");
        io = AudioIo::create("", error);
    }
    return io;
}

// The pedal's starting state: --state or --preset when given, else the saved state, else the
// plug-in's defaults.
void load_start_state(host::ClapSession& session, const Options& o, const fs::path& saved_state) {
    std::string message;
    if (o.state || o.preset) {
        // This calls the function of the same name in skarnvel::host, not itself. When an option
        // is given, the saved state is not looked at, even if the option fails.
        const host::StartError e = host::load_start_state(session, {o.state, o.preset}, message);
        if (e != host::StartError::none)
            fail(message + (e == host::StartError::unknown_preset ? " (see --help)" : ""),
                 e == host::StartError::unknown_preset ? 2 : 1);
        return;
    }
    // No saved state is the normal case on a first start, so the session is left as it is without
    // a note.
    if (saved_state.empty() || !fs::exists(saved_state)) return;
    std::string error;
    if (!session.load_state_file(utf8_of(saved_state), error)) {
        note("the saved pedal state '" + utf8_of(saved_state) + "' is damaged (" + (error.empty() ? "refused" : error) +
             "); starting from the pedal's defaults");
    }
}

Settings load_settings(const fs::path& path) {
    std::error_code ec;
    // A missing file silently means the defaults; only a file that exists but cannot be read is
    // worth a note.
    if (path.empty() || !fs::exists(path, ec)) return {};
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!read_file(path, 65536, bytes, error)) {
        note("the settings file cannot be used (" + error + "); using the defaults");
        return {};
    }
    std::vector<std::string> problems;
    Settings s = parse_settings(std::string(bytes.begin(), bytes.end()), problems);
    // Problems do not discard the result: each is noted, and whatever parse_settings returned is
    // still used.
    for (const auto& problem : problems) note("the settings file '" + utf8_of(path) + "', " + problem);
    return s;
}

void save_all(host::ClapSession& session, const Settings& settings, const fs::path& folder) {
    if (folder.empty()) {
        note("no configuration folder (HOME is not set); the settings and the pedal's state are not saved");
        return;
    }
    std::string error;
    const std::string text = format_settings(settings);
    // The settings and the pedal's state are saved independently, so a failure here does not keep
    // the state from being written below.
    if (!write_file(settings_path(folder), text.data(), text.size(), error)) note(error);
    std::vector<std::uint8_t> blob;
    // The order of the two calls matters: when the session cannot give its state, the write is
    // skipped and the earlier state file stays untouched.
    if (!session.save_state(blob, error) || !write_file(state_path(folder), blob.data(), blob.size(), error)) {
        note("the pedal's state was not saved: " + error);
    }
}

Plan plan_stream(AudioIo& io, const Options& o, const Settings& saved) {
    const auto devices = io.devices();
    const std::string system = io.system_display_name();
    if (devices.empty()) refuse("no audio devices found in " + system);
    // Chooses the device for one direction. A device asked for must exist and have channels that
    // way, or the plan is refused; a remembered one that fails the same test gives way to the
    // default with a note. The device is returned as a copy.
    auto pick = [&](const std::optional<std::string>& asked, const std::string& remembered, bool input) {
        const char* role = input ? "input" : "output";
        if (asked) {
            const Device* d = find_device(devices, *asked);
            if (d == nullptr) refuse("no audio device '" + *asked + "' in " + system + " (see --list-devices)");
            if ((input ? d->inputs : d->outputs) == 0) refuse("the device '" + d->name + "' has no " + role + "s");
            return *d;
        }
        if (!remembered.empty()) {
            const Device* d = find_device(devices, remembered);
            if (d != nullptr && (input ? d->inputs : d->outputs) > 0) return *d;
            note("the saved " + std::string(role) + " device '" + remembered + "' is not there; using the default");
        }
        const Device* d = default_device(devices, input);
        if (d == nullptr) refuse("no audio " + std::string(role) + " device in " + system);
        return *d;
    };
    // A device given for both directions takes precedence over separate input and output choices.
    const std::optional<std::string> asked_in = o.device ? o.device : o.input;
    const std::optional<std::string> asked_out = o.device ? o.device : o.output;
    // A saved device of another audio system means nothing here.
    const bool same_system = saved.api.empty() || saved.api == io.system_name();
    // Passing an empty name for a device of another system skips the remembered step in pick, so
    // the default is used without a note.
    const Device in = pick(asked_in, same_system ? saved.input_device : "", true);
    const Device out = pick(asked_out, same_system ? saved.output_device : "", false);

    Plan plan;
    plan.input_name = in.name;
    plan.output_name = out.name;
    StreamRequest& r = plan.request;
    r.input_device = in.id;
    r.output_device = out.id;
    // Channels count from 1 here, and 0 stands for stereo.
    const std::uint32_t channel = o.channel.value_or(saved.input_channel);
    if (channel == 0) {
        if (in.inputs < 2) refuse("the device '" + in.name + "' has one input; stereo needs two");
        if (out.outputs < 2) refuse("the device '" + out.name + "' has one output; stereo needs two");
        r.input_channels = 2;
        r.first_input_channel = 0;
        r.output_channels = 2;
    } else {
        // A channel typed on the command line that the device lacks is refused, while a saved one
        // only falls back.
        if (channel > in.inputs) {
            if (o.channel) {
                refuse("the device '" + in.name + "' has " + std::to_string(in.inputs) + " input" +
                       (in.inputs == 1 ? "" : "s") + "; there is no input channel " + std::to_string(channel));
            }
            note("the saved input channel " + std::to_string(channel) + " is not on '" + in.name +
                 "'; using channel 1");
        }
        r.input_channels = 1;
        // From counting at 1 to the stream's counting at 0: channel 2 becomes 1. A saved channel 3
        // on a device with two inputs becomes 0, the first input, as the note above announces.
        r.first_input_channel = channel <= in.inputs ? channel - 1 : 0;
        // One input may feed two outputs; a device with a single output gets one, and outputs
        // beyond the second are not used.
        r.output_channels = std::min<std::uint32_t>(out.outputs, 2);
    }

    // The rates both devices run; when a device reports none, its rate is tried when opening.
    std::vector<std::uint32_t> offered = in.rates;
    if (out.id != in.id) {
        std::vector<std::uint32_t> both;
        for (std::uint32_t rate : offered) {
            if (std::find(out.rates.begin(), out.rates.end(), rate) != out.rates.end()) both.push_back(rate);
        }
        // An empty rate list means the device reported nothing, so the other device's list counts
        // alone. With 44100 and 48000 on the input and 48000 and 96000 on the output, 48000
        // remains.
        offered = in.rates.empty() ? out.rates : out.rates.empty() ? in.rates : both;
    }
    const auto offers = [&](std::uint32_t rate) {
        return offered.empty() || std::find(offered.begin(), offered.end(), rate) != offered.end();
    };
    const std::string device_text =
        in.id == out.id ? "the device '" + in.name + "'" : "the devices '" + in.name + "' and '" + out.name + "'";
    if (o.rate) {
        if (!offers(*o.rate)) {
            refuse(device_text + " do" + (in.id == out.id ? "es" : "") + " not run at " + std::to_string(*o.rate) +
                   " Hz; " + (offered.empty() ? "" : "offered: " + rates_text(offered)));
        }
        r.rate = *o.rate;
    } else {
        // Candidates in order of preference: the saved rate, the input device's preferred rate,
        // then fixed fallbacks. The first that both the plug-in and the devices accept is taken.
        // With nothing saved, 44100 preferred and both 44100 and 48000 offered, 44100 wins if the
        // plug-in runs it.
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
            refuse(device_text + " offer" + (in.id == out.id ? "s" : "") + " none of the rates Skarnvel runs (" +
                   rates_text(engine_rates()) + "); " + (in.id == out.id ? "it runs at " : "they run at ") +
                   rates_text(offered));
        }
    }
    r.buffer = o.buffer.value_or(saved.buffer);
    // Only a size typed for this run is binding. A saved size is a wish, and Player::start accepts
    // whatever the device makes of it.
    plan.strict_buffer = o.buffer.has_value();
    return plan;
}

void Player::start(const Plan& plan) {
    // The old stream must be closed before play_ is replaced below, because its callback works on
    // that object.
    stop();
    plan_ = plan;
    const StreamRequest& r = plan.request;
    std::string error;
    const std::uint32_t plugin_channels = r.input_channels;
    if (!session_.set_channels(plugin_channels, error)) throw Refusal{error, 1};
    // The plug-in is activated for the largest block the program asks a device for: the
    // device's own size is known only once the stream is open, and PlayThrough splits anything
    // larger.
    constexpr std::uint32_t max_block = 8192;
    play_ = std::make_unique<PlayThrough>(session_, plugin_channels, r.output_channels, max_block);
    // Each start makes a new PlayThrough, so the mute chosen earlier has to be handed over before
    // any audio runs.
    play_->set_muted(muted_);
    std::uint32_t buffer = 0;
    // The device may change the block size, and buffer receives the one it really uses.
    if (!io_.open(r, *play_, buffer, error)) {
        play_.reset();
        throw Refusal{
            "cannot open " +
                (plan.input_name == plan.output_name ? "'" + plan.input_name + "'"
                                                     : "'" + plan.input_name + "' and '" + plan.output_name + "'") +
                " at " + std::to_string(r.rate) + " Hz: " + error,
            1};
    }
    // Asked for 128 and given 256, the start is refused when the size was typed; otherwise it goes
    // on with 256.
    if (buffer != r.buffer && plan.strict_buffer) {
        io_.close();
        play_.reset();
        throw Refusal{"the device runs with blocks of " + std::to_string(buffer) + " frames and does not take " +
                          std::to_string(r.buffer) + " (leave out --buffer to use its size)",
                      1};
    }
    // The plug-in starts after the stream is open but before it runs, so it is ready when the
    // first callback arrives. Each failure from here on undoes the steps already taken, because
    // stop() does nothing while running_ is false.
    if (!session_.start(r.rate, max_block, error)) {
        io_.close();
        play_.reset();
        throw Refusal{error, 1};
    }
    if (!io_.start(error)) {
        io_.close();
        session_.stop();
        play_.reset();
        throw Refusal{"cannot start the audio device: " + error, 1};
    }
    buffer_ = buffer;
    running_ = true;
    reported_plugin_failure_ = false;
    // The starting point for the stall check in healthy(); without it, time from before this start
    // would count as silence.
    last_blocks_ = play_->blocks();
    last_progress_ = std::chrono::steady_clock::now();
}

void Player::stop() {
    if (!running_) return;
    // The stream is closed first, so no callback can reach a stopped plug-in or a destroyed
    // PlayThrough. plan_ and buffer_ are kept, so describe() still works after a stop.
    io_.close();
    session_.stop();
    play_.reset();
    running_ = false;
}

bool Player::healthy(std::string& why) {
    if (!running_) return true;
    if (!io_.healthy(why)) return false;
    const std::uint64_t blocks = play_->blocks();
    const auto now = std::chrono::steady_clock::now();
    // The allowed silence is the time of eight blocks, but at least two seconds. With 256 frames
    // at 48000 Hz eight blocks last about 42 ms, so 2000 ms applies; with 16384 frames at 44100 Hz
    // the limit is 2972 ms.
    const auto stall = std::chrono::milliseconds(
        std::max<long>(2000, 8L * 1000L * static_cast<long>(buffer_) / static_cast<long>(plan_.request.rate)));
    // The measure is whether the block count moved since the last call, so this has to be called
    // regularly for the time of last progress to mean anything.
    if (blocks != last_blocks_) {
        last_blocks_ = blocks;
        last_progress_ = now;
    } else if (now - last_progress_ > stall) {
        why = "no audio for " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now - last_progress_).count()) + " s";
        return false;
    }
    // A plug-in error is noted once per start and does not make the stream unhealthy, since the
    // device itself still runs.
    if (play_->plugin_failed() && !reported_plugin_failure_) {
        note("the plug-in reported a processing error; its output is silent");
        reported_plugin_failure_ = true;
    }
    return true;
}

void Player::describe(Settings& settings) const {
    settings.api = io_.system_name();
    settings.input_device = plan_.input_name;
    settings.output_device = plan_.output_name;
    settings.rate = plan_.request.rate;
    // buffer_ is 0 until a start has succeeded; the requested size is saved in that case.
    settings.buffer = buffer_ != 0 ? buffer_ : plan_.request.buffer;
    // The reverse of the conversion in plan_stream: two input channels are saved as 0 for stereo,
    // and a first channel of 1 is saved as 2.
    settings.input_channel = plan_.request.input_channels == 2 ? 0 : plan_.request.first_input_channel + 1;
    settings.muted = muted_;
}

}  // namespace skarnvel::standalone
