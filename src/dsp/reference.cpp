/*
 * Runs the chain sample by sample over a block held in place. The core keeps a copy of the block
 * as it arrived, applies the input gain, lets the grinder overwrite the block, then hands copy and
 * block to the parallel path, which shapes the copy's low band and mixes it in. Control changes
 * pass through ramps that advance one step per frame, so a prepare must come before processing and
 * sets the ramp length that later set_controls calls use. Filters, envelopes and the delay line
 * carry over from block to block until a reset.
 */
#include "dsp/reference.h"

#include <algorithm>
#include <cmath>

#include "dsp/curves.h"
#include "dsp/grinder_kernel.h"

namespace skarnvel::dsp::reference {

// ---- grinder ---------------------------------------------------------------------------------

void PreparedGrinder::retarget(const GrinderControls& c, std::uint64_t length) noexcept {
    // The qualifier is needed: unqualified, the name would find this member, which hides the
    // shared function that takes a ramp set.
    dsp::retarget(ramps_, c, length);
}

// Validation comes first, so a refused record leaves voices and ramps as they were. Length 0 puts
// the ramps on their targets at once, with no glide at the start.
ControlCheck PreparedGrinder::prepare(const GrinderControls& c, std::uint32_t sample_rate) noexcept {
    if (auto e = validate(c)) return e;
    // The index doubles as the Voicing value and fixes the order in which process_in_place passes
    // the voices to morph3.
    for (std::size_t v = 0; v < 3; ++v) voices_[v].prepare(sample_rate, static_cast<Voicing>(v));
    ramp_length_ = smoothing_frames(sample_rate);
    retarget(c, 0);
    return std::nullopt;
}

ControlCheck PreparedGrinder::set_controls(const GrinderControls& c) noexcept {
    if (auto e = validate(c)) return e;
    retarget(c, ramp_length_);
    return std::nullopt;
}

void PreparedGrinder::process_in_place(float* block, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const float x = finite_or_zero(block[i]);
        using R = GrinderRamp;
        // Each ramp is stepped exactly once per frame, also while bypassed, so a glide takes the
        // same number of frames whatever the other controls do.
        const float m = ramps_[R::VoicingPosition].next();
        const float filth = ramps_[R::Filth].next();
        const float low = ramps_[R::Low].next();
        const float high = ramps_[R::High].next();
        const float body = ramps_[R::Body].next();
        const float bite = ramps_[R::Bite].next();
        const float voltage = ramps_[R::Voltage].next();
        const float blend = ramps_[R::SawBlend].next();
        const float level = ramps_[R::LevelGain].next();
        const float bypass = ramps_[R::Bypass].next();
        // The limited sample feeds the voices and is the dry side of the blend too, so a full
        // bypass gives f, not the raw input.
        const float f = clampf(x, -grinder_kernel::input_limit, grinder_kernel::input_limit);
        // All three voices run at any voicing position, which keeps their memories current for
        // when the position moves.
        const float o0 = voices_[0].process(f, filth, low, high, body, bite, voltage);
        const float o1 = voices_[1].process(f, filth, low, high, body, bite, voltage);
        const float o2 = voices_[2].process(f, filth, low, high, body, bite, voltage);
        const float wet = morph3(m, o0, o1, o2) * level;
        // Bypass scales the blend down: bypass 0.25 and blend 0.8 give k = 0.6, so the output lies
        // 60% of the way from f to wet. At bypass 1, k is 0.
        const float k = (1.0f - bypass) * blend;
        const float g = f + clampf(k, 0.0f, 1.0f) * (wet - f);
        block[i] = clampf(finite_or_zero(g), -grinder_kernel::grinder_limit, grinder_kernel::grinder_limit);
    }
}

bool PreparedGrinder::clear_at_rest() noexcept {
    bool changed = false;
    // The compound assignment does not short-circuit, so every voice gets its turn even after one
    // has reported a change.
    for (GrinderVoice& v : voices_) changed |= v.clear_at_rest();
    return changed;
}

void PreparedGrinder::reset() noexcept {
    for (GrinderVoice& v : voices_) v.reset();
    for (LinearRamp& r : ramps_) r.end();
}

// ---- parallel path ---------------------------------------------------------------------------

void PreparedMeatPath::retarget(const MeatControls& c, std::uint64_t length) noexcept {
    dsp::retarget(ramps_, c, length);
}

ControlCheck PreparedMeatPath::prepare(const MeatControls& c, const HostGeometry& g) {
    if (auto e = validate(c)) return e;
    const float fs = static_cast<float>(g.sample_rate);
    // One slot more than block plus alignment keeps the length above delay_frames_, which the
    // index arithmetic in process_in_place relies on.
    delay_.assign(static_cast<std::size_t>(g.max_block + g.alignment + 1), 0.0f);
    write_ = 0;
    delay_frames_ = static_cast<std::size_t>(g.alignment);
    ramp_length_ = smoothing_frames(g.sample_rate);
    const float band[3] = {65.0f, 105.0f, 165.0f};
    const float cut[3] = {24.0f, 42.0f, 68.0f};
    for (std::size_t i = 0; i < 3; ++i) {
        // Dry and wet low-passes share their corners, so the band lowered in the wet signal is the
        // band the shaped dry signal fills.
        dry_lp_[i] = OnePoleLowpass::at(band[i], fs);
        wet_lp_[i] = OnePoleLowpass::at(band[i], fs);
        low_cut_[i] = OnePoleHighpass::at(cut[i], fs);
    }
    // The 0.4 * fs cap keeps the corner below half the sample rate; at 44100 it is 17640, so 450
    // stands.
    pre_drive_ = Biquad::lowpass(std::min(0.4f * fs, 450.0f), fs);
    post_drive_ = Biquad::lowpass(std::min(0.4f * fs, 2200.0f), fs);
    dc_blocker_ = OnePoleHighpass::at(18.0f, fs);
    // The fast envelope has the smaller attack and release times and so pulls ahead of the slow
    // one at an onset; process_in_place uses that lead as the transient.
    fast_attack_ = envelope_coefficient(0.0008f, fs);
    fast_release_ = envelope_coefficient(0.035f, fs);
    slow_attack_ = envelope_coefficient(0.012f, fs);
    slow_release_ = envelope_coefficient(0.14f, fs);
    fast_ = slow_ = 0.0f;
    retarget(c, 0);
    return std::nullopt;
}

ControlCheck PreparedMeatPath::set_controls(const MeatControls& c) noexcept {
    if (auto e = validate(c)) return e;
    retarget(c, ramp_length_);
    return std::nullopt;
}

namespace {
float follow(float& value, float level, float attack, float release) noexcept {
    const float v = finite_or_zero(value);
    const float coefficient = v < level ? attack : release;
    value = v * coefficient + level * (1.0f - coefficient);
    return value;
}
}  // namespace

ProcessCheck PreparedMeatPath::process_in_place(const float* dry, std::size_t dry_n, float* wet,
                                                std::size_t wet_n) noexcept {
    // Checked before any ramp or filter moves, so a refused call leaves the state and `wet`
    // unchanged.
    if (dry_n != wet_n) return DspProcessError{DspProcessErrorKind::LengthMismatch, dry_n, wet_n};
    const std::size_t len = delay_.size();
    for (std::size_t i = 0; i < wet_n; ++i) {
        using R = MeatRamp;
        const float meat = ramps_[R::Meat].next();
        const float crossover = ramps_[R::Crossover].next();
        const float drive = ramps_[R::Drive].next();
        const float crush = ramps_[R::Crush].next();
        const float punch = ramps_[R::Punch].next();
        const float tight = ramps_[R::Tight].next();
        const float blend = ramps_[R::Blend].next();
        const float w = finite_or_zero(wet[i]);

        delay_[write_] = finite_or_zero(dry[i]);
        // Adding len first keeps the unsigned subtraction from wrapping: with len 5, write_ 1 and
        // a delay of 3 it reads slot 3, written three frames ago. The write comes before the read,
        // so a delay of 0 gives the current sample.
        const float b = delay_[(write_ + len - delay_frames_) % len];
        write_ = write_ + 1 == len ? 0 : write_ + 1;

        const float lp0 = finite_or_zero(dry_lp_[0].process(b));
        const float lp1 = finite_or_zero(dry_lp_[1].process(b));
        const float lp2 = finite_or_zero(dry_lp_[2].process(b));
        const float l = morph3(crossover, lp0, lp1, lp2);
        const float hp0 = low_cut_[0].process(l);
        const float hp1 = low_cut_[1].process(l);
        const float hp2 = low_cut_[2].process(l);
        const float h = morph3(tight, hp0, hp1, hp2);

        const float s = pre_drive_.process(h);
        const float a = std::tanh(meat_drive_gain(drive) * s);
        const float x = dc_blocker_.process(post_drive_.process(a));
        // Make-up for the drive: the factor falls from 0.3 at drive 0 to about 0.171 at drive 1.
        const float p = 0.3f / (1.0f + 0.75f * drive) * x;

        const float level = std::fabs(p);
        const float fast = finite_or_zero(follow(fast_, level, fast_attack_, fast_release_));
        const float slow = finite_or_zero(follow(slow_, level, slow_attack_, slow_release_));
        // Crush lowers the threshold from 0.28 to 0.10 as well as steepening the reduction. At
        // crush 0.5 the threshold is 0.19; a slow envelope of 0.29 is 0.10 over, for a gain of 1 /
        // 1.4, about 0.71.
        const float over = std::max(slow - (0.28f - 0.18f * crush), 0.0f);
        const float transient = std::max(fast - slow, 0.0f);
        const float m = finite_or_zero((p * (1.0f / (1.0f + crush * 8.0f * over))) * (1.0f + punch * 4.0f * transient));

        const float lw0 = finite_or_zero(wet_lp_[0].process(w));
        const float lw1 = finite_or_zero(wet_lp_[1].process(w));
        const float lw2 = finite_or_zero(wet_lp_[2].process(w));
        const float lw = morph3(crossover, lw0, lw1, lw2);

        // With blend and meat both 1 the amount is 0.5: 0.29 of the wet low band is taken out and
        // 0.54 of the shaped signal added. At 0, w passes through, subject only to the final
        // clamp.
        const float amount = blend * (meat * 0.5f);
        const float out = w + amount * (-0.58f) * lw + amount * 1.08f * clampf(m, -1.25f, 1.25f);
        wet[i] = clampf(finite_or_zero(out), -1.5f, 1.5f);
    }
    return std::nullopt;
}

bool PreparedMeatPath::clear_at_rest() noexcept {
    bool changed = false;
    for (OnePoleLowpass& f : dry_lp_) changed |= f.clear_at_rest();
    for (OnePoleLowpass& f : wet_lp_) changed |= f.clear_at_rest();
    // The three high-passes see the same input: one filter here, as in the engine.
    changed |= clear_below(
        {&low_cut_[0].x1, &low_cut_[0].y1, &low_cut_[1].x1, &low_cut_[1].y1, &low_cut_[2].x1, &low_cut_[2].y1},
        memory_floor);
    changed |= pre_drive_.clear_at_rest();
    changed |= post_drive_.clear_at_rest();
    changed |= dc_blocker_.clear_at_rest();
    // The envelopes are cleared in separate calls, so the fast one need not wait for the slower
    // one to decay.
    changed |= clear_below({&fast_}, envelope_floor);
    changed |= clear_below({&slow_}, envelope_floor);
    return changed;
}

void PreparedMeatPath::reset() noexcept {
    std::fill(delay_.begin(), delay_.end(), 0.0f);
    write_ = 0;
    for (auto& f : dry_lp_) f.reset();
    for (auto& f : wet_lp_) f.reset();
    for (auto& f : low_cut_) f.reset();
    pre_drive_.reset();
    post_drive_.reset();
    dc_blocker_.reset();
    fast_ = slow_ = 0.0f;
    for (LinearRamp& r : ramps_) r.end();
}

// ---- core ------------------------------------------------------------------------------------

ControlCheck PreparedBrakmoorCore::prepare_with_blend_source(const HostGeometry& g, const BrakmoorControls& c) {
    // The whole record is checked before either stage is prepared.
    if (auto e = validate(c)) return e;
    if (auto e = grinder_.prepare(c.grinder, g.sample_rate)) return e;
    if (auto e = meat_.prepare(c.meat_path, g)) return e;
    blend_source_.assign(static_cast<std::size_t>(g.max_block), 0.0f);
    geometry_ = g;
    input_gain_ = LinearRamp(input_gain(c.input));
    ramp_length_ = smoothing_frames(g.sample_rate);
    return std::nullopt;
}

ControlCheck PreparedBrakmoorCore::set_controls(const BrakmoorControls& c) noexcept {
    if (auto e = validate(c)) return e;
    (void)grinder_.set_controls(c.grinder);
    (void)meat_.set_controls(c.meat_path);
    input_gain_.set_target(input_gain(c.input), ramp_length_);
    return std::nullopt;
}

ProcessCheck PreparedBrakmoorCore::process_in_place(float* block, std::size_t n) noexcept {
    if (n > geometry_.max_block) return DspProcessError{DspProcessErrorKind::BlockTooLong, geometry_.max_block, n};
    // The copy must precede the gain loop, which overwrites the block; the parallel path therefore
    // does not follow the input gain. The length check above keeps the copy within blend_source_.
    std::copy_n(block, n, blend_source_.data());
    for (std::size_t i = 0; i < n; ++i) block[i] = finite_or_zero(block[i]) * input_gain_.next();
    grinder_.process_in_place(block, n);
    return meat_.process_in_place(blend_source_.data(), n, block, n);
}

bool PreparedBrakmoorCore::clear_at_rest() noexcept {
    // Both results are taken before they are combined; a direct || would skip the parallel path
    // whenever the grinder had changed.
    const bool grinder = grinder_.clear_at_rest();
    const bool meat = meat_.clear_at_rest();
    return grinder || meat;
}

void PreparedBrakmoorCore::reset() noexcept {
    grinder_.reset();
    meat_.reset();
    std::fill(blend_source_.begin(), blend_source_.end(), 0.0f);
    input_gain_.end();
}

}  // namespace skarnvel::dsp::reference
