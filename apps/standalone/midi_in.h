// MIDI in for the standalone program: a foot controller's program changes pick presets, its
// controllers move the parameters they were taught (MIDI learn). Messages arrive on the MIDI
// library's threads; controller moves go from there straight into the session's queue for the
// audio thread, as parameter events placed in the block where they arrived, and program changes
// and what was learned are picked up by the main thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/clap_session.h"
#include "settings.h"

namespace skarnvel::standalone {

// The kind a controller is taught for a parameter unless the player picks another: a switch
// toggles, a stepped parameter steps, anything else follows the value.
[[nodiscard]] MidiMapKind default_kind(const host::ParamDescription& param);

class MidiRouter {
  public:
    // Main thread. The session outlives the router.
    explicit MidiRouter(host::ClapSession& session);
    MidiRouter(const MidiRouter&) = delete;
    MidiRouter& operator=(const MidiRouter&) = delete;

    // Main thread: 1-16, or 0 for any channel.
    void set_channel(std::uint32_t channel) { channel_.store(channel > 16 ? 0 : channel, std::memory_order_relaxed); }
    [[nodiscard]] std::uint32_t channel() const { return channel_.load(std::memory_order_relaxed); }
    // Main thread. Mappings of parameters the plug-in does not have, of a kind that does not fit
    // the parameter, or of a controller out of range are dropped.
    void set_mappings(const std::vector<MidiMapping>& mappings);
    [[nodiscard]] std::vector<MidiMapping> mappings() const;
    // Main thread: the next control change (on the channel) is mapped to `param_id` with `kind`
    // instead of moving anything; the controller's and the parameter's mappings before are
    // dropped. False when the plug-in has no such parameter or the kind does not fit it.
    bool learn(std::uint32_t param_id, MidiMapKind kind);
    void cancel_learn() { learn_.store(0, std::memory_order_relaxed); }
    // The parameter waiting for a controller, if any.
    [[nodiscard]] std::optional<std::uint32_t> learning() const;
    // Main thread: forgets the controller of `param_id` (all of them: none).
    void clear(std::optional<std::uint32_t> param_id = std::nullopt);

    // What came in since the last poll, for the main thread: the newest program change (a
    // burst of them loads only the last) and a mapping just learned. Also tells the MIDI side
    // where the switches stand now, so a toggle flips what the player sees, and hands on the
    // newest values a full queue held back when no message came since.
    struct News {
        std::optional<std::uint32_t> program;
        std::optional<MidiMapping> learned;
    };
    News poll();

    // A MIDI thread (several inputs may call at once; they take turns): one whole message as the
    // MIDI library delivers it, with the steady-clock time it arrived. Allocates nothing, takes
    // no lock the main or the audio thread holds.
    void feed(const std::uint8_t* bytes, std::size_t size, std::int64_t arrival_ns) noexcept;
    // How many controller moves found the session's queue full (the newest value of each such
    // parameter is sent with the next message, or by the next poll).
    [[nodiscard]] std::uint64_t overflows() const { return overflows_.load(std::memory_order_relaxed); }

  private:
    static constexpr std::size_t max_params = 64;
    static std::uint32_t encode(std::size_t index, MidiMapKind kind) {
        return static_cast<std::uint32_t>(index + 1) | (static_cast<std::uint32_t>(kind) << 16);
    }
    [[nodiscard]] std::optional<std::size_t> index_of(std::uint32_t param_id) const;
    [[nodiscard]] bool fits(std::size_t index, MidiMapKind kind) const;
    void control_change(std::uint32_t controller, std::uint32_t value, std::int64_t arrival_ns) noexcept;
    void send(std::size_t index, double value, std::int64_t arrival_ns) noexcept;
    void send_unsent(std::int64_t arrival_ns) noexcept;

    host::ClapSession& session_;
    std::vector<host::ParamDescription> params_;  // fixed once built: read by the MIDI threads
    std::atomic<std::uint32_t> channel_{0};
    // Per controller: 0, or the parameter's index + 1 and the kind in bits 16 and up.
    std::array<std::atomic<std::uint32_t>, 128> map_{};
    std::atomic<std::uint32_t> learn_{0};  // encode() of the parameter waiting, or 0
    std::atomic<std::int32_t> program_{-1};
    std::atomic<std::uint64_t> learned_{0};  // 0, or 1 << 40 | controller << 32 | encode()
    // Where each switch stands, as the main thread last saw it or a toggle set it.
    std::array<std::atomic<bool>, max_params> on_{};
    std::array<double, max_params> seen_{};  // main thread: the values poll saw last
    std::atomic<std::uint64_t> overflows_{0};
    // The MIDI side, one thread at a time (the main thread too, for what a full queue held back).
    std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    std::atomic<bool> unsent_any_{false};
    std::array<std::uint8_t, 128> last_value_{};  // per controller, for the toggles' presses
    std::array<double, max_params> unsent_{};     // the newest value a full queue did not take
    std::uint64_t unsent_mask_ = 0;
};

// The MIDI inputs, through the MIDI library: ALSA's sequencer (or JACK MIDI when the audio runs
// on JACK) on Linux, Windows' multimedia MIDI on Windows.
class MidiIn {
  public:
    ~MidiIn();
    MidiIn(const MidiIn&) = delete;
    MidiIn& operator=(const MidiIn&) = delete;

    // The MIDI system that goes with the audio system `audio_system` ("jack" or another).
    [[nodiscard]] static std::string system_for(const std::string& audio_system);
    // The input ports of a MIDI system; `error` set to the reason when it cannot be reached.
    [[nodiscard]] static std::vector<std::string> ports(const std::string& system, std::string& error);
    // Opens `choice`: empty for every input (and, where the system has them, a port of the
    // program's own that anything can be connected to), "none" for no MIDI (null, no error),
    // else a port by name, ignoring case, by the start of its name, or by its number in
    // --list-devices. Null with `error` set when that cannot be done.
    static std::unique_ptr<MidiIn> open(MidiRouter& router, const std::string& system, const std::string& choice,
                                        std::string& error);
    // Main thread, often: joins MIDI outputs that came since to the program's port (under JACK,
    // listening to every input).
    void refresh();
    // What is open, for people ("every MIDI input", or the port's name).
    [[nodiscard]] const std::string& description() const { return description_; }

  private:
    MidiIn() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string description_;
};

}  // namespace skarnvel::standalone
