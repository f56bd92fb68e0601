// The audio callback's whole work: the device's planar input into preallocated planes, the
// plug-in's process on them in place, the result out to the device. Nothing here allocates,
// locks, logs or calls the system, so it may run on the device's real-time thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "host/clap_session.h"

namespace skarnvel::standalone {

class PlayThrough {
  public:
    // `plugin_channels`: 1 (one input channel feeds every output) or 2 (stereo through);
    // `output_channels`: 1 or 2; `max_frames`: the largest block the device may hand over
    // in one call (larger ones are processed in parts). Main thread, before the device starts.
    PlayThrough(host::ClapSession& session, std::uint32_t plugin_channels, std::uint32_t output_channels,
                std::uint32_t max_frames);

    // Audio thread. `input` holds plugin_channels planes of `frames` samples one after the
    // other, `output` output_channels planes (the device library's non-interleaved layout).
    void run(const float* input, float* output, std::uint32_t frames) noexcept;

    // Any thread. While muted the plug-in still runs (its meters move) and the outputs are silent.
    void set_muted(bool muted) noexcept { muted_.store(muted, std::memory_order_relaxed); }
    [[nodiscard]] bool muted() const noexcept { return muted_.load(std::memory_order_relaxed); }
    // Any thread: how many blocks have run, so a watchdog can tell that the device stalled.
    [[nodiscard]] std::uint64_t blocks() const noexcept { return blocks_.load(std::memory_order_relaxed); }
    // Any thread: true once the plug-in reported a processing error (its output became silence).
    [[nodiscard]] bool plugin_failed() const noexcept { return plugin_failed_.load(std::memory_order_relaxed); }

    [[nodiscard]] std::uint32_t plugin_channels() const noexcept { return plugin_channels_; }
    [[nodiscard]] std::uint32_t output_channels() const noexcept { return output_channels_; }

  private:
    host::ClapSession& session_;
    std::uint32_t plugin_channels_;
    std::uint32_t output_channels_;
    std::uint32_t max_frames_;
    std::vector<float> planes_;
    std::array<float*, 2> pointers_{};
    std::atomic<bool> muted_{false};
    std::atomic<bool> plugin_failed_{false};
    std::atomic<std::uint64_t> blocks_{0};
};

}  // namespace skarnvel::standalone
