#include "dsp/grinder.h"

#include <algorithm>
#include <cmath>

#include "dsp/curves.h"
#include "dsp/denormals.h"
#include "dsp/fast_tanh.h"

namespace skarnvel::dsp {

namespace {
// Which voice feeds each tone lane, and which lanes are the slots of the two modern voicings.
constexpr std::array<std::size_t, PreparedGrinder::tone_lanes> lane_voice{0, 1, 1, 1, 2, 2, 2, 0};
constexpr std::size_t swedish_lane = 1;
constexpr std::size_t rupture_lane = 4;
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
    post_b0_ = classic.post_filter.b0;
    post_b1_ = classic.post_filter.b1;
    post_b2_ = classic.post_filter.b2;
    post_a1_ = classic.post_filter.a1;
    post_a2_ = classic.post_filter.a2;
    dc_k_ = classic.dc_blocker.k;
    for (std::size_t v = 0; v < 3; ++v) drive_scale_[v] = voices_[v].drive_scale;
    mid_[0] = voices_[1].mid_peak;
    mid_[1] = voices_[2].mid_peak;

    for (std::size_t lane = 0; lane < tone_lanes; ++lane) {
        const std::size_t voice = lane_voice[lane];
        const std::size_t slot = lane == 0 || lane == 7 ? 0 : (lane - 1) % 3;
        const Hm2Tone& t = voices_[voice].tones[slot];
        for (std::size_t s = 0; s < 3; ++s) {
            tone_.a1[s][lane] = t.sections[s].a1;
            tone_.a2[s][lane] = t.sections[s].a2;
            tone_.b0[s][lane] = t.sections[s].b0;
            tone_.b1[s][lane] = t.sections[s].b1;
            tone_.b2[s][lane] = t.sections[s].b2;
            tone_.c1[s][lane] = t.sections[s].b1 - t.sections[s].a1 * t.sections[s].b0;
            tone_.c2[s][lane] = t.sections[s].b2 - t.sections[s].a2 * t.sections[s].b0;
        }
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
    post_x1_ = post_x2_ = post_y1_ = post_y2_ = dc_x1_ = dc_y1_ = {};
    for (Biquad& m : mid_) m.reset();
    for (std::size_t s = 0; s < 3; ++s) tone_.z1[s] = tone_.z2[s] = {};
    tone_.s = {};
    for (LinearRamp& r : ramps_) r.end();
    tone_terms_valid_ = false;
}

SKARNVEL_DSP_KERNEL void PreparedGrinder::update_tone_terms(float low, float high) noexcept {
    ToneTerms& k = tone_terms_;
    k.pa = clampf(low, 0.0f, 1.0f);
    k.pb = clampf(high, 0.0f, 1.0f);
    k.ra = (1.0 - k.pa) * (k.pa * Hm2Tone::pot_resistance);
    k.rb = (1.0 - k.pb) * (k.pb * Hm2Tone::pot_resistance);
    for (std::size_t l = 0; l < tone_lanes; ++l) {
        const double ya = tone_.b0[0][l];
        const double yb = tone_.b0[1][l] + tone_.b0[2][l];
        const double ja = k.ra * ya + 1.0;
        const double jb = k.rb * yb + 1.0;
        // Reciprocals instead of the divisions of the written solution: the difference is in the
        // last bits of a double and never reaches the float result in practice (the tests hold
        // the chain to the sample-by-sample evaluation).
        const double inv_ja = 1.0 / ja;
        const double inv_jb = 1.0 / jb;
        const double qa = (1.0 - k.pa) * inv_ja;
        const double qb = (1.0 - k.pb) * inv_jb;
        const double d = 1.0 / ((qb * yb + qa * ya) * node_resistance + 1.0);
        k.inv_ja[l] = inv_ja;
        k.inv_jb[l] = inv_jb;
        k.ya_ja[l] = ya * inv_ja;
        k.yb_jb[l] = yb * inv_jb;
        k.d[l] = d;
        k.qa3[l] = qa * node_resistance * d;
        k.qb3[l] = qb * node_resistance * d;
        k.ua1[l] = 1.0 - k.ra * k.ya_ja[l];
        k.ua2[l] = k.ra * inv_ja;
        k.ub1[l] = 1.0 - k.rb * k.yb_jb[l];
        k.ub2[l] = k.rb * inv_jb;
    }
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
    for (std::size_t i = 0; i < n; ++i) y[i] = pre_.process(f[i]);

    // Asymmetric shaper, per voice, over the whole chunk (no feedback: vectorizes).
    alignas(32) float shaped[4][C];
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
    std::fill_n(shaped[3], n, 0.0f);

    // DC blocker and post-filter, four lanes (the fourth idles on zeros).
    alignas(32) float e[4][C];
    {
        std::array<float, 4> dx1 = dc_x1_, dy1 = dc_y1_, px1 = post_x1_, px2 = post_x2_, py1 = post_y1_,
                             py2 = post_y2_;
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t v = 0; v < 4; ++v) {
                const float s = shaped[v][i];
                float w = dc_k_ * dy1[v] + (s - dx1[v]);
                w = std::isfinite(w) ? w : 0.0f;
                dx1[v] = s;
                dy1[v] = w;
                float p = post_b0_ * w + post_b1_ * px1[v] + post_b2_ * px2[v] - post_a1_ * py1[v] - post_a2_ * py2[v];
                p = std::isfinite(p) ? p : 0.0f;
                px2[v] = px1[v];
                px1[v] = w;
                py2[v] = py1[v];
                py1[v] = p;
                e[v][i] = p;
            }
        }
        dc_x1_ = dx1;
        dc_y1_ = dy1;
        post_x1_ = px1;
        post_x2_ = px2;
        post_y1_ = py1;
        post_y2_ = py2;
    }

    // The seven tone networks, packed.
    if (!ToneRamping && !tone_terms_valid_) {
        update_tone_terms(low[0], high[0]);
        tone_terms_valid_ = true;
    }
    alignas(32) float tone_out[tone_lanes][C];
    // Tone inputs laid out sample by sample, written well before they are read: building them
    // inside the recursive loop would stall each vector load on eight scalar stores.
    alignas(64) double tone_in[C][tone_lanes];
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t l = 0; l < tone_lanes; ++l) tone_in[i][l] = l == 7 ? 0.0 : e[lane_voice[l]][i];
    }
    {
        ToneBank& b = tone_;
        const ToneTerms& k = tone_terms_;
        const double g = b.g;
        const double c = b.c;
        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (ToneRamping) update_tone_terms(low[i], high[i]);
            const double* in = tone_in[i];
            const double pa = k.pa, pb = k.pb;
            const double out_gain = node_resistance * g;
            for (std::size_t l = 0; l < tone_lanes; ++l) {
                const double za = b.z1[0][l];
                const double z11 = b.z1[1][l];
                const double z12 = b.z1[2][l];
                const double zb = z11 + z12;
                // The same solution as Hm2Tone::process, with the pot terms folded in advance.
                const double mm = in[l] * k.d[l] - (k.qb3[l] * zb + k.qa3[l] * za);
                const double ua = mm * k.ua1[l] - k.ua2[l] * za;
                const double ub = mm * k.ub1[l] - k.ub2[l] * zb;
                b.z1[0][l] = b.c1[0][l] * ua - b.a1[0][l] * za + b.z2[0][l];
                b.z2[0][l] = b.c2[0][l] * ua - b.a2[0][l] * za;
                b.z1[1][l] = b.c1[1][l] * ub - b.a1[1][l] * z11 + b.z2[1][l];
                b.z2[1][l] = b.c2[1][l] * ub - b.a2[1][l] * z11;
                b.z1[2][l] = b.c1[2][l] * ub - b.a1[2][l] * z12 + b.z2[2][l];
                b.z2[2][l] = b.c2[2][l] * ub - b.a2[2][l] * z12;
                const double va = za * k.inv_ja[l] + k.ya_ja[l] * mm;
                const double vb = zb * k.inv_jb[l] + k.yb_jb[l] * mm;
                const double nn = (va * pa + vb * pb) * out_gain;
                const double o = nn + b.s[l];
                b.s[l] = nn - o * c;
                tone_out[l][i] = static_cast<float>(mm + o);
            }
        }
    }
    if constexpr (ToneRamping) tone_terms_valid_ = false;

    // Stack morph (bite) and mid peak (body) of the two modern voicings.
    alignas(32) float voice_out[3][C];
    for (std::size_t i = 0; i < n; ++i) voice_out[0][i] = tone_out[0][i] * 0.1f;
    for (std::size_t v = 1; v < 3; ++v) {
        const std::size_t lane = v == 1 ? swedish_lane : rupture_lane;
        Biquad& mid = mid_[v - 1];
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = at(i);
            const float r0 = tone_out[lane][i], r1 = tone_out[lane + 1][i], r2 = tone_out[lane + 2][i];
            const float from = bite_high[j] ? r1 : r0;
            const float to = bite_high[j] ? r2 : r1;
            const float ev = (from + bite_t[j] * (to - from)) * 0.1f;
            const float peak = mid.process(ev);
            voice_out[v][i] = ev + body[j] * (peak - ev);
        }
    }
    for (std::size_t i = 0; i < n; ++i) {
        const float ev = voice_out[2][i];
        voice_out[2][i] = 0.62f * ev + 0.38f * tanh_fast(rupture_gain[at(i)] * ev);
    }
    for (std::size_t v = 0; v < 3; ++v) {
        for (std::size_t i = 0; i < n; ++i) {
            const float ev = voice_out[v][i];
            voice_out[v][i] = std::isfinite(ev) ? clampf(ev, -1.4f, 1.4f) : 0.0f;
        }
    }

    // Voicing morph, level, blend with the dry input, output limit.
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = at(i);
        const float wet = morph3(m[j], voice_out[0][i], voice_out[1][i], voice_out[2][i]) * level[j];
        const float g = f[i] + wet_amount[j] * (wet - f[i]);
        x[i] = clampf(std::isfinite(g) ? g : 0.0f, -1.5f, 1.5f);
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
