// The chain evaluated one sample at a time, literally as its model is written in docs/dsp.md.
// Only the tests and the engine benchmark link it; the plug-in does not carry it. The engine's own
// stages (grinder.h, meat_path.h, brakmoor_core.h) compute the same thing block-wise with packed
// voices, a vectorizable tanh and hoisted reciprocals; tests hold them to this oracle within
// 1e-5, and the benchmark reports both.
#pragma once

#include <array>
#include <vector>

#include "dsp/controls.h"
#include "dsp/hm2_tone.h"
#include "dsp/primitives.h"
#include "dsp/ramps.h"

namespace skarnvel::dsp::reference {

class PreparedGrinder {
  public:
    [[nodiscard]] ControlCheck prepare(const GrinderControls& controls, std::uint32_t sample_rate) noexcept;
    [[nodiscard]] ControlCheck set_controls(const GrinderControls& controls) noexcept;
    void process_in_place(float* block, std::size_t n) noexcept;
    void reset() noexcept;
    bool clear_at_rest() noexcept;

  private:
    void retarget(const GrinderControls& controls, std::uint64_t length) noexcept;

    std::array<GrinderVoice, 3> voices_{};
    std::uint64_t ramp_length_ = 1;
    RampSet<GrinderRamp> ramps_;
};

class PreparedMeatPath {
  public:
    [[nodiscard]] ControlCheck prepare(const MeatControls& controls, const HostGeometry& geometry);
    [[nodiscard]] ControlCheck set_controls(const MeatControls& controls) noexcept;
    [[nodiscard]] ProcessCheck process_in_place(const float* dry, std::size_t dry_n, float* wet,
                                                std::size_t wet_n) noexcept;
    void reset() noexcept;
    bool clear_at_rest() noexcept;

  private:
    void retarget(const MeatControls& controls, std::uint64_t length) noexcept;

    std::vector<float> delay_;
    std::size_t write_ = 0;
    std::size_t delay_frames_ = 0;
    std::uint64_t ramp_length_ = 1;
    std::array<OnePoleLowpass, 3> dry_lp_{};
    std::array<OnePoleLowpass, 3> wet_lp_{};
    RampSet<MeatRamp> ramps_;
    std::array<OnePoleHighpass, 3> low_cut_{};
    Biquad pre_drive_;
    Biquad post_drive_;
    OnePoleHighpass dc_blocker_;
    float fast_attack_ = 0.0f, fast_release_ = 0.0f, fast_ = 0.0f;
    float slow_attack_ = 0.0f, slow_release_ = 0.0f, slow_ = 0.0f;
};

class PreparedBrakmoorCore {
  public:
    [[nodiscard]] ControlCheck prepare_with_blend_source(const HostGeometry& geometry,
                                                         const BrakmoorControls& controls);
    [[nodiscard]] ControlCheck set_controls(const BrakmoorControls& controls) noexcept;
    [[nodiscard]] ProcessCheck process_in_place(float* block, std::size_t n) noexcept;
    void reset() noexcept;
    // What the engine does at the end of a silent block: every filter at rest cleared
    // (primitives.h). Whether a non-zero value was.
    bool clear_at_rest() noexcept;

  private:
    PreparedGrinder grinder_;
    PreparedMeatPath meat_;
    std::vector<float> blend_source_;
    HostGeometry geometry_;
    LinearRamp input_gain_;
    std::uint64_t ramp_length_ = 1;
};

}  // namespace skarnvel::dsp::reference
