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

// The changes of one block, in a fixed amount of memory (the bindings fill it on the audio
// thread; it never allocates). Changes are appended as they come and put in offset order once,
// by `seal`, so a block costs O(n log n) in its changes whatever order the host sent them in.
// The first `capacity` changes are kept at their offsets; past that, each parameter keeps only
// its newest change (the latest offset, the last one sent among equal offsets), which joins the
// list when it is sealed. So a flood keeps the automation sample-accurate as far as the list
// reaches, and every parameter still ends on the value the host gave it last.
class ChangeList {
  public:
    static constexpr std::size_t capacity = 4096;

    void clear() noexcept;
    // Records a change; with the list full it replaces its parameter's overflow change unless
    // that one is newer (a change of an unknown parameter is dropped there: it changes nothing).
    void add(const ParamChange& change) noexcept;
    // Merges the overflow changes in and puts the list in offset order (arrival order among
    // equal offsets). Cheap when nothing came since the last seal; the list is read in order
    // only after it.
    void seal() noexcept;
    [[nodiscard]] std::size_t size() const noexcept { return size_; }
    [[nodiscard]] const ParamChange& operator[](std::size_t i) const noexcept { return items_[order_[i]]; }
    // Changes that found the list full since the last clear (for tests and benchmarks).
    [[nodiscard]] std::size_t overflowed() const noexcept { return overflowed_; }

  private:
    // The list, then room for one merged overflow change per parameter.
    static constexpr std::size_t room = capacity + plugin::param_count;
    void append(const ParamChange& change) noexcept;

    std::array<ParamChange, room> items_{};  // in arrival order
    // The reading order: positions in items_, sorted by offset and then by position (a later
    // position arrived later), which makes the sort stable without a scratch buffer.
    std::array<std::uint16_t, room> order_{};
    static_assert(room <= 65536, "positions must fit the reading order's entries");
    std::array<ParamChange, plugin::param_count> overflow_{};
    std::array<bool, plugin::param_count> has_overflow_{};
    std::size_t size_ = 0;
    std::size_t overflowed_ = 0;
    bool pending_overflow_ = false;
    bool in_order_ = true;  // order_ is sorted
};

// Calls `apply(change)` and `process(start, frames)` for a block of `frames` frames: sub-blocks
// end at the first pending change that lies at least `min_sub_block` frames after their start
// (or at the block's end), and every change before a sub-block's end is applied, in offset
// order, before it runs. Changes at or past the end belong to the last frame. Seals the list.
template <typename Apply, typename Process>
void split_block(ChangeList& changes, std::uint32_t frames, std::uint32_t min_sub_block, Apply&& apply,
                 Process&& process) {
    changes.seal();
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
    // [audio-thread] Adds a change of the coming block (see ChangeList for a full list).
    void queue_change(const ParamChange& change) noexcept { changes_.add(change); }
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
