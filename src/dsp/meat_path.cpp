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
    band_k_ = band_k1_ = low_cut_k_ = simd::f4{};
    for (std::size_t i = 0; i < 3; ++i) {
        band_k_[i] = OnePoleLowpass::at(band[i], fs).k;
        band_k1_[i] = 1.0f - band_k_[i];
        low_cut_k_[i] = OnePoleHighpass::at(cut[i], fs).k;
    }
    pre_drive_ = Biquad::lowpass(std::min(0.4f * fs, 450.0f), fs);
    post_drive_ = Biquad::lowpass(std::min(0.4f * fs, 2200.0f), fs);
    dc_blocker_ = OnePoleHighpass::at(18.0f, fs);
    fast_attack_ = envelope_coefficient(0.0008f, fs);
    fast_release_ = envelope_coefficient(0.035f, fs);
    slow_attack_ = envelope_coefficient(0.012f, fs);
    slow_release_ = envelope_coefficient(0.14f, fs);
    retarget(c, 0);
    reset();
    return std::nullopt;
}

ControlCheck PreparedMeatPath::set_controls(const MeatControls& c) noexcept {
    if (auto e = validate(c)) return e;
    retarget(c, ramp_length_);
    return std::nullopt;
}

PreparedMeatPath::Coefficients PreparedMeatPath::coefficients() const noexcept {
    return {{band_k_[0], band_k_[1], band_k_[2]},
            {low_cut_k_[0], low_cut_k_[1], low_cut_k_[2]},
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
    dry_lp_y_ = wet_lp_y_ = low_cut_y_ = simd::f4{};
    low_cut_x1_ = 0.0f;
    pre_drive_.reset();
    post_drive_.reset();
    dc_blocker_.reset();
    fast_ = slow_ = 0.0f;
    for (LinearRamp& r : ramps_) r.end();
}

template <bool Ramping>
SKARNVEL_DSP_KERNEL void PreparedMeatPath::process_chunk(const float* dry, float* wet, std::size_t n) noexcept {
    using simd::f4;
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
    alignas(32) float gain[D], p_scale[D], threshold[D], crush8[D], punch4[D], cut_amount[D], add_amount[D];
    for (std::size_t i = 0; i < dn; ++i) {
        const float drive = rv[2][i];
        gain[i] = meat_drive_gain(drive);
        p_scale[i] = 0.3f / (1.0f + 0.75f * drive);
        threshold[i] = 0.28f - 0.18f * rv[3][i];
        crush8[i] = rv[3][i] * 8.0f;
        punch4[i] = rv[4][i] * 4.0f;
        const float amount = rv[6][i] * (rv[0][i] * 0.5f);
        cut_amount[i] = amount * (-0.58f);
        add_amount[i] = amount * 1.08f;
    }

    // The dry feed through the delay line. Without a delay every sample is read back as it is
    // written, so the line is bypassed; it holds nothing a later block would read.
    alignas(32) float fed[C];
    if (delay_frames_ == 0) {
        for (std::size_t i = 0; i < n; ++i) fed[i] = finite_or_zero(dry[i]);
    } else {
        const std::size_t len = delay_.size();
        for (std::size_t i = 0; i < n; ++i) {
            delay_[write_] = finite_or_zero(dry[i]);
            fed[i] = delay_[write_ >= delay_frames_ ? write_ - delay_frames_ : write_ + len - delay_frames_];
            write_ = write_ + 1 == len ? 0 : write_ + 1;
        }
    }

    // Band split, low cut and pre-drive low-pass: feedback, one sample at a time, with every
    // memory in registers for the chunk.
    alignas(32) float driven[C];
    {
        const f4 bk = band_k_, bk1 = band_k1_, ck = low_cut_k_;
        f4 lp = dry_lp_y_, hp = low_cut_y_;
        float hx1 = low_cut_x1_;
        Biquad pre = pre_drive_;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = at(i);
            lp = simd::splat(fed[i]) * bk1 + bk * lp;
            const f4 band = simd::finite_or_zero(lp);
            const float l = morph3(crossover[j], band[0], band[1], band[2]);
            hp = simd::finite_or_zero(ck * hp + simd::splat(l - hx1));
            hx1 = l;
            driven[i] = gain[j] * pre.process(morph3(tight[j], hp[0], hp[1], hp[2]));
        }
        dry_lp_y_ = lp;
        low_cut_y_ = hp;
        low_cut_x1_ = hx1;
        pre_drive_ = pre;
    }
    // The saturator has no memory: the whole chunk at once.
    for (std::size_t i = 0; i < n; ++i) driven[i] = tanh_fast(driven[i]);

    // Post-drive filters, envelopes and the wet band: the recursions, one sample at a time.
    alignas(32) float p_out[C], fast_out[C], slow_out[C], w_out[C], lw_out[C];
    {
        const f4 bk = band_k_, bk1 = band_k1_;
        f4 wlp = wet_lp_y_;
        Biquad post = post_drive_;
        OnePoleHighpass dc = dc_blocker_;
        float fast_v = fast_, slow_v = slow_;
        const float fa = fast_attack_, fr = fast_release_, sa = slow_attack_, sr = slow_release_;
        const float fa1 = 1.0f - fa, fr1 = 1.0f - fr, sa1 = 1.0f - sa, sr1 = 1.0f - sr;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = at(i);
            const float x = dc.process(post.process(driven[i]));
            const float p = p_scale[j] * x;
            const float level = std::fabs(p);
            // The stored envelope values are not guarded; a non-finite one counts as 0 when read.
            const float fast_prev = finite_or_zero(fast_v);
            const bool fast_rises = fast_prev < level;
            fast_v = fast_prev * (fast_rises ? fa : fr) + level * (fast_rises ? fa1 : fr1);
            const float slow_prev = finite_or_zero(slow_v);
            const bool slow_rises = slow_prev < level;
            slow_v = slow_prev * (slow_rises ? sa : sr) + level * (slow_rises ? sa1 : sr1);
            p_out[i] = p;
            fast_out[i] = fast_v;
            slow_out[i] = slow_v;

            const float w = finite_or_zero(wet[i]);
            wlp = simd::splat(w) * bk1 + bk * wlp;
            const f4 band = simd::finite_or_zero(wlp);
            w_out[i] = w;
            lw_out[i] = morph3(crossover[j], band[0], band[1], band[2]);
        }
        wet_lp_y_ = wlp;
        post_drive_ = post;
        dc_blocker_ = dc;
        fast_ = fast_v;
        slow_ = slow_v;
    }

    // Dynamics and the mix: no memory, the whole chunk at once.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = at(i);
        const float fast = finite_or_zero(fast_out[i]);
        const float slow = finite_or_zero(slow_out[i]);
        const float over = std::max(slow - threshold[j], 0.0f);
        const float transient = std::max(fast - slow, 0.0f);
        const float p = p_out[i];
        const float m = finite_or_zero((p * (1.0f / (1.0f + crush8[j] * over))) * (1.0f + punch4[j] * transient));
        const float out = w_out[i] + cut_amount[j] * lw_out[i] + add_amount[j] * clampf(m, -1.25f, 1.25f);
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
