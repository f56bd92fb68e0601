#include "dsp/grinder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/curves.h"
#include "dsp/denormals.h"
#include "dsp/fast_tanh.h"
#include "dsp/grinder_kernel.h"

namespace skarnvel::dsp {

namespace {
namespace kernel = grinder_kernel;
// Which voice feeds each tone lane.
constexpr std::array<std::size_t, PreparedGrinder::tone_lanes> lane_voice{0, 1, 1, 1, 2, 2, 2, 0};
constexpr double node_resistance = Hm2Tone::input_resistance;

// Bitwise, not by value: 0 and -0 compare equal and may still round apart further on.
template <typename T>
bool same_bits(const T* a, const T* b, std::size_t n) noexcept {
    return std::memcmp(a, b, n * sizeof(T)) == 0;
}
}  // namespace

void PreparedGrinder::retarget(const GrinderControls& c, std::uint64_t length) noexcept {
    dsp::retarget(ramps_, c, length);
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

bool PreparedGrinder::clear_at_rest() noexcept {
    // Each lane of these vectors is a filter of its own (a voice's DC blocker, post-filter or
    // mid peak; a tone slot's network with its output low-pass, whose three sections are coupled
    // through the node and so are one filter).
    bool changed = pre_.clear_at_rest();
    changed |= simd::clear_lanes_below({&dc_x1_, &dc_y1_}, memory_floor);
    changed |= simd::clear_lanes_below({&post_x1_, &post_x2_, &post_y1_, &post_y2_}, memory_floor);
    changed |= simd::clear_lanes_below({&mid_x1_, &mid_x2_, &mid_y1_, &mid_y2_}, memory_floor);
    changed |= simd::clear_lanes_below(
        {&tone_.z1[0], &tone_.z1[1], &tone_.z1[2], &tone_.z2[0], &tone_.z2[1], &tone_.z2[2], &tone_.s}, memory_floor);
    return changed;
}

void PreparedGrinder::write_state(StateImage& image) const noexcept {
    pre_.write_state(image);
    for (const simd::f4& v :
         {post_x1_, post_x2_, post_y1_, post_y2_, dc_x1_, dc_y1_, mid_x1_, mid_x2_, mid_y1_, mid_y2_}) {
        image.add(v);
    }
    for (std::size_t s = 0; s < 3; ++s) {
        image.add(tone_.z1[s]);
        image.add(tone_.z2[s]);
    }
    image.add(tone_.s);
    ramps_.write_state(image);
}

SKARNVEL_DSP_KERNEL PreparedGrinder::ToneTerms PreparedGrinder::tone_terms(float low, float high) const noexcept {
    using simd::d8;
    ToneTerms k;
    const double pa = static_cast<double>(clampf(low, 0.0f, 1.0f));
    const double pb = static_cast<double>(clampf(high, 0.0f, 1.0f));
    const double ra = (1.0 - pa) * (pa * Hm2Tone::pot_resistance);
    const double rb = (1.0 - pb) * (pb * Hm2Tone::pot_resistance);
    const d8 ya = tone_.ya;
    const d8 yb = tone_.yb;
    const d8 ja = ra * ya + 1.0;
    const d8 jb = rb * yb + 1.0;
    // The solution as written (docs/dsp.md, section 4.3) divides by ja, by jb and by
    // ((1 - pb) yb / jb + (1 - pa) ya / ja) R + 1.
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
    return k;
}

bool PreparedGrinder::same_tone_terms(const PreparedGrinder& other) const noexcept {
    const ToneBank& a = tone_;
    const ToneBank& b = other.tone_;
    return same_bits(&a.ya, &b.ya, 1) && same_bits(&a.yb, &b.yb, 1) && same_bits(&a.c1[0], &b.c1[0], 1) &&
           same_bits(&a.c2[0], &b.c2[0], 1) && same_bits(&a.a1[0], &b.a1[0], 1) && same_bits(&a.a2[0], &b.a2[0], 1) &&
           same_bits(&a.g, &b.g, 1);
}

namespace {
// The DC blocker and post-filter lanes of Ch channels, four per channel.
template <std::size_t Ch>
SKARNVEL_DSP_KERNEL std::conditional_t<Ch == 1, simd::f4, simd::f8> bank_of(const simd::f4& l,
                                                                            const simd::f4& r) noexcept {
    if constexpr (Ch == 1) {
        (void)r;
        return l;
    } else {
        return __builtin_shufflevector(l, r, 0, 1, 2, 3, 4, 5, 6, 7);
    }
}
}  // namespace

template <std::size_t Ch, bool Ramping, bool ToneRamping>
// One pass per sample keeps every recursion of the chunk in vector registers; split into
// functions, that state would spill to memory between the calls.
// NOLINTNEXTLINE(readability-function-size)
SKARNVEL_DSP_KERNEL void PreparedGrinder::process_chunk(PreparedGrinder* const* gs, float* const* xs,
                                                        std::size_t n) noexcept {
    using simd::d8;
    using simd::f4;
    using simd::f8;
    // DC blockers and post-filters: a lane per voice, four lanes per channel.
    using Bank = std::conditional_t<Ch == 1, f4, f8>;
    constexpr std::size_t C = chunk;
    // While a ramp runs every derived value is an array over the chunk; otherwise element 0
    // holds the constant and every read goes there.
    constexpr auto at = [](std::size_t i) { return Ramping ? i : std::size_t{0}; };
    constexpr std::size_t D = Ramping ? C : 1;
    const std::size_t dn = Ramping ? n : 1;

    using R = GrinderRamp;
    alignas(32) float rv[Ch][RampSet<R>::size][D];
    alignas(32) float drive[Ch][3][D], neg_scale[Ch][D], neg_slope[Ch][D], pos_slope[Ch][D], rupture_gain[Ch][D],
        bite_t[Ch][D], body[Ch][D], wet_amount[Ch][D];
    alignas(32) bool bite_high[Ch][D];
    for (std::size_t ch = 0; ch < Ch; ++ch) {
        PreparedGrinder& g = *gs[ch];
        std::size_t r = 0;
        for (LinearRamp& ramp : g.ramps_) {
            if constexpr (Ramping) {
                ramp.fill(rv[ch][r++], n);
            } else {
                rv[ch][r++][0] = ramp.current();
            }
        }
        const float* filth = rv[ch][slot(R::Filth)];
        const float* body_in = rv[ch][slot(R::Body)];
        const float* bite = rv[ch][slot(R::Bite)];
        const float* voltage = rv[ch][slot(R::Voltage)];
        const float* blend = rv[ch][slot(R::SawBlend)];
        const float* bypass = rv[ch][slot(R::Bypass)];
        const float scale0 = g.drive_scale_[0], scale1 = g.drive_scale_[1], scale2 = g.drive_scale_[2];
        // Masks rather than conditionals, so that this vectorizes while the controls ramp.
        for (std::size_t i = 0; i < dn; ++i) {
            const float soft = kernel::drive_softness(voltage[i]);
            drive[ch][0][i] = kernel::drive(filth[i], scale0, soft);
            drive[ch][1][i] = kernel::drive(filth[i], scale1, soft);
            drive[ch][2][i] = kernel::drive(filth[i], scale2, soft);
            neg_scale[ch][i] = kernel::negative_scale(voltage[i]);
            neg_slope[ch][i] = kernel::negative_slope(voltage[i]);
            pos_slope[ch][i] = kernel::positive_slope(voltage[i]);
            rupture_gain[ch][i] = kernel::rupture_gain(filth[i]);
            const bool high = bite[i] > 0.5f;
            bite_high[ch][i] = high;
            bite_t[ch][i] = tanh_detail::pick(tanh_detail::mask(high), clampf(2.0f * (bite[i] - 0.5f), 0.0f, 1.0f),
                                              clampf(2.0f * bite[i], 0.0f, 1.0f));
            body[ch][i] = clampf(body_in[i], 0.0f, 1.0f);
            wet_amount[ch][i] = clampf((1.0f - bypass[i]) * blend[i], 0.0f, 1.0f);
        }
        if (!ToneRamping && !g.tone_terms_valid_) {
            g.tone_terms_ = g.tone_terms(rv[ch][slot(R::Low)][0], rv[ch][slot(R::High)][0]);
            g.tone_terms_valid_ = true;
        }
    }
    // While a pot ramps, its terms change every sample and cost more than the networks that read
    // them. They are worked out a batch of samples ahead of the recursions, where nothing waits
    // on them. The two channels of a pair are normally set alike: with the same pot positions at
    // every sample of the chunk and the same coefficients, the right channel's terms would be the
    // left's bit for bit, so it reads the left's.
    constexpr std::size_t B = ToneRamping ? 8 : 1;
    ToneTerms batch[Ch][B];
    const bool shared_terms = ToneRamping && Ch == 2 && gs[0]->same_tone_terms(*gs[Ch - 1]) &&
                              same_bits(rv[0][slot(R::Low)], rv[Ch - 1][slot(R::Low)], n) &&
                              same_bits(rv[0][slot(R::High)], rv[Ch - 1][slot(R::High)], n);

    // Input and the pre-filter every voice shares (channel c in lane c).
    alignas(32) float f[Ch][C], y[Ch][C];
    for (std::size_t ch = 0; ch < Ch; ++ch) {
        for (std::size_t i = 0; i < n; ++i)
            f[ch][i] = clampf(finite_or_zero(xs[ch][i]), -kernel::input_limit, kernel::input_limit);
    }
    {
        simd::BiquadLanes pre;
        for (std::size_t ch = 0; ch < Ch; ++ch) pre.load(ch, gs[ch]->pre_);
        for (std::size_t i = 0; i < n; ++i) {
            f4 in{};
            for (std::size_t ch = 0; ch < Ch; ++ch) in[ch] = f[ch][i];
            const f4 out = pre.process(in);
            for (std::size_t ch = 0; ch < Ch; ++ch) y[ch][i] = out[ch];
        }
        for (std::size_t ch = 0; ch < Ch; ++ch) pre.store(ch, gs[ch]->pre_);
    }

    // Asymmetric shaper, per voice, over the whole chunk (no feedback: vectorizes).
    alignas(32) float shaped[Ch][3][C];
    for (std::size_t ch = 0; ch < Ch; ++ch) {
        for (std::size_t v = 0; v < 3; ++v) {
            for (std::size_t i = 0; i < n; ++i) {
                const std::size_t j = at(i);
                const float u = drive[ch][v][j] * clampf(y[ch][i], -kernel::input_limit, kernel::input_limit);
                // A mask rather than a conditional, which could cost the loop its vectors.
                const std::uint32_t negative = tanh_detail::mask(u < 0.0f);
                const float slope = tanh_detail::pick(negative, neg_slope[ch][j], pos_slope[ch][j]);
                const float scale = tanh_detail::pick(negative, neg_scale[ch][j], 1.0f);
                shaped[ch][v][i] = scale * tanh_fast(u * slope);
            }
        }
    }

    // The recursive stages of all voices in one pass per sample: DC blockers and post-filters,
    // the seven tone networks (a lane per slot), the stack morph (bite) and the mid peaks (body)
    // of the two modern voicings (Swedish and Rupture of channel c in lanes 2c and 2c + 1). Every
    // memory stays in registers for the chunk.
    alignas(32) float voice_out[Ch][3][C];
    {
        const PreparedGrinder& g0 = *gs[0];
        const PreparedGrinder& g1 = *gs[Ch - 1];
        auto mid_lanes = [](const f4& l, const f4& r) {
            if constexpr (Ch == 1) {
                (void)r;
                return l;
            } else {
                return __builtin_shufflevector(l, r, 0, 1, 4, 5);
            }
        };
        const Bank dck = bank_of<Ch>(g0.dc_k_, g1.dc_k_), pb0 = bank_of<Ch>(g0.post_b0_, g1.post_b0_),
                   pb1 = bank_of<Ch>(g0.post_b1_, g1.post_b1_), pb2 = bank_of<Ch>(g0.post_b2_, g1.post_b2_),
                   pa1 = bank_of<Ch>(g0.post_a1_, g1.post_a1_), pa2 = bank_of<Ch>(g0.post_a2_, g1.post_a2_);
        Bank dx1 = bank_of<Ch>(g0.dc_x1_, g1.dc_x1_), dy1 = bank_of<Ch>(g0.dc_y1_, g1.dc_y1_),
             px1 = bank_of<Ch>(g0.post_x1_, g1.post_x1_), px2 = bank_of<Ch>(g0.post_x2_, g1.post_x2_),
             py1 = bank_of<Ch>(g0.post_y1_, g1.post_y1_), py2 = bank_of<Ch>(g0.post_y2_, g1.post_y2_);
        const f4 mb0 = mid_lanes(g0.mid_b0_, g1.mid_b0_), mb1 = mid_lanes(g0.mid_b1_, g1.mid_b1_),
                 mb2 = mid_lanes(g0.mid_b2_, g1.mid_b2_), ma1 = mid_lanes(g0.mid_a1_, g1.mid_a1_),
                 ma2 = mid_lanes(g0.mid_a2_, g1.mid_a2_);
        f4 mx1 = mid_lanes(g0.mid_x1_, g1.mid_x1_), mx2 = mid_lanes(g0.mid_x2_, g1.mid_x2_),
           my1 = mid_lanes(g0.mid_y1_, g1.mid_y1_), my2 = mid_lanes(g0.mid_y2_, g1.mid_y2_);
        d8 z10[Ch], z11[Ch], z12[Ch], z20[Ch], z21[Ch], z22[Ch], ls[Ch];
        for (std::size_t ch = 0; ch < Ch; ++ch) {
            const ToneBank& b = gs[ch]->tone_;
            z10[ch] = b.z1[0], z11[ch] = b.z1[1], z12[ch] = b.z1[2];
            z20[ch] = b.z2[0], z21[ch] = b.z2[1], z22[ch] = b.z2[2];
            ls[ch] = b.s;
        }

        for (std::size_t i = 0; i < n; ++i) {
            if constexpr (ToneRamping) {
                if (i % B == 0) {
                    const std::size_t m = std::min(B, n - i);
                    for (std::size_t ch = 0; ch < (shared_terms ? 1 : Ch); ++ch) {
                        const float* low = rv[ch][slot(R::Low)] + i;
                        const float* high = rv[ch][slot(R::High)] + i;
                        for (std::size_t t = 0; t < m; ++t) batch[ch][t] = gs[ch]->tone_terms(low[t], high[t]);
                    }
                }
            }
            const std::size_t j = at(i);
            Bank s{};
            for (std::size_t ch = 0; ch < Ch; ++ch) {
                for (std::size_t v = 0; v < 3; ++v) s[4 * ch + v] = shaped[ch][v][i];
            }
            const Bank w = simd::finite_or_zero(dck * dy1 + (s - dx1));
            dx1 = s;
            dy1 = w;
            const Bank p = simd::finite_or_zero(pb0 * w + pb1 * px1 + pb2 * px2 - pa1 * py1 - pa2 * py2);
            px2 = px1;
            px1 = w;
            py2 = py1;
            py1 = p;

            // Each tone lane takes its voice's post-filter output; the idle lane takes the idle
            // voice lane, always 0.
            d8 in[Ch];
            in[0] = __builtin_convertvector(__builtin_shufflevector(p, p, 0, 1, 1, 1, 2, 2, 2, 3), d8);
            if constexpr (Ch == 2) {
                in[Ch - 1] = __builtin_convertvector(__builtin_shufflevector(p, p, 4, 5, 5, 5, 6, 6, 6, 7), d8);
            }
            f8 tone[Ch];
            for (std::size_t ch = 0; ch < Ch; ++ch) {
                PreparedGrinder& g = *gs[ch];
                const ToneBank& b = g.tone_;
                const ToneTerms& k = ToneRamping ? batch[shared_terms ? 0 : ch][i % B] : g.tone_terms_;
                const d8 za = z10[ch];
                const d8 zb = z11[ch] + z12[ch];
                // The same solution as Hm2Tone::process, with the pot terms folded in advance.
                const d8 mm = in[ch] * k.d - (k.qb3 * zb + k.qa3 * za);
                const d8 ub = mm * k.ub1 - k.ub2 * zb;
                z10[ch] = k.am * mm - k.az * za + z20[ch];
                z20[ch] = k.bm * mm - k.bz * za;
                const d8 z11_prev = z11[ch];
                z11[ch] = b.c1[1] * ub - b.a1[1] * z11_prev + z21[ch];
                z21[ch] = b.c2[1] * ub - b.a2[1] * z11_prev;
                const d8 z12_prev = z12[ch];
                z12[ch] = b.c1[2] * ub - b.a1[2] * z12_prev + z22[ch];
                z22[ch] = b.c2[2] * ub - b.a2[2] * z12_prev;
                const d8 nn = k.na * za + k.nb * zb + k.nm * mm;
                const d8 o = nn + ls[ch];
                ls[ch] = nn - o * b.c;
                tone[ch] = __builtin_convertvector(mm + o, f8);
            }

            // Classic: its one slot. Swedish and Rupture: the slots morphed by bite, then the
            // mid peak faded in by body.
            f4 r0, r1, r2, bt, bd;
            simd::i4 upper;
            if constexpr (Ch == 1) {
                r0 = __builtin_shufflevector(tone[0], tone[0], 1, 4, 7, 7);
                r1 = __builtin_shufflevector(tone[0], tone[0], 2, 5, 7, 7);
                r2 = __builtin_shufflevector(tone[0], tone[0], 3, 6, 7, 7);
                bt = simd::splat(bite_t[0][j]);
                bd = simd::splat(body[0][j]);
                upper = simd::i4{} - static_cast<std::int32_t>(bite_high[0][j]);
            } else {
                r0 = __builtin_shufflevector(tone[0], tone[Ch - 1], 1, 4, 9, 12);
                r1 = __builtin_shufflevector(tone[0], tone[Ch - 1], 2, 5, 10, 13);
                r2 = __builtin_shufflevector(tone[0], tone[Ch - 1], 3, 6, 11, 14);
                bt = f4{bite_t[0][j], bite_t[0][j], bite_t[Ch - 1][j], bite_t[Ch - 1][j]};
                bd = f4{body[0][j], body[0][j], body[Ch - 1][j], body[Ch - 1][j]};
                const std::int32_t u0 = -static_cast<std::int32_t>(bite_high[0][j]);
                const std::int32_t u1 = -static_cast<std::int32_t>(bite_high[Ch - 1][j]);
                upper = simd::i4{u0, u0, u1, u1};
            }
            const f4 from = simd::select(upper, r1, r0);
            const f4 to = simd::select(upper, r2, r1);
            const f4 ev = (from + bt * (to - from)) * kernel::tone_gain;
            const f4 peak = simd::finite_or_zero(mb0 * ev + mb1 * mx1 + mb2 * mx2 - ma1 * my1 - ma2 * my2);
            mx2 = mx1;
            mx1 = ev;
            my2 = my1;
            my1 = peak;
            const f4 shaped_mid = ev + bd * (peak - ev);
            for (std::size_t ch = 0; ch < Ch; ++ch) {
                voice_out[ch][0][i] = tone[ch][0] * kernel::tone_gain;
                voice_out[ch][1][i] = shaped_mid[2 * ch];
                voice_out[ch][2][i] = shaped_mid[2 * ch + 1];
            }
        }

        const f4 zero{};
        for (std::size_t ch = 0; ch < Ch; ++ch) {
            PreparedGrinder& g = *gs[ch];
            auto part = [&](const Bank& v) {
                if constexpr (Ch == 1) {
                    return v;
                } else {
                    return ch == 0 ? __builtin_shufflevector(v, v, 0, 1, 2, 3)
                                   : __builtin_shufflevector(v, v, 4, 5, 6, 7);
                }
            };
            auto mid_part = [&](const f4& v) {
                if constexpr (Ch == 1) {
                    return v;
                } else {
                    return ch == 0 ? __builtin_shufflevector(v, zero, 0, 1, 4, 4)
                                   : __builtin_shufflevector(v, zero, 2, 3, 4, 4);
                }
            };
            g.dc_x1_ = part(dx1);
            g.dc_y1_ = part(dy1);
            g.post_x1_ = part(px1);
            g.post_x2_ = part(px2);
            g.post_y1_ = part(py1);
            g.post_y2_ = part(py2);
            g.mid_x1_ = mid_part(mx1);
            g.mid_x2_ = mid_part(mx2);
            g.mid_y1_ = mid_part(my1);
            g.mid_y2_ = mid_part(my2);
            ToneBank& b = g.tone_;
            b.z1[0] = z10[ch], b.z1[1] = z11[ch], b.z1[2] = z12[ch];
            b.z2[0] = z20[ch], b.z2[1] = z21[ch], b.z2[2] = z22[ch];
            b.s = ls[ch];
            if constexpr (ToneRamping) g.tone_terms_valid_ = false;
        }
    }

    for (std::size_t ch = 0; ch < Ch; ++ch) {
        float* x = xs[ch];
        float(&vo)[3][C] = voice_out[ch];
        const float* m = rv[ch][slot(R::VoicingPosition)];
        const float* level = rv[ch][slot(R::LevelGain)];
        // Rupture's output saturator and the voice limits: no memory, the whole chunk at once.
        for (std::size_t i = 0; i < n; ++i) {
            const float rupture = vo[2][i];
            const float o2 = kernel::rupture_fold(rupture, tanh_fast(rupture_gain[ch][at(i)] * rupture));
            const float o0 = vo[0][i], o1 = vo[1][i];
            constexpr float limit = kernel::voice_limit;
            vo[0][i] = std::isfinite(o0) ? clampf(o0, -limit, limit) : 0.0f;
            vo[1][i] = std::isfinite(o1) ? clampf(o1, -limit, limit) : 0.0f;
            vo[2][i] = std::isfinite(o2) ? clampf(o2, -limit, limit) : 0.0f;
        }

        // Voicing morph, level, blend with the dry input, output limit. With the voicing at rest
        // the pair of voices and the fade between them are fixed for the chunk.
        const float* fc = f[ch];
        const float* wa = wet_amount[ch];
        if constexpr (Ramping) {
            for (std::size_t i = 0; i < n; ++i) {
                const float wet = morph3_select(m[i], vo[0][i], vo[1][i], vo[2][i]) * level[i];
                const float gv = fc[i] + wa[i] * (wet - fc[i]);
                x[i] = clampf(std::isfinite(gv) ? gv : 0.0f, -kernel::grinder_limit, kernel::grinder_limit);
            }
        } else {
            const bool upper = m[0] > 0.5f;
            const float t = upper ? clampf(2.0f * (m[0] - 0.5f), 0.0f, 1.0f) : clampf(2.0f * m[0], 0.0f, 1.0f);
            const float* from = upper ? vo[1] : vo[0];
            const float* to = upper ? vo[2] : vo[1];
            for (std::size_t i = 0; i < n; ++i) {
                const float wet = (from[i] + t * (to[i] - from[i])) * level[0];
                const float gv = fc[i] + wa[0] * (wet - fc[i]);
                x[i] = clampf(std::isfinite(gv) ? gv : 0.0f, -kernel::grinder_limit, kernel::grinder_limit);
            }
        }
    }
}

template <std::size_t Ch>
SKARNVEL_DSP_KERNEL void PreparedGrinder::process_blocks(PreparedGrinder* const* gs, float* const* blocks,
                                                         std::size_t n) noexcept {
    for (std::size_t done = 0; done < n;) {
        const std::size_t len = std::min(n - done, chunk);
        bool tone_ramping = false, ramping = false;
        for (std::size_t ch = 0; ch < Ch; ++ch) {
            const auto& ramps = gs[ch]->ramps_;
            tone_ramping = tone_ramping || ramps[GrinderRamp::Low].running() || ramps[GrinderRamp::High].running();
            for (const LinearRamp& r : ramps) ramping = ramping || r.running();
        }
        float* x[Ch];
        for (std::size_t ch = 0; ch < Ch; ++ch) x[ch] = blocks[ch] + done;
        if (tone_ramping) {
            process_chunk<Ch, true, true>(gs, x, len);
        } else if (ramping) {
            process_chunk<Ch, true, false>(gs, x, len);
        } else {
            process_chunk<Ch, false, false>(gs, x, len);
        }
        done += len;
    }
}

SKARNVEL_DSP_CLONES void PreparedGrinder::process_in_place(float* block, std::size_t n) noexcept {
    PreparedGrinder* gs[1] = {this};
    process_blocks<1>(gs, &block, n);
}

SKARNVEL_DSP_CLONES void PreparedGrinder::process_pair(PreparedGrinder& left, float* left_block, PreparedGrinder& right,
                                                       float* right_block, std::size_t n) noexcept {
    PreparedGrinder* gs[2] = {&left, &right};
    float* blocks[2] = {left_block, right_block};
    process_blocks<2>(gs, blocks, n);
}

}  // namespace skarnvel::dsp
