/*
 * Runs one channel's chain over a block in place: the raw input is set aside, the gained signal
 * goes through the grinder and the amp stage, and the parallel path then combines the result with
 * the raw copy. Preparation must succeed first, because it sizes that copy and sets the block
 * limit the processing calls check. The pair version keeps the same order for two cores.
 */
#include "dsp/brakmoor_core.h"

#include <algorithm>

#include "dsp/curves.h"

namespace skarnvel::dsp {

PrepareCheck PreparedBrakmoorCore::prepare_with_blend_source(const HostGeometry& g, const BrakmoorControls& c) {
    if (auto e = validate(c)) return *e;
    if (auto e = validate(g)) return *e;
    if (auto e = grinder_.prepare(c.grinder, g.sample_rate)) return *e;
    if (auto e = meat_.prepare(c.meat_path, g)) return e;
    blend_source_.assign(static_cast<std::size_t>(g.max_block), 0.0f);
    // Stored only after the checks have passed, so when a first preparation is refused max_block
    // stays 0 and every non-empty block is turned away.
    geometry_ = g;
    input_gain_ = LinearRamp(input_gain(c.input));
    ramp_length_ = smoothing_frames(g.sample_rate);
    return std::nullopt;
}

ControlCheck PreparedBrakmoorCore::set_controls(const BrakmoorControls& c) noexcept {
    // Validating the whole record up front keeps the parts from accepting half of it.
    if (auto e = validate(c)) return e;
    (void)grinder_.set_controls(c.grinder);
    (void)meat_.set_controls(c.meat_path);
    // A control of 0.75 gives 0.75 * 36 - 18 = 9 dB, a gain of about 2.82, approached over
    // ramp_length_ frames.
    input_gain_.set_target(input_gain(c.input), ramp_length_);
    return std::nullopt;
}

void PreparedBrakmoorCore::process_input(float* block, std::size_t n) noexcept {
    // The parallel path reads the raw input, NaN and all; it guards what it reads.
    std::copy_n(block, n, blend_source_.data());
    // The index carries over between the loops: if the ramp stops after 100 samples of a
    // 256-sample block, samples 100 to 255 take the fixed gain read in between.
    std::size_t i = 0;
    for (; i < n && input_gain_.running(); ++i) block[i] = finite_or_zero(block[i]) * input_gain_.next();
    const float g = input_gain_.current();
    for (; i < n; ++i) block[i] = finite_or_zero(block[i]) * g;
}

ProcessCheck PreparedBrakmoorCore::process_in_place(float* block, std::size_t n) noexcept {
    // Must come before process_input, whose copy would otherwise run past the end of
    // blend_source_.
    if (n > geometry_.max_block) return DspProcessError{DspProcessErrorKind::BlockTooLong, geometry_.max_block, n};
    process_input(block, n);
    grinder_.process_in_place(block, n);
    amp_stage_->process_in_place(block, n);
    return meat_.process_in_place(blend_source_.data(), n, block, n);
}

ProcessCheck PreparedBrakmoorCore::process_pair(PreparedBrakmoorCore& left, float* left_block,
                                                PreparedBrakmoorCore& right, float* right_block,
                                                std::size_t n) noexcept {
    // Both limits are checked before either channel is touched, so a refusal cannot leave one
    // channel a block ahead of the other.
    for (const PreparedBrakmoorCore* core : {&left, &right}) {
        if (n > core->geometry_.max_block) {
            return DspProcessError{DspProcessErrorKind::BlockTooLong, core->geometry_.max_block, n};
        }
    }
    left.process_input(left_block, n);
    right.process_input(right_block, n);
    PreparedGrinder::process_pair(left.grinder_, left_block, right.grinder_, right_block, n);
    left.amp_stage_->process_in_place(left_block, n);
    right.amp_stage_->process_in_place(right_block, n);
    PreparedMeatPath::process_pair(left.meat_, left.blend_source_.data(), left_block, right.meat_,
                                   right.blend_source_.data(), right_block, n);
    return std::nullopt;
}

void PreparedBrakmoorCore::write_state(StateImage& image) const noexcept {
    input_gain_.write_state(image);
    grinder_.write_state(image);
    meat_.write_state(image);
}

bool PreparedBrakmoorCore::clear_at_rest() noexcept {
    // Both calls run before the results are combined; written as one || expression, a true from
    // the grinder would skip the parallel path's clearing.
    const bool grinder = grinder_.clear_at_rest();
    const bool meat = meat_.clear_at_rest();
    return grinder || meat;
}

void PreparedBrakmoorCore::reset() noexcept {
    grinder_.reset();
    meat_.reset();
    std::fill(blend_source_.begin(), blend_source_.end(), 0.0f);
    input_gain_.end();
    amp_stage_->reset();
}

}  // namespace skarnvel::dsp
