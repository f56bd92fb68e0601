// A small in-process CLAP host: loads a plug-in file through `clap_entry` exactly as a DAW
// does, creates the Skarnvel instance and drives it. The offline renderer runs it on one thread;
// the standalone program calls `process` from its audio device's thread and everything else
// from its main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern "C" {
struct clap_host;
struct clap_plugin;
}

namespace skarnvel::host {

// What a host program adds to the extensions every session offers (params, state, preset
// load): a window's run loop and editor host, for one. `context` comes back to the extension's
// callbacks through ClapSession::context_of.
struct HostExtras {
    std::vector<std::pair<std::string, const void*>> extensions;
    void* context = nullptr;
};

struct ParamDescription {
    std::uint32_t id;
    std::string name;
    double min;
    double max;
    bool stepped;
    bool bypass;  // the plug-in's bypass switch: flagged so, or named "Bypass"
};

class ClapSession {
  public:
    ~ClapSession();
    ClapSession(const ClapSession&) = delete;
    ClapSession& operator=(const ClapSession&) = delete;

    // Loads `path` and creates the plug-in whose id is `plugin_id`. Null with `error` set when
    // the file cannot be loaded, is not a CLAP plug-in, or does not hold that plug-in. The host
    // calls itself `host_name` towards the plug-in.
    static std::unique_ptr<ClapSession> open(const std::string& path, std::string_view plugin_id, std::string& error,
                                             std::string_view host_name = "skarnvel-render", HostExtras extras = {});
    // The HostExtras context of the session whose host record `host` is.
    [[nodiscard]] static void* context_of(const clap_host* host);

    // The plug-in itself and one of its extensions, for a host program's own calls (its editor).
    [[nodiscard]] const clap_plugin* plugin() const;
    [[nodiscard]] const void* plugin_extension(const char* id) const;
    // One of the factories the plug-in file's entry offers (its preset-discovery factory, for
    // one), or null. Main thread.
    [[nodiscard]] const void* factory(const char* id) const;

    [[nodiscard]] const std::vector<ParamDescription>& params() const { return params_; }
    // Selects the mono (1) or stereo (2) port layout. Before activation only.
    bool set_channels(std::uint32_t channels, std::string& error);
    // Parameter values as a host restoring a project sends them: one flush with value events.
    bool set_values(const std::vector<std::pair<std::uint32_t, double>>& values, std::string& error);
    [[nodiscard]] bool value_of(std::uint32_t id, double& out) const;
    // The plug-in's own text for `value` of parameter `id` (a stepped parameter's step names,
    // for one), through clap.params; empty when it has none.
    [[nodiscard]] std::string value_text(std::uint32_t id, double value) const;
    // A saved state blob, through the plug-in's state extension.
    bool load_state(const std::vector<std::uint8_t>& blob, std::string& error);
    // A state blob streamed from a file (UTF-8 path), read as the plug-in reads a host's stream (it bounds
    // the size itself). False with `error` empty when the plug-in refused what it read.
    bool load_state_file(const std::string& path, std::string& error);
    // A preset file (UTF-8 path), through the plug-in's preset-load extension; `load_key` as its
    // preset discovery reported it, empty for none.
    bool load_preset_file(const std::string& path, std::string& error, const std::string& load_key = {});
    // The plug-in's current state blob, through its state extension. Main thread.
    bool save_state(std::vector<std::uint8_t>& blob, std::string& error);

    // Main thread, while processing runs on another thread: hands a parameter value to the next
    // `process` call, which gives it to the plug-in as a CLAP input event. False (and nothing
    // queued) when the queue is full; the caller may try again after the next block.
    bool queue_value(std::uint32_t id, double value);
    // One other thread at a time (a MIDI input's), beside the main thread's queue: a value with
    // the steady-clock time it arrived (nanoseconds, steady_now_ns). The process call after it
    // arrived places it in its block as far in as it arrived into the block before, so a run
    // of controller moves keeps its timing, one block late. False (nothing queued) when full.
    bool queue_timed_value(std::uint32_t id, double value, std::int64_t arrival_ns);
    [[nodiscard]] static std::int64_t steady_now_ns() noexcept;
    // Where in a block of `frames` an event that arrived at `stamp` lands, when the block before
    // began at `before` and this one at `now` (all steady_now_ns): as far in as it came into the
    // block before; 0 for what came earlier or when the times say nothing (the first block, a
    // pause of a second or more).
    [[nodiscard]] static std::uint32_t place_in_block(std::int64_t stamp, std::int64_t before, std::int64_t now,
                                                      std::uint32_t frames) noexcept;

    bool start(double sample_rate, std::uint32_t max_block, std::string& error);
    // Processes `frames` frames of planar audio in place (one pointer per channel), with the
    // values queued since the last call as input events. Allocates nothing, takes no lock: it
    // may run on a real-time audio thread (one thread at a time).
    bool process(float* const* channels, std::uint32_t channel_count, std::uint32_t frames);
    void stop();

  private:
    ClapSession() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<ParamDescription> params_;
};

}  // namespace skarnvel::host
