#include "dsp/grinder.h"

#include <algorithm>
#include <cmath>

#include "dsp/curves.h"
#include "dsp/denormals.h"
#include "dsp/fast_tanh.h"

namespace skarnvel::dsp {

namespace {
// Which voice feeds each tone lane.
constexpr std::array<std::size_t, PreparedGrinder::tone_lanes> lane_voice{0, 1, 1, 1, 2, 2, 2, 0};
constexpr double node_resistance = Hm2Tone::input_resistance;
}  // namespace

void PreparedGrinder::retarget(const GrinderControls& c, std::uint64_t length) noexcept {
    const float targets[10] = {voicing_position(c.voice), c.filth,     c.grinder_low, c.grinder_high,
                               c.body,                    c.bite,      c.voltage,     c.saw_blend,
                               level_gain(c.grinder_level), c.bypass ? 1.0f : 0.0f};
    for (std::size_t i = 0; i < ramps_.size(); ++i) ramps_[i].set_target(targets[i], length);
    // The pot terms follow the low and high ramps; recomputed on the next chunk.
    tone_terms_valid_ = false;
}

ControlCheck PreparedGrinder::prepare(const GrinderControls& c, std::uint32_t sample_rate) noexcept {
    if (auto e = validate(c)) return e;
    for (std::size_t v = 0; v < 3; ++v) voices_[v].prepare(sample_rate, static_cast<Voicing>(v));
    ramp_length_ = smoothing_frames(sample_rate);

    const GrinderVoice& classic = voices_[0];
    pre_ = classic.pre_filter;
    post_b0_ = simd::splat(classic.post_filter.b0);
    post_b1_ = simd::splat(classic.post_filter.b1);
    post_b2_ = simd::splat(classic.post_filter.b2);
    post_a1_ = simd::splat(classic.post_filter.a1);
    post_a2_ = simd::splat(classic.post_filter.a2);
    dc_k_ = simd::splat(classic.dc_blocker.k);
    for (std::size_t v = 0; v < 3; ++v) drive_scale_[v] = voices_[v].drive_scale;
    mid_b0_ = mid_b1_ = mid_b2_ = mid_a1_ = mid_a2_ = simd::f4{};
    for (std::size_t lane = 0; lane < 2; ++lane) {
        const Biquad& m = voices_[lane + 1].mid_peak;
        mid_b0_[lane] = m.b0;
        mid_b1_[lane] = m.b1;
        mid_b2_[lane] = m.b2;
        mid_a1_[lane] = m.a1;
        mid_a2_[lane] = m.a2;
    }

    for (std::size_t lane = 0; lane < tone_lanes; ++lane) {
        const std::size_t voice = lane_voice[lane];
        const std::size_t slot = lane == 0 || lane == 7 ? 0 : (lane - 1) % 3;
        const Hm2Tone& t = voices_[voice].tones[slot];
        for (std::size_t s = 0; s < 3; ++s) {
            tone_.a1[s][lane] = t.sections[s].a1;
            tone_.a2[s][lane] = t.sections[s].a2;
            tone_.c1[s][lane] = t.sections[s].b1 - t.sections[s].a1 * t.sections[s].b0;
            tone_.c2[s][lane] = t.sections[s].b2 - t.sections[s].a2 * t.sections[s].b0;
        }
        tone_.ya[lane] = t.sections[0].b0;
        tone_.yb[lane] = t.sections[1].b0 + t.sections[2].b0;
        tone_.g = t.g;
        tone_.c = t.c;
    }
    retarget(c, 0);
    reset();
    return std::nullopt;
}

ControlCheck PreparedGrinder::set_controls(const GrinderControls& c) noexcept {
    if (auto e = validate(c)) return e;
    retarget(c, ramp_length_);
    return std::nullopt;
}

void PreparedGrinder::reset() noexcept {
    for (GrinderVoice& v : voices_) v.reset();
    pre_.reset();
    post_x1_ = post_x2_ = post_y1_ = post_y2_ = dc_x1_ = dc_y1_ = simd::f4{};
    mid_x1_ = mid_x2_ = mid_y1_ = mid_y2_ = simd::f4{};
    for (std::size_t s = 0; s < 3; ++s) tone_.z1[s] = tone_.z2[s] = simd::d8{};
    tone_.s = simd::d8{};
    for (LinearRamp& r : ramps_) r.end();
    tone_terms_valid_ = false;
}

SKARNVEL_DSP_KERNEL void PreparedGrinder::update_tone_terms(float low, float high) noexcept {
    using simd::d8;
    ToneTerms& k = tone_terms_;
    const double pa = clampf(low, 0.0f, 1.0f);
    const double pb = clampf(high, 0.0f, 1.0f);
    const double ra = (1.0 - pa) * (pa * Hm2Tone::pot_resistance);
    const double rb = (1.0 - pb) * (pb * Hm2Tone::pot_resistance);
    const d8 ya = tone_.ya;
    const d8 yb = tone_.yb;
    const d8 ja = ra * ya + 1.0;
    const d8 jb = rb * yb + 1.0;
    // The written solution divides by ja, by jb and by ((1 - pb) yb / jb + (1 - pa) ya / ja) R + 1.
    // Over the common denominator ja jb the three quotients share one division, which matters
    // while a pot ramps and this runs every sample. Here and in the folded products below the
    // difference is in the last bits of a double and does not reach the float result in
    // practice (the tests hold the chain to the sample-by-sample evaluation).
    const d8 jab = ja * jb;
    const d8 q = ((1.0 - pb) * yb * ja + (1.0 - pa) * ya * jb) * node_resistance + jab;
    const d8 r = 1.0 / (jab * q);
    const d8 inv_ja = jb * q * r;
    const d8 inv_jb = ja * q * r;
    const d8 d = jab * jab * r;
    const d8 qa = (1.0 - pa) * inv_ja;
    const d8 qb = (1.0 - pb) * inv_jb;
    const d8 ya_ja = ya * inv_ja;
    const d8 yb_jb = yb * inv_jb;
    k.d = d;
    k.qa3 = qa * node_resistance * d;
    k.qb3 = qb * node_resistance * d;
    const d8 ua1 = 1.0 - ra * ya_ja;
    const d8 ua2 = ra * inv_ja;
    k.ub1 = 1.0 - rb * yb_jb;
    k.ub2 = rb * inv_jb;
    k.am = tone_.c1[0] * ua1;
    k.az = tone_.c1[0] * ua2 + tone_.a1[0];
    k.bm = tone_.c2[0] * ua1;
    k.bz = tone_.c2[0] * ua2 + tone_.a2[0];
    const double out_gain = node_resistance * tone_.g;
    k.na = inv_ja * (pa * out_gain);
    k.nb = inv_jb * (pb * out_gain);
    k.nm = (ya_ja * pa + yb_jb * pb) * out_gain;
}

template <bool Ramping, bool ToneRamping>
SKARNVEL_DSP_KERNEL void PreparedGrinder::process_chunk(float* x, std::size_t n) noexcept {
    constexpr std::size_t C = chunk;
    // While a ramp runs every derived value is an array over the chunk; otherwise element 0
    // holds the constant and every read goes there.
    constexpr auto at = [](std::size_t i) { return Ramping ? i : std::size_t{0}; };
    constexpr std::size_t D = Ramping ? C : 1;

    alignas(32) float rv[10][D];
    if constexpr (Ramping) {
        for (std::size_t r = 0; r < 10; ++r) ramps_[r].fill(rv[r], n);
    } else {
        for (std::size_t r = 0; r < 10; ++r) rv[r][0] = ramps_[r].current();
    }
    const float* m = rv[0];
    const float* filth = rv[1];
    const float* low = rv[2];
    const float* high = rv[3];
    const float* body_in = rv[4];
    const float* bite = rv[5];
    const float* voltage = rv[6];
    const float* blend = rv[7];
    const float* level = rv[8];
    const float* bypass = rv[9];
    const std::size_t dn = Ramping ? n : 1;

    alignas(32) float drive[3][D], neg_scale[D], neg_slope[D], pos_slope[D], rupture_gain[D], bite_t[D], body[D],
        wet_amount[D];
    alignas(32) bool bite_high[D];
    for (std::size_t i = 0; i < dn; ++i) {
        const float soft = std::max(1.25f - 0.8f * voltage[i], 0.2f);
        for (std::size_t v = 0; v < 3; ++v) drive[v][i] = filth[i] * drive_scale_[v] / soft + 1.0f;
        neg_scale[i] = 0.88f - 0.2f * voltage[i];
        neg_slope[i] = 0.5f * voltage[i] + 1.55f;
        pos_slope[i] = voltage[i] + 1.8f;
        rupture_gain[i] = 2.0f * filth[i] + 2.0f;
        bite_high[i] = bite[i] > 0.5f;
        bite_t[i] = bite_high[i] ? clampf(2.0f * (bite[i] - 0.5f), 0.0f, 1.0f) : clampf(2.0f * bite[i], 0.0f, 1.0f);
        body[i] = clampf(body_in[i], 0.0f, 1.0f);
        wet_amount[i] = clampf((1.0f - bypass[i]) * blend[i], 0.0f, 1.0f);
    }

    // Input and the shared pre-filter.
    alignas(32) float f[C], y[C];
    for (std::size_t i = 0; i < n; ++i) f[i] = clampf(finite_or_zero(x[i]), -8.0f, 8.0f);
    {
        Biquad pre = pre_;
        for (std::size_t i = 0; i < n; ++i) y[i] = pre.process(f[i]);
        pre_ = pre;
    }

    // Asymmetric shaper, per voice, over the whole chunk (no feedback: vectorizes).
    alignas(32) float shaped[3][C];
    for (std::size_t v = 0; v < 3; ++v) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = at(i);
            const float u = drive[v][j] * clampf(y[i], -8.0f, 8.0f);
            const bool negative = u < 0.0f;
            const float slope = negative ? neg_slope[j] : pos_slope[j];
            const float scale = negative ? neg_scale[j] : 1.0f;
            shaped[v][i] = scale * tanh_fast(u * slope);
        }
    }

    // The recursive stages of all voices in one pass per sample: DC blockers and post-filters
    // (a lane per voice), the seven tone networks (a lane per slot), the stack morph (bite) and
    // the mid peaks (body) of the two modern voicings. Every memory stays in registers for the
    // chunk.
    if (!ToneRamping && !tone_terms_valid_) {
        update_tone_terms(low[0], high[0]);
        tone_terms_valid_ = true;
    }
    alignas(32) float voice_out[3][C];
    {
        using simd::d8;
        using simd::f4;
        using f8 = float __attribute__((vector_size(32)));
        const f4 dck = dc_k_, pb0 = post_b0_, pb1 = post_b1_, pb2 = post_b2_, pa1 = post_a1_, pa2 = post_a2_;
        f4 dx1 = dc_x1_, dy1 = dc_y1_, px1 = post_x1_, px2 = post_x2_, py1 = post_y1_, py2 = post_y2_;
        const f4 mb0 = mid_b0_, mb1 = mid_b1_, mb2 = mid_b2_, ma1 = mid_a1_, ma2 = mid_a2_;
        f4 mx1 = mid_x1_, mx2 = mid_x2_, my1 = mid_y1_, my2 = mid_y2_;
        const ToneBank& b = tone_;
        d8 z10 = b.z1[0], z11 = b.z1[1], z12 = b.z1[2], z20 = b.z2[0], z21 = b.z2[1], z22 = b.z2[2], ls = b.s;
        const ToneTerms& k = tone_terms_;
        const double lc = b.c;
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = at(i);
            const f4 s4{shaped[0][i], shaped[1][i], shaped[2][i], 0.0f};
            const f4 w = simd::finite_or_zero(dck * dy1 + (s4 - dx1));
            dx1 = s4;
            dy1 = w;
            const f4 p = simd::finite_or_zero(pb0 * w + pb1 * px1 + pb2 * px2 - pa1 * py1 - pa2 * py2);
            px2 = px1;
            px1 = w;
            py2 = py1;
            py1 = p;

            // Each tone lane takes its voice's post-filter output; the idle lane takes the idle
            // voice lane, always 0.
            const d8 in = __builtin_convertvector(__builtin_shufflevector(p, p, 0, 1, 1, 1, 2, 2, 2, 3), d8);
            if constexpr (ToneRamping) update_tone_terms(low[i], high[i]);
            const d8 za = z10;
            const d8 zb = z11 + z12;
            // The same solution as Hm2Tone::process, with the pot terms folded in advance.
            const d8 mm = in * k.d - (k.qb3 * zb + k.qa3 * za);
            const d8 ub = mm * k.ub1 - k.ub2 * zb;
            z10 = k.am * mm - k.az * za + z20;
            z20 = k.bm * mm - k.bz * za;
            const d8 z11_prev = z11;
            z11 = b.c1[1] * ub - b.a1[1] * z11_prev + z21;
            z21 = b.c2[1] * ub - b.a2[1] * z11_prev;
            const d8 z12_prev = z12;
            z12 = b.c1[2] * ub - b.a1[2] * z12_prev + z22;
            z22 = b.c2[2] * ub - b.a2[2] * z12_prev;
            const d8 nn = k.na * za + k.nb * zb + k.nm * mm;
            const d8 o = nn + ls;
            ls = nn - o * lc;
            const f8 tone = __builtin_convertvector(mm + o, f8);

            // Classic: its one slot. Swedish and Rupture (lanes 0 and 1): the slots morphed by
            // bite, then the mid peak faded in by body.
            voice_out[0][i] = tone[0] * 0.1f;
            const f4 r0 = __builtin_shufflevector(tone, tone, 1, 4, 7, 7);
            const f4 r1 = __builtin_shufflevector(tone, tone, 2, 5, 7, 7);
            const f4 r2 = __builtin_shufflevector(tone, tone, 3, 6, 7, 7);
            const f4 from = bite_high[j] ? r1 : r0;
            const f4 to = bite_high[j] ? r2 : r1;
            const f4 ev = (from + bite_t[j] * (to - from)) * 0.1f;
            const f4 peak = simd::finite_or_zero(mb0 * ev + mb1 * mx1 + mb2 * mx2 - ma1 * my1 - ma2 * my2);
            mx2 = mx1;
            mx1 = ev;
            my2 = my1;
            my1 = peak;
            const f4 shaped_mid = ev + body[j] * (peak - ev);
            voice_out[1][i] = shaped_mid[0];
            voice_out[2][i] = shaped_mid[1];
        }
        dc_x1_ = dx1;
        dc_y1_ = dy1;
        post_x1_ = px1;
        post_x2_ = px2;
        post_y1_ = py1;
        post_y2_ = py2;
        mid_x1_ = mx1;
        mid_x2_ = mx2;
        mid_y1_ = my1;
        mid_y2_ = my2;
        tone_.z1[0] = z10;
        tone_.z1[1] = z11;
        tone_.z1[2] = z12;
        tone_.z2[0] = z20;
        tone_.z2[1] = z21;
        tone_.z2[2] = z22;
        tone_.s = ls;
    }
    if constexpr (ToneRamping) tone_terms_valid_ = false;

    // Rupture's output saturator and the voice limits: no memory, the whole chunk at once.
    for (std::size_t i = 0; i < n; ++i) {
        const float rupture = voice_out[2][i];
        const float o2 = 0.62f * rupture + 0.38f * tanh_fast(rupture_gain[at(i)] * rupture);
        const float o0 = voice_out[0][i], o1 = voice_out[1][i];
        voice_out[0][i] = std::isfinite(o0) ? clampf(o0, -1.4f, 1.4f) : 0.0f;
        voice_out[1][i] = std::isfinite(o1) ? clampf(o1, -1.4f, 1.4f) : 0.0f;
        voice_out[2][i] = std::isfinite(o2) ? clampf(o2, -1.4f, 1.4f) : 0.0f;
    }

    // Voicing morph, level, blend with the dry input, output limit. With the voicing at rest the
    // pair of voices and the fade between them are fixed for the chunk.
    if constexpr (Ramping) {
        for (std::size_t i = 0; i < n; ++i) {
            const float wet = morph3_select(m[i], voice_out[0][i], voice_out[1][i], voice_out[2][i]) * level[i];
            const float g = f[i] + wet_amount[i] * (wet - f[i]);
            x[i] = clampf(std::isfinite(g) ? g : 0.0f, -1.5f, 1.5f);
        }
    } else {
        const bool upper = m[0] > 0.5f;
        const float t = upper ? clampf(2.0f * (m[0] - 0.5f), 0.0f, 1.0f) : clampf(2.0f * m[0], 0.0f, 1.0f);
        const float* from = upper ? voice_out[1] : voice_out[0];
        const float* to = upper ? voice_out[2] : voice_out[1];
        for (std::size_t i = 0; i < n; ++i) {
            const float wet = (from[i] + t * (to[i] - from[i])) * level[0];
            const float g = f[i] + wet_amount[0] * (wet - f[i]);
            x[i] = clampf(std::isfinite(g) ? g : 0.0f, -1.5f, 1.5f);
        }
    }
}

SKARNVEL_DSP_CLONES void PreparedGrinder::process_in_place(float* block, std::size_t n) noexcept {
    while (n > 0) {
        const std::size_t len = std::min(n, chunk);
        const bool tone_ramping = ramps_[2].running() || ramps_[3].running();
        bool ramping = tone_ramping;
        for (const LinearRamp& r : ramps_) ramping = ramping || r.running();
        if (tone_ramping) {
            process_chunk<true, true>(block, len);
        } else if (ramping) {
            process_chunk<true, false>(block, len);
        } else {
            process_chunk<false, false>(block, len);
        }
        block += len;
        n -= len;
    }
}

}  // namespace skarnvel::dsp
