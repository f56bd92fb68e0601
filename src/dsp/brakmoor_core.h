// One mono chain for one sample rate: input gain, grinder, amp-stage slot, parallel path.
#pragma once

#include <cstddef>
#include <vector>

#include "dsp/controls.h"
#include "dsp/grinder.h"
#include "dsp/meat_path.h"
#include "dsp/primitives.h"

namespace skarnvel::dsp {

// The slot between the grinder and the parallel path. A stage with latency would need the
// geometry's alignment to line the parallel path's dry feed up with it.
class MonoAmpStage {
  public:
    virtual void process_in_place(float* block, std::size_t n) noexcept = 0;
    virtual void reset() noexcept = 0;

  protected:
    ~MonoAmpStage() = default;
};

// What the slot holds in this product: nothing happens, no state, no latency.
class PassThrough final : public MonoAmpStage {
  public:
    void process_in_place(float*, std::size_t) noexcept override {}
    void reset() noexcept override {}
};

class PreparedBrakmoorCore {
  public:
    PreparedBrakmoorCore() = default;
    PreparedBrakmoorCore(const PreparedBrakmoorCore&) = delete;
    PreparedBrakmoorCore& operator=(const PreparedBrakmoorCore&) = delete;

    // [set-up] Validates the record and the geometry, allocates every buffer, starts every
    // ramp at its target. The only call that allocates.
    [[nodiscard]] PrepareCheck prepare_with_blend_source(const HostGeometry& geometry,
                                                         const BrakmoorControls& controls);
    // Validates the whole record first; on error nothing changes.
    [[nodiscard]] ControlCheck set_controls(const BrakmoorControls& controls) noexcept;
    // A block longer than the maximum is refused and left untouched.
    [[nodiscard]] ProcessCheck process_in_place(float* block, std::size_t n) noexcept;
    // The two channels of a stereo pair, blocks of the same length, at once: the same results as
    // process_in_place on each, sooner (their grinders and parallel paths share vector registers). A block
    // longer than either maximum is refused and both are left untouched.
    [[nodiscard]] static ProcessCheck process_pair(PreparedBrakmoorCore& left, float* left_block,
                                                   PreparedBrakmoorCore& right, float* right_block,
                                                   std::size_t n) noexcept;
    // Clears every memory and ends every ramp at its target.
    void reset() noexcept;
    // [audio-thread] At the end of a silent block: clears every filter whose memories all lie
    // below the floor (primitives.h). Whether a non-zero value was cleared.
    bool clear_at_rest() noexcept;
    // Adds the state the processing changes: the input gain ramp, the grinder's and the parallel
    // path's memories and ramps (the blend source is rewritten by every block before it is read).
    void write_state(StateImage& image) const noexcept;

    [[nodiscard]] const HostGeometry& geometry() const noexcept { return geometry_; }
    [[nodiscard]] const PreparedGrinder& grinder() const noexcept { return grinder_; }
    [[nodiscard]] const PreparedMeatPath& meat_path() const noexcept { return meat_; }
    [[nodiscard]] const LinearRamp& input_gain_ramp() const noexcept { return input_gain_; }

  private:
    // The dry copy into the blend source, then the input gain.
    void process_input(float* block, std::size_t n) noexcept;

    PreparedGrinder grinder_;
    PreparedMeatPath meat_;
    std::vector<float> blend_source_;
    HostGeometry geometry_;
    LinearRamp input_gain_;
    std::uint64_t ramp_length_ = 1;
    PassThrough pass_through_;
    MonoAmpStage* amp_stage_ = &pass_through_;
};

}  // namespace skarnvel::dsp
