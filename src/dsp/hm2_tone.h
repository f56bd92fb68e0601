// The grinder's voices: a band-limited asymmetric overdrive followed by a double-precision model
// of a two-pot passive tone network (and, for the two modern voicings, a movable tone stack and
// a mid peak). These types evaluate one sample at a time exactly as the model is written in
// docs/dsp.md (sections 4.2 and 4.3); the grinder runs the same arithmetic over packed voices
// (see grinder.h).
#pragma once

#include <array>
#include <cstdint>

#include "dsp/primitives.h"

namespace skarnvel::dsp {

// One section of the network: the admittance (Cb s + Ca Cb Rs s^2) / (1 + Rs (Ca + Cb) s +
// Ca Cb Rg s^2), bilinear-transformed, in transposed direct form II.
struct Hm2Section {
    double a1 = 0.0, a2 = 0.0, z1 = 0.0, z2 = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0;

    [[nodiscard]] static Hm2Section make(double k, double ca, double cb, double rg) noexcept;
    double process(double u) noexcept {
        const double y = b0 * u + z1;
        z1 = b1 * u - a1 * y + z2;
        z2 = b2 * u - a2 * y;
        return y;
    }
};

// The tone network: the input drives a node M through 3.3 kOhm; two 10 kOhm pots lead from M
// into branch A (section 1, the "low" pot) and branch B (sections 2 + 3, the "high" pot). The
// network is solved without a unit delay, then followed by a 3.3 kOhm / 470 pF low-pass.
class Hm2Tone {
  public:
    static constexpr double series_resistance = 330.0;
    static constexpr double input_resistance = 3300.0;
    static constexpr double pot_resistance = 10000.0;

    void prepare_scaled(double sample_rate, double kb, double kc) noexcept;
    void prepare(double sample_rate) noexcept { prepare_scaled(sample_rate, 1.0, 1.0); }
    float process(float x, float low, float high) noexcept;
    void reset() noexcept;
    // The sections are coupled through the node: the network and its output low-pass are
    // cleared as one filter (primitives.h).
    bool clear_at_rest() noexcept;

    std::array<Hm2Section, 3> sections{};
    double g = 0.0;  // output low-pass gain
    double c = 0.0;  // output low-pass coefficient
    double s = 0.0;  // output low-pass memory
};

enum class Voicing : std::uint8_t { Classic = 0, Swedish = 1, Rupture = 2 };

struct VoicingConstants {
    float drive_scale;
    double kb;
    double kc;
    int tone_slots;  // 1 for Classic, else 3 with kc/0.8, kc, kc/1.25
    float mid_frequency;
    float mid_gain_db;
    float mid_q;
};

inline constexpr std::array<VoicingConstants, 3> voicing_constants{{
    {4.2f, 1.0, 1.0, 1, 0.0f, 0.0f, 0.0f},
    {3.0f, 1.15, 1.12, 3, 430.0f, 5.5f, 0.75f},
    {5.5f, 0.75, 0.72, 3, 520.0f, 7.0f, 0.75f},
}};

// Capacitor scale of tone slot 0..2 for a voicing's kc: bite raises branch B's resonances by
// morphing towards smaller capacitors.
[[nodiscard]] constexpr double tone_slot_kc(double kc, int slot) noexcept {
    return slot == 0 ? kc / 0.8 : (slot == 1 ? kc : kc / 1.25);
}

[[nodiscard]] float pre_filter_frequency(float sample_rate) noexcept;
[[nodiscard]] float post_filter_frequency(float sample_rate) noexcept;

class GrinderVoice {
  public:
    void prepare(std::uint32_t sample_rate, Voicing voicing) noexcept;
    float process(float x, float filth, float low, float high, float body, float bite, float voltage) noexcept;
    void reset() noexcept;
    // Each filter of the voice cleared if at rest (primitives.h); whether a non-zero value was.
    bool clear_at_rest() noexcept;

    Voicing voicing = Voicing::Classic;
    Biquad pre_filter;
    float drive_scale = 4.2f;
    OnePoleHighpass dc_blocker;
    Biquad post_filter;
    std::array<Hm2Tone, 3> tones{};  // Classic uses slot 0 only
    Biquad mid_peak;                 // Swedish and Rupture only
};

}  // namespace skarnvel::dsp
