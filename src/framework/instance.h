// One plug-in instance as both bindings see it: the parameter set, the engine, the meter store,
// and the splitting of host blocks at parameter changes.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/skarnvel.h"
#include "plugin/params.h"

namespace skarnvel::framework {

// A parameter change delivered by the host inside a block, as a plain value.
struct ParamChange {
    std::uint32_t offset = 0;
    std::uint32_t id = 0;
    double plain = 0.0;
};

// Fixed-capacity list of the changes of one block, kept in offset order (stable for equal
// offsets). The bindings fill it on the audio thread; it never allocates.
class ChangeList {
  public:
    static constexpr std::size_t capacity = 4096;

    void clear() noexcept { size_ = 0; }
    // False when full; the caller then applies the change at once.
    bool add(const ParamChange& change) noexcept;
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] const ParamChange& operator[](std::size_t i) const noexcept { return items_[i]; }

  private:
    std::array<ParamChange, capacity> items_{};
    std::size_t size_ = 0;
};

// Calls `apply(change)` and `process(start, frames)` for a block of `frames` frames: sub-blocks
// end at the first pending change that lies at least `min_sub_block` frames after their start
// (or at the block's end), and every change before a sub-block's end is applied, in offset
// order, before it runs. Changes at or past the end belong to the last frame.
template <typename Apply, typename Process>
void split_block(const ChangeList& changes, std::uint32_t frames, std::uint32_t min_sub_block, Apply&& apply,
                 Process&& process) {
    std::size_t next = 0;
    const std::size_t count = changes.size();
    auto offset_of = [&](std::size_t i) {
        const std::uint32_t last = frames == 0 ? 0 : frames - 1;
        return changes[i].offset < last ? changes[i].offset : last;
    };
    if (frames == 0) {
        while (next < count) apply(changes[next++]);
        process(0u, 0u);
        return;
    }
    std::uint32_t start = 0;
    while (start < frames) {
        std::uint32_t end = frames;
        for (std::size_t i = next; i < count; ++i) {
            const std::uint32_t at = offset_of(i);
            if (at >= start + min_sub_block) {
                end = at;
                break;
            }
        }
        while (next < count && offset_of(next) < end) apply(changes[next++]);
        process(start, end - start);
        start = end;
    }
}

class Instance final : private dsp::MeterSink {
  public:
    Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    [[nodiscard]] plugin::SkarnvelParams& params() noexcept { return params_; }
    [[nodiscard]] const plugin::SkarnvelParams& params() const noexcept { return params_; }
    [[nodiscard]] plugin::MeterStore& meters() noexcept { return meters_; }

    // [main-thread] Fixes rate and maximum block size until deactivate.
    void activate(double sample_rate, std::uint32_t max_frames) noexcept;
    // [main-thread]
    void deactivate() noexcept;
    [[nodiscard]] bool active() const noexcept { return active_.load(std::memory_order_acquire); }
    [[nodiscard]] double sample_rate() const noexcept { return sample_rate_; }
    [[nodiscard]] std::uint32_t max_frames() const noexcept { return max_frames_; }
    // [audio-thread] Host reset request: clears the engine's memories with the same settings.
    void reset() noexcept;

    // [audio-thread] The changes of the block about to be processed.
    [[nodiscard]] ChangeList& changes() noexcept { return changes_; }
    // [audio-thread] Adds a change, or applies it at once when the list is full.
    void queue_change(const ParamChange& change) noexcept;
    // [audio-thread] Processes one host block with the queued changes, then clears them.
    // Every output sample of the block is written. Returns the output channels (bit c for
    // channel c) known to hold one value over the whole block, which hosts may be told.
    std::uint64_t process(const float* const* inputs, float* const* outputs, std::uint32_t input_channels,
                          std::uint32_t output_channels, std::uint32_t frames) noexcept;
    // [audio-thread or main-thread while not processing] Applies queued changes without audio.
    void apply_changes() noexcept;

    // The control record the engine reads for one sub-block.
    [[nodiscard]] dsp::BrakmoorControls read_controls() const noexcept;

    // For tests that compare the engine's silence shortcut with full processing.
    void set_silence_shortcut(bool enabled) noexcept { engine_.set_silence_shortcut(enabled); }
    [[nodiscard]] std::uint64_t shortcut_blocks() const noexcept { return engine_.shortcut_blocks(); }

    // [thread-safe] Orders state and preset loads (state_load.h): each load takes the next
    // generation, and only the newest one reports to the host.
    [[nodiscard]] std::atomic<std::uint64_t>& state_generation() noexcept { return state_generation_; }

  private:
    void write_meter(std::uint32_t id, float value) noexcept override { meters_.write(id, value); }

    plugin::SkarnvelParams params_;
    plugin::MeterStore meters_;
    dsp::Skarnvel engine_;
    ChangeList changes_;
    std::atomic<bool> active_{false};
    std::atomic<std::uint64_t> state_generation_{0};
    std::uint64_t seen_generation_ = 0;  // [audio-thread] the last load the engine was told of
    double sample_rate_ = 44100.0;
    std::uint32_t max_frames_ = 0;
};

}  // namespace skarnvel::framework
