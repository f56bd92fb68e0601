// The parallel destruction path: from the block's untouched dry input it cuts a low band,
// removes its sub-bass, drives it through a band-limited saturator and shapes it with a
// compressor (crush) and a transient booster (punch); the result replaces part of the wet
// signal's own low band. Single precision throughout. Per chunk, the feedback stages run
// sample by sample (the three band filters of each bank packed in one vector) and the saturator
// runs over the chunk so that it vectorizes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "dsp/controls.h"
#include "dsp/primitives.h"
#include "dsp/ramps.h"
#include "dsp/simd.h"

namespace skarnvel::dsp {

// Empty on success, else why a stage could not be prepared.
using PrepareCheck = std::optional<std::variant<DspControlError, DspPrepareError>>;

class PreparedMeatPath {
  public:
    static constexpr std::size_t chunk = 64;

    // Allocates the delay line; the only call that allocates.
    [[nodiscard]] PrepareCheck prepare(const MeatControls& controls, const HostGeometry& geometry);
    [[nodiscard]] ControlCheck set_controls(const MeatControls& controls) noexcept;
    // `dry` is the chain's raw input (non-finite samples count as 0), `wet` the grinder's output,
    // overwritten with the result. Different lengths: error, nothing processed.
    [[nodiscard]] ProcessCheck process_in_place(const float* dry, std::size_t dry_n, float* wet,
                                                std::size_t wet_n) noexcept;
    void reset() noexcept;
    // [audio-thread] At the end of a silent block: clears each filter whose memories all lie
    // below the floor, and each envelope below its own (primitives.h). Whether a non-zero value
    // was cleared.
    bool clear_at_rest() noexcept;
    // Adds every memory and ramp the processing changes. With an alignment delay the write
    // position moves every sample, so such a path never looks settled.
    void write_state(StateImage& image) const noexcept;
    // Two paths (the two channels of a stereo pair) with blocks of the same length n at once, in
    // shared vector registers: the same results as process_in_place on each, in about the time
    // of one.
    static void process_pair(PreparedMeatPath& left, const float* dry_left, float* wet_left, PreparedMeatPath& right,
                             const float* dry_right, float* wet_right, std::size_t n) noexcept;

    struct Coefficients {
        std::array<float, 3> band_k;     // 65, 105, 165 Hz low-passes
        std::array<float, 3> low_cut_k;  // 24, 42, 68 Hz high-passes
        Biquad pre_drive, post_drive;
        float dc_k;
        float fast_attack, fast_release, slow_attack, slow_release;
    };
    [[nodiscard]] Coefficients coefficients() const noexcept;
    [[nodiscard]] const LinearRamp& ramp(MeatRamp name) const noexcept { return ramps_[name]; }

  private:
    // Ch paths (1 or 2) side by side over one chunk of at most `chunk` frames.
    template <std::size_t Ch, bool Ramping>
    static void process_chunk(PreparedMeatPath* const* paths, const float* const* dry, float* const* wet,
                              std::size_t n) noexcept;
    template <std::size_t Ch>
    static void process_blocks(PreparedMeatPath* const* paths, const float* const* dry, float* const* wet,
                               std::size_t n) noexcept;
    // The dry feed of a chunk through the delay line, non-finite samples as 0.
    void feed(const float* dry, float* fed, std::size_t n) noexcept;
    void retarget(const MeatControls& controls, std::uint64_t length) noexcept;

    std::vector<float> delay_;
    std::size_t write_ = 0;
    std::size_t delay_frames_ = 0;
    std::uint64_t ramp_length_ = 1;
    RampSet<MeatRamp> ramps_;
    // The three one-pole filters of each bank side by side, lanes 65/105/165 Hz (low-passes) and
    // 24/42/68 Hz (high-passes); the fourth lane idles.
    simd::f4 band_k_{}, band_k1_{};  // k and 1 - k
    simd::f4 dry_lp_y_{}, wet_lp_y_{};
    simd::f4 low_cut_k_{}, low_cut_y_{};
    float low_cut_x1_ = 0.0f;  // the three high-passes share their input
    Biquad pre_drive_;
    Biquad post_drive_;
    OnePoleHighpass dc_blocker_;
    float fast_attack_ = 0.0f, fast_release_ = 0.0f, fast_ = 0.0f;
    float slow_attack_ = 0.0f, slow_release_ = 0.0f, slow_ = 0.0f;
};

}  // namespace skarnvel::dsp
