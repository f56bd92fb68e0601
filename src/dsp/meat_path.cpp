/*
 * Blends a saturated, dynamically shaped low band taken from the dry input into a wet signal, in
 * place, for one channel or two at once. Both public entry points hand their paths to
 * process_blocks, which cuts the block into chunks and picks a ramping or a settled build of
 * process_chunk for each. That kernel packs the paths' memories into vectors, runs the recursions,
 * writes the memories back and mixes last. Coefficients come from prepare, which must succeed
 * before processing; afterwards set_controls only moves ramp targets, and the kernel derives its
 * gains from the ramp values.
 */
#include "dsp/meat_path.h"

#include <algorithm>
#include <cmath>

#include "dsp/curves.h"
#include "dsp/denormals.h"
#include "dsp/fast_tanh.h"

namespace skarnvel::dsp {

void PreparedMeatPath::retarget(const MeatControls& c, std::uint64_t length) noexcept {
    // The dsp:: is needed: inside the class the unqualified name finds this member and hides the
    // free function.
    dsp::retarget(ramps_, c, length);
}

// Both validations come before the first assignment, so a rejected call leaves an already prepared
// path as it was.
PrepareCheck PreparedMeatPath::prepare(const MeatControls& c, const HostGeometry& g) {
    if (auto e = validate(c)) return *e;
    if (auto e = validate(g)) return *e;
    const float fs = static_cast<float>(g.sample_rate);
    // Each sample is written before the one `alignment` frames older is read back, so the line
    // needs one slot more than the delay, whatever the block length.
    delay_.assign(static_cast<std::size_t>(g.alignment + 1), 0.0f);
    write_ = 0;
    delay_frames_ = static_cast<std::size_t>(g.alignment);
    // 48000 Hz gives 48000 * 30 / 1000 = 1440 frames, the length set_controls uses for its ramps.
    ramp_length_ = smoothing_frames(g.sample_rate);
    const float band[3] = {65.0f, 105.0f, 165.0f};
    const float cut[3] = {24.0f, 42.0f, 68.0f};
    // Zeroing first gives the idle fourth lane k = 0 and 1 - k = 0, so in the low-pass banks that
    // lane stays at 0 whatever sample is broadcast into it.
    band_k_ = band_k1_ = low_cut_k_ = simd::f4{};
    for (std::size_t i = 0; i < 3; ++i) {
        band_k_[i] = OnePoleLowpass::at(band[i], fs).k;
        band_k1_[i] = 1.0f - band_k_[i];
        low_cut_k_[i] = OnePoleHighpass::at(cut[i], fs).k;
    }
    // The cap keeps the corner below half the sample rate. It takes over only at very low rates:
    // under 1125 Hz here, where 0.4 * 1125 = 450, and under 5500 Hz for the post-drive filter.
    pre_drive_ = Biquad::lowpass(std::min(0.4f * fs, 450.0f), fs);
    post_drive_ = Biquad::lowpass(std::min(0.4f * fs, 2200.0f), fs);
    dc_blocker_ = OnePoleHighpass::at(18.0f, fs);
    // The fast follower gets much smaller attack and release values than the slow one, so an onset
    // opens a gap between the two. Punch scales that gap, while crush reads the slow one alone.
    fast_attack_ = envelope_coefficient(0.0008f, fs);
    fast_release_ = envelope_coefficient(0.035f, fs);
    slow_attack_ = envelope_coefficient(0.012f, fs);
    slow_release_ = envelope_coefficient(0.14f, fs);
    // Targets have to be set before reset, because reset ends the ramps by jumping to whatever
    // target they hold. The path therefore starts on the new controls without a fade.
    retarget(c, 0);
    reset();
    return std::nullopt;
}

// On invalid controls the ramps keep running towards their earlier targets, and the error goes
// back to the caller.
ControlCheck PreparedMeatPath::set_controls(const MeatControls& c) noexcept {
    if (auto e = validate(c)) return e;
    retarget(c, ramp_length_);
    return std::nullopt;
}

// The idle lanes are dropped. The two biquads are copied whole, so they carry their present
// memories along with their coefficients.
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

// Clears signal memory but keeps coefficients, delay length and ramp length, so processing can go
// on without another prepare.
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

bool PreparedMeatPath::clear_at_rest() noexcept {
    // The band low-passes are a filter per lane; the three high-passes share their input memory
    // and are cleared together.
    bool changed = simd::clear_lanes_below({&dry_lp_y_}, memory_floor);
    // The |= evaluates its right side even when changed is already true; a short-circuiting ||
    // would skip clearing the remaining filters.
    changed |= simd::clear_lanes_below({&wet_lp_y_}, memory_floor);
    // clear_below works through float pointers, so the lanes go out to an array and come back. If
    // one of the four values is still above the floor, they return unchanged.
    float cut[3] = {low_cut_y_[0], low_cut_y_[1], low_cut_y_[2]};
    changed |= clear_below({&cut[0], &cut[1], &cut[2], &low_cut_x1_}, memory_floor);
    for (std::size_t b = 0; b < 3; ++b) low_cut_y_[b] = cut[b];
    changed |= pre_drive_.clear_at_rest();
    changed |= post_drive_.clear_at_rest();
    changed |= dc_blocker_.clear_at_rest();
    // The envelopes are separate recursions, so one may be cleared while the other is still
    // decaying.
    changed |= clear_below({&fast_}, envelope_floor);
    changed |= clear_below({&slow_}, envelope_floor);
    return changed;
}

// Coefficients and the contents of the delay line are left out. With no delay, feed leaves write_
// alone, so it adds no change to the image.
void PreparedMeatPath::write_state(StateImage& image) const noexcept {
    image.add(write_);
    for (const simd::f4& v : {dry_lp_y_, wet_lp_y_, low_cut_y_}) image.add(v);
    image.add(low_cut_x1_);
    pre_drive_.write_state(image);
    post_drive_.write_state(image);
    dc_blocker_.write_state(image);
    image.add(fast_);
    image.add(slow_);
    ramps_.write_state(image);
}

void PreparedMeatPath::feed(const float* dry, float* fed, std::size_t n) noexcept {
    // Without a delay every sample is read back as it is written, so the line is bypassed; it
    // holds nothing a later block would read.
    if (delay_frames_ == 0) {
        for (std::size_t i = 0; i < n; ++i) fed[i] = finite_or_zero(dry[i]);
        return;
    }
    const std::size_t len = delay_.size();
    for (std::size_t i = 0; i < n; ++i) {
        delay_[write_] = finite_or_zero(dry[i]);
        // The test keeps the unsigned index from wrapping below zero. With a delay of 3 the line
        // has 4 slots: at write_ = 1 the read slot is 1 + 4 - 3 = 2, written three samples ago.
        // After a reset the first 3 outputs are the zeros the line was filled with.
        fed[i] = delay_[write_ >= delay_frames_ ? write_ - delay_frames_ : write_ + len - delay_frames_];
        write_ = write_ + 1 == len ? 0 : write_ + 1;
    }
}

namespace {

// The vector holding the three band filters of every channel: four lanes per channel, the
// fourth idle.
template <std::size_t Ch>
struct BankOf;
template <>
struct BankOf<1> {
    using type = simd::f4;
};
template <>
struct BankOf<2> {
    using type = simd::f8;
};

// Channel c's value in lanes 4c..4c+3.
template <std::size_t Ch>
SKARNVEL_DSP_KERNEL typename BankOf<Ch>::type per_channel(const float (&v)[Ch]) noexcept {
    // Broadcasting lets one multiply feed a channel's three filters. For two channels, {a, b}
    // becomes a a a a b b b b.
    if constexpr (Ch == 1) {
        return simd::f4{v[0], v[0], v[0], v[0]};
    } else {
        return simd::f8{v[0], v[0], v[0], v[0], v[1], v[1], v[1], v[1]};
    }
}

}  // namespace

// Needs n <= chunk, the size of the stack buffers, and Ch distinct paths. Ramping = false is valid
// only while no ramp of these paths is running, since a single control value then serves the whole
// chunk.
template <std::size_t Ch, bool Ramping>
// One pass per sample keeps every recursion of the chunk in vector registers; split into
// functions, that state would spill to memory between the calls.
// NOLINTNEXTLINE(readability-function-size)
SKARNVEL_DSP_KERNEL void PreparedMeatPath::process_chunk(PreparedMeatPath* const* paths, const float* const* dry,
                                                         float* const* wet, std::size_t n) noexcept {
    using simd::f4;
    using Bank = typename BankOf<Ch>::type;
    constexpr std::size_t C = chunk;
    constexpr std::size_t D = Ramping ? C : 1;
    // With settled controls the arrays have one column and this maps any sample to column 0, so
    // the loops below read the same in both builds.
    constexpr auto at = [](std::size_t i) { return Ramping ? i : std::size_t{0}; };
    const std::size_t dn = Ramping ? n : 1;

    // Control values and the terms derived from them, per channel.
    alignas(32) float crossover[Ch][D], tight[Ch][D], gain[Ch][D], p_scale[Ch][D], threshold[Ch][D], crush8[Ch][D],
        punch4[Ch][D], cut_amount[Ch][D], add_amount[Ch][D];
    for (std::size_t ch = 0; ch < Ch; ++ch) {
        using R = MeatRamp;
        alignas(32) float rv[RampSet<R>::size][D];
        std::size_t r = 0;
        // Rows are filled in the set's iteration order and read back through slot(), so the two
        // must agree. fill advances a ramp by n steps and may therefore run once per chunk;
        // current() leaves it untouched.
        for (LinearRamp& ramp : paths[ch]->ramps_) {
            if constexpr (Ramping) {
                ramp.fill(rv[r++], n);
            } else {
                rv[r++][0] = ramp.current();
            }
        }
        for (std::size_t i = 0; i < dn; ++i) {
            const float drive = rv[slot(R::Drive)][i];
            const float crush = rv[slot(R::Crush)][i];
            crossover[ch][i] = rv[slot(R::Crossover)][i];
            tight[ch][i] = rv[slot(R::Tight)][i];
            gain[ch][i] = meat_drive_gain(drive);
            // Applied after the saturator and before the envelopes, so drive also lowers the level
            // that crush and punch react to: 0.3 at drive 0, about 0.171 at drive 1.
            p_scale[ch][i] = 0.3f / (1.0f + 0.75f * drive);
            // Crush lowers the threshold and steepens the reduction together: 0.28 at crush 0,
            // 0.19 at 0.5 and 0.10 at 1.
            threshold[ch][i] = 0.28f - 0.18f * crush;
            crush8[ch][i] = crush * 8.0f;
            punch4[ch][i] = rv[slot(R::Punch)][i] * 4.0f;
            // Blend and meat multiply, so either at 0 leaves just the guarded and clamped wet
            // signal. With both at 1 amount is 0.5: the wet low band loses 0.29 of itself and the
            // shaped signal enters at 0.54.
            const float amount = rv[slot(R::Blend)][i] * (rv[slot(R::Meat)][i] * 0.5f);
            cut_amount[ch][i] = amount * (-0.58f);
            add_amount[ch][i] = amount * 1.08f;
        }
    }

    alignas(32) float fed[Ch][C];
    for (std::size_t ch = 0; ch < Ch; ++ch) paths[ch]->feed(dry[ch], fed[ch], n);

    // The packed state: band filters in lanes 4c + band, the single filters of channel c in lane
    // c, the envelopes of channel c in lanes 2c (fast) and 2c + 1 (slow).
    Bank bk{}, bk1{}, ck{}, lp{}, hp{}, wlp{};
    simd::BiquadLanes pre, post;
    f4 dc_k{}, dc_x1{}, dc_y1{}, env{}, attack{}, release{};
    float hx1[Ch];
    for (std::size_t ch = 0; ch < Ch; ++ch) {
        const PreparedMeatPath& p = *paths[ch];
        for (std::size_t b = 0; b < 4; ++b) {
            // Band b of channel ch sits in lane 4 * ch + b, so the 105 Hz filter of the second
            // channel is lane 5.
            bk[4 * ch + b] = p.band_k_[b];
            bk1[4 * ch + b] = p.band_k1_[b];
            ck[4 * ch + b] = p.low_cut_k_[b];
            lp[4 * ch + b] = p.dry_lp_y_[b];
            hp[4 * ch + b] = p.low_cut_y_[b];
            wlp[4 * ch + b] = p.wet_lp_y_[b];
        }
        hx1[ch] = p.low_cut_x1_;
        pre.load(ch, p.pre_drive_);
        post.load(ch, p.post_drive_);
        dc_k[ch] = p.dc_blocker_.k;
        dc_x1[ch] = p.dc_blocker_.x1;
        dc_y1[ch] = p.dc_blocker_.y1;
        env[2 * ch] = p.fast_;
        env[2 * ch + 1] = p.slow_;
        attack[2 * ch] = p.fast_attack_;
        attack[2 * ch + 1] = p.slow_attack_;
        release[2 * ch] = p.fast_release_;
        release[2 * ch + 1] = p.slow_release_;
    }
    const f4 attack1 = 1.0f - attack, release1 = 1.0f - release;

    // Band split, low cut and pre-drive low-pass: feedback, one sample at a time.
    alignas(32) float driven[Ch][C];
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = at(i);
        float in[Ch];
        for (std::size_t ch = 0; ch < Ch; ++ch) in[ch] = fed[ch][i];
        lp = per_channel<Ch>(in) * bk1 + bk * lp;
        // As in OnePoleLowpass, the memory itself stays unguarded; later stages read this guarded
        // copy.
        const Bank band = simd::finite_or_zero(lp);
        float cut_in[Ch];
        for (std::size_t ch = 0; ch < Ch; ++ch) {
            // Crossover acts on the three filter outputs, not on their corners, so band_k_ can
            // stay fixed while the control ramps.
            const float l = morph3(crossover[ch][j], band[4 * ch], band[4 * ch + 1], band[4 * ch + 2]);
            // The difference must be taken before hx1 moves on. One stored input is enough because
            // the three high-passes receive the same l.
            cut_in[ch] = l - hx1[ch];
            hx1[ch] = l;
        }
        // The idle lane has k = 0 and so holds just the latest difference; morph3 is not given it.
        hp = simd::finite_or_zero(ck * hp + per_channel<Ch>(cut_in));
        f4 h{};
        for (std::size_t ch = 0; ch < Ch; ++ch) {
            h[ch] = morph3(tight[ch][j], hp[4 * ch], hp[4 * ch + 1], hp[4 * ch + 2]);
        }
        const f4 s = pre.process(h);
        for (std::size_t ch = 0; ch < Ch; ++ch) driven[ch][i] = gain[ch][j] * s[ch];
    }
    // The saturator has no memory: the whole chunk at once.
    for (std::size_t ch = 0; ch < Ch; ++ch) {
        for (std::size_t i = 0; i < n; ++i) driven[ch][i] = tanh_fast(driven[ch][i]);
    }

    // Post-drive filters, envelopes and the wet band: the recursions, one sample at a time.
    alignas(32) float p_out[Ch][C], fast_out[Ch][C], slow_out[Ch][C], w_out[Ch][C], lw_out[Ch][C];
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = at(i);
        f4 a{};
        for (std::size_t ch = 0; ch < Ch; ++ch) a[ch] = driven[ch][i];
        const f4 y = post.process(a);
        // Uses the previous y and x, so both memories are updated after this line. Lanes without a
        // channel have zero coefficients and memories.
        const f4 x = simd::finite_or_zero(dc_k * dc_y1 + (y - dc_x1));
        dc_x1 = y;
        dc_y1 = x;
        f4 level{};
        float p[Ch];
        for (std::size_t ch = 0; ch < Ch; ++ch) {
            p[ch] = p_scale[ch][j] * x[ch];
            // The same level goes to both lanes, so one vector step advances the fast and the slow
            // envelope.
            level[2 * ch] = level[2 * ch + 1] = std::fabs(p[ch]);
        }
        // The stored envelope values are not guarded; a non-finite one counts as 0 when read.
        const f4 prev = simd::finite_or_zero(env);
        // The choice is made per lane: after a peak the fast envelope can already be releasing
        // while the slow one is still rising.
        const simd::i4 rises = prev < level;
        env = prev * simd::select(rises, attack, release) + level * simd::select(rises, attack1, release1);
        float w[Ch];
        for (std::size_t ch = 0; ch < Ch; ++ch) {
            p_out[ch][i] = p[ch];
            fast_out[ch][i] = env[2 * ch];
            slow_out[ch][i] = env[2 * ch + 1];
            // The wet input is guarded and kept in w_out, because the mix reads it again while
            // overwriting wet.
            w[ch] = finite_or_zero(wet[ch][i]);
            w_out[ch][i] = w[ch];
        }
        // Uses the dry bank's coefficients, and below the same crossover, so the band cut from the
        // wet signal matches the one the path was fed from.
        wlp = per_channel<Ch>(w) * bk1 + bk * wlp;
        const Bank wband = simd::finite_or_zero(wlp);
        for (std::size_t ch = 0; ch < Ch; ++ch) {
            lw_out[ch][i] = morph3(crossover[ch][j], wband[4 * ch], wband[4 * ch + 1], wband[4 * ch + 2]);
        }
    }

    // Hands the memories back so the next chunk, mono or paired, continues from them. Coefficients
    // did not change and need no copy, and feed has already advanced the delay line.
    for (std::size_t ch = 0; ch < Ch; ++ch) {
        PreparedMeatPath& p = *paths[ch];
        for (std::size_t b = 0; b < 4; ++b) {
            p.dry_lp_y_[b] = lp[4 * ch + b];
            p.low_cut_y_[b] = hp[4 * ch + b];
            p.wet_lp_y_[b] = wlp[4 * ch + b];
        }
        p.low_cut_x1_ = hx1[ch];
        pre.store(ch, p.pre_drive_);
        post.store(ch, p.post_drive_);
        p.dc_blocker_.x1 = dc_x1[ch];
        p.dc_blocker_.y1 = dc_y1[ch];
        p.fast_ = env[2 * ch];
        p.slow_ = env[2 * ch + 1];
    }

    // Dynamics and the mix: no memory, the whole chunk at once.
    for (std::size_t ch = 0; ch < Ch; ++ch) {
        float* out = wet[ch];
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t j = at(i);
            const float fast = finite_or_zero(fast_out[ch][i]);
            const float slow = finite_or_zero(slow_out[ch][i]);
            const float over = std::max(slow - threshold[ch][j], 0.0f);
            const float transient = std::max(fast - slow, 0.0f);
            const float pv = p_out[ch][i];
            // With crush 1 and slow at 0.2, over is 0.1 and the gain is 1 / (1 + 8 * 0.1), about
            // 0.56. With punch 1 and fast at 0.3, transient is 0.1 and the boost is 1 + 4 * 0.1 =
            // 1.4.
            const float m =
                finite_or_zero((pv * (1.0f / (1.0f + crush8[ch][j] * over))) * (1.0f + punch4[ch][j] * transient));
            const float mix =
                w_out[ch][i] + cut_amount[ch][j] * lw_out[ch][i] + add_amount[ch][j] * clampf(m, -1.25f, 1.25f);
            // The guard has to come before the clamp: clampf passes NaN through, and it would turn
            // an infinity into 1.5 rather than 0.
            out[i] = clampf(finite_or_zero(mix), -1.5f, 1.5f);
        }
    }
}

template <std::size_t Ch>
SKARNVEL_DSP_KERNEL void PreparedMeatPath::process_blocks(PreparedMeatPath* const* paths, const float* const* dry,
                                                          float* const* wet, std::size_t n) noexcept {
    // A block of 150 frames runs as 64, 64 and 22; an empty block does nothing.
    for (std::size_t done = 0; done < n;) {
        const std::size_t len = std::min(n - done, chunk);
        bool ramping = false;
        for (std::size_t ch = 0; ch < Ch; ++ch) {
            // Asked again for each chunk, since the kernel advances the ramps. One running ramp
            // puts both channels on the ramping build. A ramp with 100 steps left uses it for two
            // chunks, fill holding the target over the last 28 frames of the second.
            for (const LinearRamp& r : paths[ch]->ramps_) ramping = ramping || r.running();
        }
        const float* d[Ch];
        float* w[Ch];
        for (std::size_t ch = 0; ch < Ch; ++ch) {
            d[ch] = dry[ch] + done;
            w[ch] = wet[ch] + done;
        }
        if (ramping) {
            process_chunk<Ch, true>(paths, d, w, len);
        } else {
            process_chunk<Ch, false>(paths, d, w, len);
        }
        done += len;
    }
}

SKARNVEL_DSP_CLONES ProcessCheck PreparedMeatPath::process_in_place(const float* dry, std::size_t dry_n, float* wet,
                                                                    std::size_t wet_n) noexcept {
    // Checked before any state moves, so after this error the path can go on as if the call had
    // not happened.
    if (dry_n != wet_n) return DspProcessError{DspProcessErrorKind::LengthMismatch, dry_n, wet_n};
    PreparedMeatPath* paths[1] = {this};
    process_blocks<1>(paths, &dry, &wet, wet_n);
    return std::nullopt;
}

// There is no length check here: all four buffers must hold n frames. left and right must be
// different paths, as each one's ramps and delay line advance once per channel.
SKARNVEL_DSP_CLONES void PreparedMeatPath::process_pair(PreparedMeatPath& left, const float* dry_left, float* wet_left,
                                                        PreparedMeatPath& right, const float* dry_right,
                                                        float* wet_right, std::size_t n) noexcept {
    PreparedMeatPath* paths[2] = {&left, &right};
    const float* dry[2] = {dry_left, dry_right};
    float* wet[2] = {wet_left, wet_right};
    process_blocks<2>(paths, dry, wet, n);
}

}  // namespace skarnvel::dsp
