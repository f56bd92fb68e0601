// The grinder: three voicings run side by side every sample, are morphed into one another by
// the voicing position, scaled by the level and blended with the dry signal (bypass fades the
// wet side out). The voices are packed: their filters, the seven tone networks and the two mid
// peaks are updated together in vector registers, in one pass per sample so that their
// recursions overlap, and the stages without feedback (the saturators) run over whole chunks so
// that they vectorize. The two channels of a stereo pair can share those vectors as well
// (process_pair). The one-sample-at-a-time form is in reference.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dsp/controls.h"
#include "dsp/hm2_tone.h"
#include "dsp/primitives.h"
#include "dsp/ramps.h"
#include "dsp/simd.h"

namespace skarnvel::dsp {

class PreparedGrinder {
  public:
    static constexpr std::size_t chunk = 64;
    // Tone networks: slot 0 of Classic, then the three slots of Swedish and of Rupture, and one
    // idle lane so that the packed loops run over a power of two.
    static constexpr std::size_t tone_lanes = 8;

    [[nodiscard]] ControlCheck prepare(const GrinderControls& controls, std::uint32_t sample_rate) noexcept;
    [[nodiscard]] ControlCheck set_controls(const GrinderControls& controls) noexcept;
    void process_in_place(float* block, std::size_t n) noexcept;
    // Two grinders (the two channels of a stereo pair) with blocks of the same length n at once,
    // in shared vector registers: the same results as process_in_place on each.
    static void process_pair(PreparedGrinder& left, float* left_block, PreparedGrinder& right, float* right_block,
                             std::size_t n) noexcept;
    void reset() noexcept;
    // [audio-thread] At the end of a silent block: clears each filter whose memories all lie
    // below the floor (primitives.h), one lane at a time. Whether a non-zero value was cleared.
    bool clear_at_rest() noexcept;
    // Adds every memory and ramp the processing changes (not the voices' own memories, which
    // only the one-sample form runs).
    void write_state(StateImage& image) const noexcept;

    // The three voices as prepared (their coefficients are what the packed state runs).
    [[nodiscard]] const std::array<GrinderVoice, 3>& voices() const noexcept { return voices_; }
    [[nodiscard]] const LinearRamp& ramp(GrinderRamp name) const noexcept { return ramps_[name]; }
    [[nodiscard]] std::uint64_t ramp_length() const noexcept { return ramp_length_; }

  private:
    // Ch grinders (1 or 2: the channels of a stereo pair) side by side over one chunk.
    template <std::size_t Ch, bool Ramping, bool ToneRamping>
    static void process_chunk(PreparedGrinder* const* grinders, float* const* blocks, std::size_t n) noexcept;
    template <std::size_t Ch>
    static void process_blocks(PreparedGrinder* const* grinders, float* const* blocks, std::size_t n) noexcept;
    void retarget(const GrinderControls& controls, std::uint64_t length) noexcept;
    struct ToneTerms;
    [[nodiscard]] ToneTerms tone_terms(float low, float high) const noexcept;
    // Whether tone_terms gives other the same terms as this for the same pot positions:
    // the coefficients it reads are equal.
    [[nodiscard]] bool same_tone_terms(const PreparedGrinder& other) const noexcept;

    std::array<GrinderVoice, 3> voices_{};
    std::uint64_t ramp_length_ = 1;
    RampSet<GrinderRamp> ramps_;

    // Filters shared in coefficients by the three voices.
    Biquad pre_{};  // all voices filter the same clamped input: one filter serves them
    // DC blockers and post-filters of the three voices, lane = voice (the fourth idles on zeros).
    simd::f4 post_b0_{}, post_b1_{}, post_b2_{}, post_a1_{}, post_a2_{}, dc_k_{};
    simd::f4 post_x1_{}, post_x2_{}, post_y1_{}, post_y2_{}, dc_x1_{}, dc_y1_{};
    std::array<float, 3> drive_scale_{};
    // Mid peaks of Swedish (lane 0) and Rupture (lane 1); lanes 2 and 3 idle.
    simd::f4 mid_b0_{}, mid_b1_{}, mid_b2_{}, mid_a1_{}, mid_a2_{};
    simd::f4 mid_x1_{}, mid_x2_{}, mid_y1_{}, mid_y2_{};

    // Packed tone networks (double precision), one lane each: slot 0 of Classic, the three slots
    // of Swedish, the three of Rupture, an idle lane. Sections 0..2 per lane, output low-pass
    // memory s.
    struct ToneBank {
        simd::d8 a1[3], a2[3], z1[3], z2[3];
        // The section updates with the section output substituted: z1' = c1 u - a1 z1 + z2 and
        // z2' = c2 u - a2 z1, where c1 = b1 - a1 b0 and c2 = b2 - a2 b0. This shortens the
        // chain of dependent operations from one sample to the next.
        simd::d8 c1[3], c2[3];
        simd::d8 ya, yb;  // branch admittances b0 of section 1, and of sections 2 + 3
        simd::d8 s;
        double g = 0, c = 0;
    } tone_{};

    // Terms of the delay-free network solution that depend only on the pot positions; per
    // sample while a pot ramps, else once.
    // With Za, Zb the branches' first memories and M the node voltage:
    // M = x d - (qa3 Za + qb3 Zb); ub = M ub1 - ub2 Zb (the input of sections 2 and 3);
    // section 1, whose input ua = M ua1 - ua2 Za is folded into its update:
    // z1' = am M - az Za + z2, z2' = bm M - bz Za;
    // the output low-pass input N = (Va pa + Vb pb) R g = na Za + nb Zb + nm M.
    struct ToneTerms {
        simd::d8 d, qa3, qb3, ub1, ub2;
        simd::d8 am, az, bm, bz;
        simd::d8 na, nb, nm;
    };
    ToneTerms tone_terms_{};
    bool tone_terms_valid_ = false;
};

}  // namespace skarnvel::dsp
