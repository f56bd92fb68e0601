#include "dsp/meat_path.h"

#include <algorithm>
#include <cmath>

#include "dsp/curves.h"
#include "dsp/denormals.h"
#include "dsp/fast_tanh.h"

namespace skarnvel::dsp {

void PreparedMeatPath::retarget(const MeatControls& c, std::uint64_t length) noexcept {
    const float targets[7] = {c.meat, c.meat_crossover, c.meat_drive, c.meat_crush,
                              c.meat_punch, c.meat_tight, c.meat_blend};
    for (std::size_t i = 0; i < ramps_.size(); ++i) ramps_[i].set_target(targets[i], length);
}

PrepareCheck PreparedMeatPath::prepare(const MeatControls& c, const HostGeometry& g) {
    if (auto e = validate(c)) return *e;
    if (auto e = validate(g)) return *e;
    const float fs = static_cast<float>(g.sample_rate);
    delay_.assign(static_cast<std::size_t>(g.max_block + g.alignment + 1), 0.0f);
    write_ = 0;
    delay_frames_ = static_cast<std::size_t>(g.alignment);
    ramp_length_ = smoothing_frames(g.sample_rate);
    const float band[3] = {65.0f, 105.0f, 165.0f};
    const float cut[3] = {24.0f, 42.0f, 68.0f};
    for (std::size_t i = 0; i < 3; ++i) {
        dry_lp_[i] = OnePoleLowpass::at(band[i], fs);
        wet_lp_[i] = OnePoleLowpass::at(band[i], fs);
        low_cut_[i] = OnePoleHighpass::at(cut[i], fs);
    }
    pre_drive_ = Biquad::lowpass(std::min(0.4f * fs, 450.0f), fs);
    post_drive_ = Biquad::lowpass(std::min(0.4f * fs, 2200.0f), fs);
    dc_blocker_ = OnePoleHighpass::at(18.0f, fs);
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

PreparedMeatPath::Coefficients PreparedMeatPath::coefficients() const noexcept {
    return {{dry_lp_[0].k, dry_lp_[1].k, dry_lp_[2].k},
            {low_cut_[0].k, low_cut_[1].k, low_cut_[2].k},
            pre_drive_,
            post_drive_,
            dc_blocker_.k,
            fast_attack_,
            fast_release_,
            slow_attack_,
            slow_release_};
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

template <bool Ramping>
SKARNVEL_DSP_KERNEL void PreparedMeatPath::process_chunk(const float* dry, float* wet, std::size_t n) noexcept {
    constexpr std::size_t C = chunk;
    constexpr std::size_t D = Ramping ? C : 1;
    constexpr auto at = [](std::size_t i) { return Ramping ? i : std::size_t{0}; };

    alignas(32) float rv[7][D];
    if constexpr (Ramping) {
        for (std::size_t r = 0; r < 7; ++r) ramps_[r].fill(rv[r], n);
    } else {
        for (std::size_t r = 0; r < 7; ++r) rv[r][0] = ramps_[r].current();
    }
    const float* crossover = rv[1];
    const float* tight = rv[5];
    const std::size_t dn = Ramping ? n : 1;
    alignas(32) float gain[D], p_scale[D], threshold[D], crush8[D], punch4[D], amount[D];
    for (std::size_t i = 0; i < dn; ++i) {
        const float drive = rv[2][i];
        gain[i] = meat_drive_gain(drive);
        p_scale[i] = 0.3f / (1.0f + 0.75f * drive);
        threshold[i] = 0.28f - 0.18f * rv[3][i];
        crush8[i] = rv[3][i] * 8.0f;
        punch4[i] = rv[4][i] * 4.0f;
        amount[i] = rv[6][i] * (rv[0][i] * 0.5f);
    }

    // Delay line, band split, low cut and pre-drive low-pass: feedback, one sample at a time.
    alignas(32) float driven[C];
    const std::size_t len = delay_.size();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = at(i);
        delay_[write_] = finite_or_zero(dry[i]);
        const float b = delay_[write_ >= delay_frames_ ? write_ - delay_frames_ : write_ + len - delay_frames_];
        write_ = write_ + 1 == len ? 0 : write_ + 1;
        const float lp0 = finite_or_zero(dry_lp_[0].process(b));
        const float lp1 = finite_or_zero(dry_lp_[1].process(b));
        const float lp2 = finite_or_zero(dry_lp_[2].process(b));
        const float l = morph3(crossover[j], lp0, lp1, lp2);
        const float hp0 = low_cut_[0].process(l);
        const float hp1 = low_cut_[1].process(l);
        const float hp2 = low_cut_[2].process(l);
        driven[i] = gain[j] * pre_drive_.process(morph3(tight[j], hp0, hp1, hp2));
    }
    // The saturator has no memory: the whole chunk at once.
    for (std::size_t i = 0; i < n; ++i) driven[i] = tanh_fast(driven[i]);

    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = at(i);
        const float x = dc_blocker_.process(post_drive_.process(driven[i]));
        const float p = p_scale[j] * x;
        const float level = std::fabs(p);
        // The stored envelope values are not guarded; a non-finite one counts as 0 when read.
        const float fast_prev = finite_or_zero(fast_);
        const float fast_k = fast_prev < level ? fast_attack_ : fast_release_;
        fast_ = fast_prev * fast_k + level * (1.0f - fast_k);
        const float slow_prev = finite_or_zero(slow_);
        const float slow_k = slow_prev < level ? slow_attack_ : slow_release_;
        slow_ = slow_prev * slow_k + level * (1.0f - slow_k);
        const float fast = finite_or_zero(fast_);
        const float slow = finite_or_zero(slow_);
        const float over = std::max(slow - threshold[j], 0.0f);
        const float transient = std::max(fast - slow, 0.0f);
        const float m = finite_or_zero((p * (1.0f / (1.0f + crush8[j] * over))) * (1.0f + punch4[j] * transient));

        const float w = finite_or_zero(wet[i]);
        const float lw0 = finite_or_zero(wet_lp_[0].process(w));
        const float lw1 = finite_or_zero(wet_lp_[1].process(w));
        const float lw2 = finite_or_zero(wet_lp_[2].process(w));
        const float lw = morph3(crossover[j], lw0, lw1, lw2);
        const float out = w + amount[j] * (-0.58f) * lw + amount[j] * 1.08f * clampf(m, -1.25f, 1.25f);
        wet[i] = clampf(finite_or_zero(out), -1.5f, 1.5f);
    }
}

SKARNVEL_DSP_CLONES ProcessCheck PreparedMeatPath::process_in_place(const float* dry, std::size_t dry_n, float* wet,
                                                std::size_t wet_n) noexcept {
    if (dry_n != wet_n) return DspProcessError{DspProcessErrorKind::LengthMismatch, dry_n, wet_n};
    std::size_t done = 0;
    while (done < wet_n) {
        const std::size_t len = std::min(wet_n - done, chunk);
        bool ramping = false;
        for (const LinearRamp& r : ramps_) ramping = ramping || r.running();
        if (ramping) {
            process_chunk<true>(dry + done, wet + done, len);
        } else {
            process_chunk<false>(dry + done, wet + done, len);
        }
        done += len;
    }
    return std::nullopt;
}

}  // namespace skarnvel::dsp
