/*
 * Computes a drive voice one sample at a time: low-pass, asymmetric tanh shaper, DC blocker,
 * second low-pass, then a passive tone network whose result may pass through a mid peak and a
 * fold. The network is two pot-controlled branches of second-order sections loading a shared node,
 * solved directly within each sample. Prepare sets the coefficients for a sample rate and must
 * come before processing; the filter memories then carry over from sample to sample until reset or
 * cleared at rest.
 */
#include "dsp/hm2_tone.h"

#include <algorithm>
#include <cmath>

#include "dsp/grinder_kernel.h"

namespace skarnvel::dsp {

namespace kernel = grinder_kernel;

// Bilinear transform, with k twice the sample rate, of (s cb + s² ca cb rs) / (s² ca cb rg + s rs
// (ca + cb) + 1). The numerator coefficients sum to zero, so a section passes no DC.
Hm2Section Hm2Section::make(double k, double ca, double cb, double rg) noexcept {
    const double rs = Hm2Tone::series_resistance;
    const double p = k * k * ca * rg * cb;
    const double s = k * rs * (ca + cb);
    const double d = k * k * ca * cb * rs;
    const double a0 = p + s + 1.0;
    Hm2Section sec;
    sec.a1 = (2.0 - 2.0 * p) / a0;
    sec.a2 = (p + 1.0 - s) / a0;
    sec.b0 = (k * cb + d) / a0;
    sec.b1 = -2.0 * d / a0;
    sec.b2 = (d - k * cb) / a0;
    return sec;
}

// Scaling both capacitors of a section acts like scaling k, so a factor of 2 halves its centre
// frequency, apart from bilinear warping.
void Hm2Tone::prepare_scaled(double sample_rate, double kb, double kc) noexcept {
    const double k = 2.0 * sample_rate;
    sections[0] = Hm2Section::make(k, kb * 68e-9, kb * 1.5e-6, 33e6);
    sections[1] = Hm2Section::make(k, kc * 6.8e-9, kc * 150e-9, 27.06e6);
    sections[2] = Hm2Section::make(k, kc * 4.7e-9, kc * 100e-9, 33e6);
    const double x = k * 3300.0 * 470e-12;
    g = 1.0 / (1.0 + x);
    c = (1.0 - x) / (1.0 + x);
    s = 0.0;
}

float Hm2Tone::process(float x, float low, float high) noexcept {
    const double pa = static_cast<double>(clampf(low, 0.0f, 1.0f));
    const double pb = static_cast<double>(clampf(high, 0.0f, 1.0f));
    // The pot's resistance seen from its wiper: zero at both ends, a quarter of pot_resistance at
    // 0.5.
    const double ra = (1.0 - pa) * (pa * pot_resistance);
    const double rb = (1.0 - pb) * (pb * pot_resistance);
    const double ya = sections[0].b0;
    const double yb = sections[1].b0 + sections[2].b0;
    const double za = sections[0].z1;
    const double zb = sections[1].z1 + sections[2].z1;
    const double ja = ra * ya + 1.0;
    const double jb = rb * yb + 1.0;
    // Each branch output is b0 times its input plus z1, yet that input depends on the node voltage
    // m, which the branch outputs load in turn. Solving the linear equation for m avoids a
    // one-sample delay in this loop.
    const double xd = static_cast<double>(x);
    const double m = (xd - ((1.0 - pb) * zb / jb + (1.0 - pa) * za / ja) * input_resistance) /
                     (((1.0 - pb) * yb / jb + (1.0 - pa) * ya / ja) * input_resistance + 1.0);
    const double va = za / ja + (ya / ja) * m;
    const double vb = zb / jb + (yb / jb) * m;
    const double ua = m - ra * va;
    const double ub = m - rb * vb;
    // Called only to advance the memories, since va and vb already hold the outputs. This must
    // follow the solution, which reads z1 from before the update.
    sections[0].process(ua);
    sections[1].process(ub);
    sections[2].process(ub);
    const double n = (va * pa + vb * pb) * input_resistance * g;
    const double o = n + s;
    s = n - o * c;
    return static_cast<float>(m + o);
}

void Hm2Tone::reset() noexcept {
    for (Hm2Section& sec : sections) sec.z1 = sec.z2 = 0.0;
    s = 0.0;
}

bool Hm2Tone::clear_at_rest() noexcept {
    return clear_below(
        {&sections[0].z1, &sections[1].z1, &sections[2].z1, &sections[0].z2, &sections[1].z2, &sections[2].z2, &s},
        memory_floor);
}

// The 0.4 factor keeps the cutoff below Nyquist: at 16 kHz this gives 6400 Hz, and from 17.5 kHz
// up it stays at 7000 Hz.
float pre_filter_frequency(float sample_rate) noexcept { return std::min(0.4f * sample_rate, 7000.0f); }
float post_filter_frequency(float sample_rate) noexcept { return std::min(0.4f * sample_rate, 6000.0f); }

void GrinderVoice::prepare(std::uint32_t sample_rate, Voicing v) noexcept {
    const float fs = static_cast<float>(sample_rate);
    const VoicingConstants& k = voicing_constants[static_cast<std::size_t>(v)];
    voicing = v;
    pre_filter = Biquad::lowpass(pre_filter_frequency(fs), fs);
    drive_scale = k.drive_scale;
    dc_blocker = OnePoleHighpass::at(20.0f, fs);
    post_filter = Biquad::lowpass(post_filter_frequency(fs), fs);
    if (v == Voicing::Classic) {
        for (Hm2Tone& t : tones) t.prepare(sample_rate);
        mid_peak = Biquad{};
    } else {
        for (int slot = 0; slot < 3; ++slot) {
            tones[static_cast<std::size_t>(slot)].prepare_scaled(sample_rate, k.kb, tone_slot_kc(k.kc, slot));
        }
        mid_peak = Biquad::peaking(k.mid_frequency, fs, k.mid_gain_db, k.mid_q);
    }
}

float GrinderVoice::process(float x, float filth, float low, float high, float body, float bite,
                            float voltage) noexcept {
    x = clampf(x, -kernel::input_limit, kernel::input_limit);
    const float y = pre_filter.process(x);
    const float d = kernel::drive(filth, drive_scale, kernel::drive_softness(voltage));
    // The filter can overshoot its input, so its output is limited again before the drive.
    const float u = d * clampf(y, -kernel::input_limit, kernel::input_limit);
    float s;
    // NaN compares false with zero, so it is named here to pick a branch explicitly; it stays NaN
    // until the finite check at the end.
    if (u < 0.0f || std::isnan(u)) {
        s = kernel::negative_scale(voltage) * std::tanh(u * kernel::negative_slope(voltage));
    } else {
        s = std::tanh(u * kernel::positive_slope(voltage));
    }
    const float w = dc_blocker.process(s);
    float e = post_filter.process(w);
    if (voicing == Voicing::Classic) {
        e = tones[0].process(e, low, high) * kernel::tone_gain;
    } else {
        // All three networks run even though at most two are heard, so their memories are current
        // when bite moves.
        const float r0 = tones[0].process(e, low, high);
        const float r1 = tones[1].process(e, low, high);
        const float r2 = tones[2].process(e, low, high);
        // Bite 0.25 mixes slots 0 and 1 equally, 0.75 slots 1 and 2; both branches give slot 1
        // alone at 0.5, so there is no jump.
        if (bite > 0.5f) {
            const float t = clampf(2.0f * (bite - 0.5f), 0.0f, 1.0f);
            e = (r1 + t * (r2 - r1)) * kernel::tone_gain;
        } else {
            const float t = clampf(2.0f * bite, 0.0f, 1.0f);
            e = (r0 + t * (r1 - r0)) * kernel::tone_gain;
        }
        const float n = mid_peak.process(e);
        e = e + clampf(body, 0.0f, 1.0f) * (n - e);
    }
    if (voicing == Voicing::Rupture) e = kernel::rupture_fold(e, std::tanh(kernel::rupture_gain(filth) * e));
    // Infinity also becomes silence here, rather than the voice limit.
    if (!std::isfinite(e)) return 0.0f;
    return clampf(e, -kernel::voice_limit, kernel::voice_limit);
}

bool GrinderVoice::clear_at_rest() noexcept {
    bool changed = pre_filter.clear_at_rest();
    // The |= does not short-circuit, so each filter is checked even after an earlier one changed.
    changed |= dc_blocker.clear_at_rest();
    changed |= post_filter.clear_at_rest();
    for (Hm2Tone& t : tones) changed |= t.clear_at_rest();
    changed |= mid_peak.clear_at_rest();
    return changed;
}

void GrinderVoice::reset() noexcept {
    pre_filter.reset();
    dc_blocker.reset();
    post_filter.reset();
    for (Hm2Tone& t : tones) t.reset();
    mid_peak.reset();
}

}  // namespace skarnvel::dsp
