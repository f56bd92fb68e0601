// The processing entry: one Skarnvel per plug-in instance, prepared for four sample rates at
// init so that reset and process never allocate.
#pragma once

#include <cstdint>

#include "dsp/controls.h"
#include "dsp/rates.h"

namespace skarnvel::dsp {

// Where process writes the four peak meters (input L/R, output L/R, ids 0x1000000..3).
class MeterSink {
  public:
    virtual void write_meter(std::uint32_t id, float value) noexcept = 0;

  protected:
    ~MeterSink() = default;
};

// One host (sub-)block. Channel pointers already point at the block's first frame; input and
// output may be the same memory.
struct AudioBlock {
    const float* const* inputs = nullptr;
    float* const* outputs = nullptr;
    std::uint32_t input_channels = 0;
    std::uint32_t output_channels = 0;
    std::uint32_t frames = 0;
};

inline constexpr std::uint32_t max_block_frames = 16384;
// The chains run a host block in pieces of at most this many frames (a multiple of the block
// kernels' 64-frame chunk), so their buffers stay small; the results do not depend on how a
// block is cut.
inline constexpr std::uint32_t piece_frames = 512;

// Bit c set: output channel c held one value for the whole call.
using ConstantChannels = std::uint32_t;

class SkarnvelEngine;

class Skarnvel {
  public:
    Skarnvel();
    ~Skarnvel();
    Skarnvel(const Skarnvel&) = delete;
    Skarnvel& operator=(const Skarnvel&) = delete;

    // The control record each call takes is the host layer's (framework/engine_controls.h, which
    // also gives the parameters' defaults); the engine has no defaults of its own.
    //
    // [main-thread] Allocates every rate state from the current controls. Called once.
    void init(const BrakmoorControls& controls);
    // [main-thread or audio-thread, never concurrently with process] Selects the prepared rate
    // state (or none: silence), clears all memories. Allocation-free.
    void reset(double sample_rate, std::uint32_t max_frames, const BrakmoorControls& controls) noexcept;
    // [audio-thread] One sub-block, run with flush-to-zero and denormals-are-zero set. Returns the
    // output channels that are constant over the call: all of them when it wrote silence; for a
    // silent input, every channel that held one value (settled or not); else none.
    //
    // Silence: when a silent block (every input sample +0) leaves the active chains exactly as
    // it found them one sample before its end, the chains sit at a fixed point and every further
    // silent sample gives the same output. Until something else happens, silent blocks then
    // write that value without running the chains: the samples are the ones full processing
    // would give. A non-silent sample, a changed control, reset or end_silence ends it. Every
    // silent block ends by clearing the filters at rest (primitives.h), with the shortcut or
    // without: that is what lets a silent chain come to a fixed point at all.
    ConstantChannels process(const AudioBlock& block, const BrakmoorControls& controls, MeterSink* meters) noexcept;
    // [audio-thread] Ends the silence shortcut (a state load, for one, even one that changed nothing).
    void end_silence() noexcept;
    // Off: every block runs the chains (tests compare the two).
    void set_silence_shortcut(bool enabled) noexcept;

    [[nodiscard]] bool prepared() const noexcept;
    // How many times process handed a changed control record to the active chains (for tests
    // and diagnostics; a steady parameter set leaves it unchanged).
    [[nodiscard]] std::uint64_t control_updates() const noexcept;
    // How many silent blocks the shortcut wrote without running the chains (for tests and
    // diagnostics).
    [[nodiscard]] std::uint64_t shortcut_blocks() const noexcept;

  private:
    SkarnvelEngine* engine_ = nullptr;
};

}  // namespace skarnvel::dsp
