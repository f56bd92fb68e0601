/*
 * Turns incoming MIDI into parameter values for the plug-in and program numbers for the main
 * thread, and opens the inputs that deliver it. An input's callback hands its bytes to feed, which
 * filters them and sends controllers through a table of mappings into the session's queue; poll
 * carries the rest back to the main thread. Table slots and learn requests are single atomic
 * integers: the parameter's index plus one in the low 16 bits, the kind above, 0 for none. A spin
 * lock gives the queue one producer at a time. The router must outlive the inputs that feed it.
 */
#include "midi_in.h"

#include <RtMidi.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#if defined(__UNIX_JACK__)
#include <jack/jack.h>
#endif

namespace skarnvel::standalone {

namespace {

// Exactly two positions: a stepped range of 0 to 1 qualifies, 0 to 2 does not. Rounding absorbs
// small errors in the floating-point limits.
bool is_switch(const host::ParamDescription& p) { return p.stepped && std::lround(p.max - p.min) == 1; }

std::string lowered(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

}  // namespace

// The switch test comes first because a switch is stepped too and would otherwise get Steps.
MidiMapKind default_kind(const host::ParamDescription& param) {
    if (is_switch(param)) return MidiMapKind::Toggle;
    return param.stepped ? MidiMapKind::Steps : MidiMapKind::Value;
}

MidiRouter::MidiRouter(host::ClapSession& session) : session_(session), params_(session.params()) {
    // Parameters past max_params are dropped here, so index_of never finds them and they can be
    // neither mapped nor learned.
    if (params_.size() > max_params) params_.resize(max_params);
    for (std::size_t i = 0; i < params_.size(); ++i) {
        double v = params_[i].min;
        (void)session_.value_of(params_[i].id, v);
        seen_[i] = v;
        // On means above the middle of the range, above 0.5 for 0 to 1, so the first toggle press
        // flips from where the plug-in stands.
        on_[i].store(v > 0.5 * (params_[i].min + params_[i].max), std::memory_order_relaxed);
    }
}

std::optional<std::size_t> MidiRouter::index_of(std::uint32_t param_id) const {
    for (std::size_t i = 0; i < params_.size(); ++i) {
        if (params_[i].id == param_id) return i;
    }
    return std::nullopt;
}

// Keeps out pairs that control_change would scale wrongly. Both set_mappings and learn ask here,
// so the table holds only kinds that suit their parameter.
bool MidiRouter::fits(std::size_t index, MidiMapKind kind) const {
    const host::ParamDescription& p = params_[index];
    switch (kind) {
        case MidiMapKind::Value:
            return !p.stepped;
        case MidiMapKind::Steps:
            return p.stepped && p.max > p.min;
        case MidiMapKind::Toggle:
        case MidiMapKind::Follow:
            return is_switch(p);
    }
    return false;
}

// Replaces the whole table. Unknown parameters, controllers above 127 and unsuitable kinds are
// skipped silently. When two mappings name one controller the later wins, but one parameter may
// sit on several controllers, unlike after learning. A message that arrives between the clearing
// and the filling finds no mapping and moves nothing.
void MidiRouter::set_mappings(const std::vector<MidiMapping>& mappings) {
    for (auto& slot : map_) slot.store(0, std::memory_order_relaxed);
    for (const auto& m : mappings) {
        const auto index = index_of(m.param_id);
        if (m.controller > 127 || !index || !fits(*index, m.kind)) continue;
        map_[m.controller].store(encode(*index, m.kind), std::memory_order_relaxed);
    }
}

std::vector<MidiMapping> MidiRouter::mappings() const {
    std::vector<MidiMapping> out;
    for (std::uint32_t c = 0; c < 128; ++c) {
        const std::uint32_t entry = map_[c].load(std::memory_order_relaxed);
        if (entry == 0) continue;
        // Undoes the packing: a low half of 3 is the parameter at index 2. The result comes in
        // controller order, whatever order set_mappings was given.
        out.push_back({c, params_[(entry & 0xffff) - 1].id, static_cast<MidiMapKind>(entry >> 16)});
    }
    return out;
}

// Only arms the request; the next controller that passes the channel filter completes it in
// control_change. Calling this again before then replaces the earlier request.
bool MidiRouter::learn(std::uint32_t param_id, MidiMapKind kind) {
    const auto index = index_of(param_id);
    if (!index || !fits(*index, kind)) return false;
    learn_.store(encode(*index, kind), std::memory_order_relaxed);
    return true;
}

std::optional<std::uint32_t> MidiRouter::learning() const {
    const std::uint32_t entry = learn_.load(std::memory_order_relaxed);
    if (entry == 0) return std::nullopt;
    return params_[(entry & 0xffff) - 1].id;
}

void MidiRouter::clear(std::optional<std::uint32_t> param_id) {
    const auto index = param_id ? index_of(*param_id) : std::nullopt;
    // Without this return an unknown id would leave `index` empty, which the loop below reads as
    // "clear everything".
    if (param_id && !index) return;
    for (auto& slot : map_) {
        const std::uint32_t entry = slot.load(std::memory_order_relaxed);
        if (entry != 0 && (!index || (entry & 0xffff) - 1 == *index)) slot.store(0, std::memory_order_relaxed);
    }
}

// Collects what the input threads left, each item taken by an exchange so it is reported once.
// Program changes and learned mappings have one slot each, so of several between two calls only
// the newest is seen.
MidiRouter::News MidiRouter::poll() {
    News news;
    // What a full queue held back, when no message came since to carry it: the main thread
    // takes its turn among the inputs for it, so the queue keeps one producer at a time.
    if (unsent_any_.load(std::memory_order_acquire)) {
        while (busy_.test_and_set(std::memory_order_acquire)) {}
        // The time of the original message was not kept, so the retry is stamped with the present.
        send_unsent(host::ClapSession::steady_now_ns());
        busy_.clear(std::memory_order_release);
    }
    // -1 stands for nothing new, because 0 is a valid program number.
    if (const std::int32_t p = program_.exchange(-1, std::memory_order_acq_rel); p >= 0) {
        news.program = static_cast<std::uint32_t>(p);
    }
    if (const std::uint64_t l = learned_.exchange(0, std::memory_order_acq_rel); l != 0) {
        const auto entry = static_cast<std::uint32_t>(l & 0xffffffffU);
        news.learned = MidiMapping{static_cast<std::uint32_t>((l >> 32) & 0xff), params_[(entry & 0xffff) - 1].id,
                                   static_cast<MidiMapKind>(entry >> 16)};
    }
    // A switch the face or a preset moved: a toggle flips from there. Only a change is passed
    // on, so a value a toggle just sent that has not reached the plug-in yet is not undone.
    for (std::size_t i = 0; i < params_.size(); ++i) {
        if (!is_switch(params_[i])) continue;
        double v = seen_[i];
        if (session_.value_of(params_[i].id, v) && v != seen_[i]) {
            seen_[i] = v;
            on_[i].store(v > 0.5 * (params_[i].min + params_[i].max), std::memory_order_relaxed);
        }
    }
    return news;
}

// Runs on the threads of the inputs and so must not throw or allocate. Anything but a program
// change or a controller is dropped.
void MidiRouter::feed(const std::uint8_t* bytes, std::size_t size, std::int64_t arrival_ns) noexcept {
    // A first byte below 0x80 is data without a status, and from 0xf0 on come system messages,
    // which carry no channel.
    if (bytes == nullptr || size < 2 || bytes[0] < 0x80 || bytes[0] >= 0xf0) return;
    const std::uint32_t type = bytes[0] & 0xf0U;
    // Channels count from 1 here, leaving 0 in channel_ to mean any: status 0xb2 is a controller
    // on channel 3.
    const std::uint32_t channel = (bytes[0] & 0x0fU) + 1;
    const std::uint32_t wanted = channel_.load(std::memory_order_relaxed);
    if (wanted != 0 && channel != wanted) return;
    // Needs no lock: it is one atomic store, and acting on the number is left to the main thread
    // through poll.
    if (type == 0xc0) {
        program_.store(bytes[1] & 0x7f, std::memory_order_release);
        return;
    }
    if (type != 0xb0 || size < 3) return;
    // Inputs on threads of their own take turns; the audio and the main thread never wait here.
    while (busy_.test_and_set(std::memory_order_acquire)) {}
    control_change(bytes[1] & 0x7fU, bytes[2] & 0x7fU, arrival_ns);
    busy_.clear(std::memory_order_release);
}

// The caller must hold busy_, which guards unsent_, unsent_mask_ and the producer's side of the
// queue. The mask has one bit for each parameter, so an index must stay below 64.
void MidiRouter::send(std::size_t index, double value, std::int64_t arrival_ns) noexcept {
    const std::uint64_t bit = std::uint64_t{1} << index;
    if (session_.queue_timed_value(params_[index].id, value, arrival_ns)) {
        unsent_mask_ &= ~bit;
    } else {
        // Only the newest value is kept for each parameter: if 0.2 and then 0.6 are refused, 0.6
        // alone is retried.
        unsent_[index] = value;
        unsent_mask_ |= bit;
        // Counts refusals, not messages: a held value that is refused again on a retry adds one
        // more.
        overflows_.fetch_add(1, std::memory_order_relaxed);
    }
    // Mirrors the mask, which only the lock's holder may read, so poll can see whether there is
    // work without taking the lock.
    unsent_any_.store(unsent_mask_ != 0, std::memory_order_release);
}

// Needs busy_ held. Each send clears its bit or sets it again, so the loop ends early once nothing
// is held, and a queue that is still full loses nothing.
void MidiRouter::send_unsent(std::int64_t arrival_ns) noexcept {
    for (std::size_t i = 0; unsent_mask_ != 0 && i < params_.size(); ++i) {
        if ((unsent_mask_ & (std::uint64_t{1} << i)) != 0) send(i, unsent_[i], arrival_ns);
    }
}

void MidiRouter::control_change(std::uint32_t controller, std::uint32_t value, std::int64_t arrival_ns) noexcept {
    // What a full queue held back goes first, so a parameter always ends on its newest value.
    send_unsent(arrival_ns);
    // Remembered even for unmapped controllers and for the move that completes a learn, so a
    // toggle learned by a press at 127 waits for a release below 64 before it flips.
    const std::uint32_t last = last_value_[controller];
    last_value_[controller] = static_cast<std::uint8_t>(value);
    // The exchange disarms the request, so one controller move completes it. That move only
    // teaches and sends no value.
    if (const std::uint32_t learning = learn_.exchange(0, std::memory_order_acq_rel); learning != 0) {
        const std::uint32_t index = learning & 0xffff;
        for (auto& slot : map_) {
            // A learned parameter ends up on this controller alone. Both sides are index plus one,
            // so empty slots never match.
            if ((slot.load(std::memory_order_relaxed) & 0xffff) == index) slot.store(0, std::memory_order_relaxed);
        }
        map_[controller].store(learning, std::memory_order_relaxed);
        // The controller goes in bits 32 to 39 above the 32-bit entry, so poll gets both in a
        // single exchange and can never pair one with the other of a different learn.
        learned_.store((std::uint64_t{1} << 40) | (std::uint64_t{controller} << 32) | learning,
                       std::memory_order_release);
        return;
    }
    const std::uint32_t entry = map_[controller].load(std::memory_order_relaxed);
    if (entry == 0) return;
    const std::size_t index = (entry & 0xffff) - 1;
    const host::ParamDescription& p = params_[index];
    switch (static_cast<MidiMapKind>(entry >> 16)) {
        case MidiMapKind::Value:
            // 0 gives exactly min and 127 exactly max; for a range of 0 to 10, 64 gives about
            // 5.04.
            send(index, p.min + (p.max - p.min) * static_cast<double>(value) / 127.0, arrival_ns);
            break;
        case MidiMapKind::Steps: {
            // Splits the 128 controller values into nearly equal zones, one per position. For 0 to
            // 4 there are 5 steps: 25 * 5 / 128 is 0, 26 * 5 / 128 is 1, and 127 reaches 4.
            const auto steps = static_cast<std::uint32_t>(std::lround(p.max - p.min)) + 1;
            send(index, p.min + static_cast<double>(std::min(value * steps / 128, steps - 1)), arrival_ns);
            break;
        }
        case MidiMapKind::Follow:
            // Stored as well so that a toggle mapped to the same switch later flips from the right
            // side.
            on_[index].store(value >= 64, std::memory_order_relaxed);
            send(index, value >= 64 ? p.max : p.min, arrival_ns);
            break;
        case MidiMapKind::Toggle:
            // Flips on the way up through 64 only: 0, 127, 127, 0 is one flip, so a momentary
            // pedal's release does nothing.
            if (value >= 64 && last < 64) {
                const bool on = !on_[index].load(std::memory_order_relaxed);
                on_[index].store(on, std::memory_order_relaxed);
                send(index, on ? p.max : p.min, arrival_ns);
            }
            break;
    }
}

// The MIDI library's side.

namespace {

// With own_port this forms the JACK port name that connect_all joins to. It must keep the prefix
// connect_all skips, or the program's ports would count as foreign ones.
constexpr const char* client_name = "skarnvel-standalone-midi";
constexpr const char* own_port = "in";

// Where on_error leaves the first error of one input. It must live longer than that input, which
// holds a pointer to it.
struct Quiet {
    std::string first_error;
};

// With this callback set the library reports here instead of throwing, so code that opens a port
// checks first_error afterwards. Only the first error is kept, as later ones tend to follow from
// it.
void on_error(RtMidiError::Type type, const std::string& text, void* user) {
    if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) {
        // "JACK server not running?" is a warning to the library but means no MIDI here.
        if (text.find("not running") == std::string::npos) return;
    }
    auto* quiet = static_cast<Quiet*>(user);
    if (quiet->first_error.empty()) quiet->first_error = text;
}

// The library's own time is relative to the previous message, so it is ignored and the session's
// clock is read on arrival.
void on_message(double, std::vector<unsigned char>* message, void* user) {
    if (message == nullptr || message->empty()) return;
    static_cast<MidiRouter*>(user)->feed(message->data(), message->size(), host::ClapSession::steady_now_ns());
}

// The library's messages name their own function ("MidiInAlsa::initialize: ..."); a player
// needs only what follows.
std::string plain(const std::string& message) {
    std::string text = message;
    // The prefix goes only if "::" stands before the colon; a text such as "port busy: 3" stays
    // whole.
    if (const auto colon = text.find(": "); colon != std::string::npos && text.find("::") < colon) {
        text = text.substr(colon + 2);
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '.' || text.back() == '?')) text.pop_back();
    return text;
}

// UNSPECIFIED means not found, and make_input must refuse it: given to the library, it would mean
// a free choice of system.
RtMidi::Api api_of(const std::string& system) {
    std::vector<RtMidi::Api> apis;
    RtMidi::getCompiledApi(apis);
    for (RtMidi::Api api : apis) {
        if (RtMidi::getApiName(api) == system) return api;
    }
    return RtMidi::UNSPECIFIED;
}

}  // namespace

struct MidiIn::Impl {
    std::vector<std::unique_ptr<RtMidiIn>> inputs;
    std::vector<std::unique_ptr<Quiet>> quiets;
#if defined(__UNIX_JACK__)
    // Every input under JACK: a client of ours that hears of ports as they come (a controller
    // plugged in, a router started) and joins each MIDI output to the program's port. The
    // server's notice only raises a flag; the main thread connects (JACK forbids connecting
    // from its notices).
    jack_client_t* watcher = nullptr;
    std::atomic<bool> new_ports{false};

    void connect_all() {
        const std::string ours = std::string(client_name) + ":" + own_port;
        // Output is meant from JACK's side: these ports give out MIDI, so they are the sources to
        // connect.
        const char** ports = jack_get_ports(watcher, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
        for (std::size_t i = 0; ports != nullptr && ports[i] != nullptr; ++i) {
            if (std::string(ports[i]).rfind("skarnvel-standalone", 0) == 0) continue;
            jack_connect(watcher, ports[i], ours.c_str());  // EEXIST when joined already
        }
        jack_free(static_cast<void*>(ports));
    }
#endif
};

void MidiIn::refresh() {
#if defined(__UNIX_JACK__)
    // The flag is cleared before connecting, so a port that appears during connect_all raises it
    // again for the next call.
    if (impl_ && impl_->watcher != nullptr && impl_->new_ports.exchange(false)) impl_->connect_all();
#endif
}

MidiIn::~MidiIn() {
    // Closing stops each input's thread before the router it feeds can go.
    if (!impl_) return;
    for (auto& in : impl_->inputs) {
        try {
            in->cancelCallback();
            in->closePort();
        } catch (const RtMidiError&) {}
    }
    // The Impl would destroy quiets before inputs, being declared after them; clearing the inputs
    // first keeps each error callback's target alive until its input is gone.
    impl_->inputs.clear();
#if defined(__UNIX_JACK__)
    // Closed while impl_ still exists, because the registration callback writes to new_ports
    // inside it.
    if (impl_->watcher != nullptr) jack_client_close(impl_->watcher);
#endif
}

std::string MidiIn::system_for(const std::string& audio_system) {
#ifdef _WIN32
    (void)audio_system;
    return "winmm";
#else
    // Audio systems other than JACK, such as "pulse", take their MIDI from ALSA.
    return audio_system == "jack" ? "jack" : "alsa";
#endif
}

namespace {

// One input of the library on `system`, quiet, with its errors caught in `quiet`. Null with
// the library's reason in `error` when the system cannot be reached.
std::unique_ptr<RtMidiIn> make_input(const std::string& system, Quiet& quiet, std::string& error) {
    const RtMidi::Api api = api_of(system);
    if (api == RtMidi::UNSPECIFIED) {
        error = "no MIDI system '" + system + "' in this build";
        return nullptr;
    }
    std::unique_ptr<RtMidiIn> in;
    // The constructor runs before the error callback can be set, so its failures still arrive as
    // exceptions.
    try {
        in = std::make_unique<RtMidiIn>(api, client_name);
    } catch (const RtMidiError& e) {
        error = plain(e.getMessage());
        return nullptr;
    }
    in->setErrorCallback(&on_error, &quiet);
    // Reaching the system (a JACK server) happens on the first question.
    (void)in->getPortCount();
    if (!quiet.first_error.empty()) {
        error = plain(quiet.first_error);
        return nullptr;
    }
    return in;
}

}  // namespace

// A name's position in the list is the number open accepts. `error` is written only when the
// system cannot be reached, which tells that apart from a system without inputs.
std::vector<std::string> MidiIn::ports(const std::string& system, std::string& error) {
    Quiet quiet;
    auto in = make_input(system, quiet, error);
    std::vector<std::string> names;
    if (!in) return names;
    const unsigned count = in->getPortCount();
    for (unsigned i = 0; i < count; ++i) names.push_back(in->getPortName(i));
    return names;
}

// Null means either "none" was chosen, with `error` left alone, or a failure, with `error` set. An
// empty choice opens every input.
std::unique_ptr<MidiIn> MidiIn::open(MidiRouter& router, const std::string& system, const std::string& choice,
                                     std::string& error) {
    if (lowered(choice) == "none") return nullptr;
    std::unique_ptr<MidiIn> midi(new MidiIn());
    midi->impl_ = std::make_unique<Impl>();
    Impl& m = *midi->impl_;
    auto add = [&](std::unique_ptr<RtMidiIn> in) {
        in->ignoreTypes(true, true, true);  // SysEx, clock and active sensing mean nothing here
        in->setCallback(&on_message, &router);
        m.inputs.push_back(std::move(in));
    };
    auto fresh = [&]() -> std::unique_ptr<RtMidiIn> {
        // Every input gets its own Quiet, so an error belongs to one port. The checks below read
        // quiets.back(), which holds only until the next call of fresh.
        m.quiets.push_back(std::make_unique<Quiet>());
        auto in = make_input(system, *m.quiets.back(), error);
        if (!in) error = "cannot open the MIDI system (" + system + "): " + error;
        return in;
    };
    auto first = fresh();
    if (!first) return nullptr;
    std::vector<std::string> names;
    for (unsigned i = 0; i < first->getPortCount(); ++i) names.push_back(first->getPortName(i));

    if (!choice.empty()) {
        std::optional<unsigned> found;
        // The passes go from strict to loose: exact name, then ignoring case, then the start of a
        // name, then a number. A port called "2i4" is therefore taken for the choice "2" before
        // port number 2 is.
        for (unsigned i = 0; i < names.size() && !found; ++i) {
            if (names[i] == choice) found = i;
        }
        for (unsigned i = 0; i < names.size() && !found; ++i) {
            if (lowered(names[i]) == lowered(choice)) found = i;
        }
        for (unsigned i = 0; i < names.size() && !found; ++i) {
            if (lowered(names[i]).rfind(lowered(choice), 0) == 0) found = i;
        }
        // At most three digits, so the conversion cannot overflow; a number past the end of the
        // list stays not found.
        if (!found && !choice.empty() && choice.size() <= 3 &&
            std::all_of(choice.begin(), choice.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            const auto n = static_cast<unsigned>(std::strtoul(choice.c_str(), nullptr, 10));
            if (n < names.size()) found = n;
        }
        if (!found) {
            error = "no MIDI input '" + choice + "' (see --list-devices)";
            return nullptr;
        }
        first->openPort(*found, own_port);
        if (!m.quiets.back()->first_error.empty()) {
            error = "cannot open the MIDI input '" + names[*found] + "': " + plain(m.quiets.back()->first_error);
            return nullptr;
        }
        midi->description_ = "'" + names[*found] + "'";
        add(std::move(first));
        return midi;
    }

    if (system == "winmm") {
        // Windows has no ports of a program's own: every input there is opened.
        for (unsigned i = 0; i < names.size(); ++i) {
            // One library object opens one port. The first, already made to read the names, serves
            // port 0 and the others get their own.
            auto in = i == 0 ? std::move(first) : fresh();
            if (!in) return nullptr;
            in->openPort(i, own_port);
            add(std::move(in));
        }
        midi->description_ = names.empty() ? "no MIDI inputs" : "every MIDI input";
        return midi;
    }

    // A port of the program's own, which any controller or router can be connected to...
    first->openVirtualPort(own_port);
    if (!m.quiets.back()->first_error.empty()) {
        error = "cannot make the program's MIDI port: " + plain(m.quiets.back()->first_error);
        return nullptr;
    }
    add(std::move(first));
    // ...and every input there is now.
#if defined(__UNIX_JACK__)
    if (system == "jack") {
        // Connected from a client of ours: the library keeps its own to itself.
        jack_status_t status{};
        // JackNoStartServer makes this fail rather than launch a server. Without the watcher the
        // program's port still works, but nothing is connected to it automatically.
        m.watcher = jack_client_open("skarnvel-standalone-watch", JackNoStartServer, &status);
        if (m.watcher != nullptr) {
            // Set before activation, as JACK requires, and active before the first connect_all, so
            // no port can slip in between the listing and the notices.
            jack_set_port_registration_callback(
                m.watcher,
                [](jack_port_id_t, int registered, void* impl) {
                    if (registered != 0) static_cast<Impl*>(impl)->new_ports.store(true);
                },
                &m);
            jack_activate(m.watcher);
            m.connect_all();
        }
        midi->description_ = "every MIDI input (the JACK port " + std::string(client_name) + ":" + own_port + ")";
        return midi;
    }
#endif
    // The names were read before the program's own port was made, so that port is not among them.
    for (unsigned i = 0; i < names.size(); ++i) {
        auto in = fresh();
        if (!in) return nullptr;
        in->openPort(i, own_port);
        if (!m.quiets.back()->first_error.empty()) continue;  // a port gone meanwhile
        add(std::move(in));
    }
    midi->description_ = "every MIDI input";
    return midi;
}

}  // namespace skarnvel::standalone
