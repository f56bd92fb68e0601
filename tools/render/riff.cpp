#include "riff.h"

#include <algorithm>
#include <cmath>

namespace skarnvel::render {
namespace {

// A small deterministic generator: the riff must be the same sample for sample on every
// platform, which the standard distributions do not promise.
class Noise {
  public:
    explicit Noise(std::uint64_t seed) : state_(seed) {}
    float next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<float>(static_cast<double>(state_ >> 11) * 0x1.0p-53 * 2.0 - 1.0);
    }

  private:
    std::uint64_t state_;
};

// One plucked string (Karplus-Strong with a fractional delay and a damping low-pass).
// `mute` shortens the note and darkens it, as a palm resting on the bridge does.
void pluck(std::vector<float>& out, std::uint32_t rate, double start_s, double freq, double length_s, float velocity,
           bool mute, Noise& noise) {
    const double period = static_cast<double>(rate) / freq;
    const auto delay = static_cast<std::size_t>(period);
    const float frac = static_cast<float>(period - static_cast<double>(delay));
    std::vector<float> line(delay + 2, 0.0f);
    // Excitation: noise shaped by a pick-position comb and a soft low-pass.
    const float brightness = mute ? 0.35f : 0.75f;
    float lp = 0.0f;
    for (std::size_t i = 0; i < line.size(); ++i) {
        lp += brightness * (noise.next() - lp);
        line[i] = lp * velocity;
    }
    const std::size_t begin = static_cast<std::size_t>(start_s * rate);
    const std::size_t frames = static_cast<std::size_t>(length_s * rate);
    const float decay = mute ? 0.985f : 0.9985f;
    const float damping = mute ? 0.30f : 0.5f;
    std::size_t pos = 0;
    float last = 0.0f;
    for (std::size_t n = 0; n < frames && begin + n < out.size(); ++n) {
        const std::size_t a = pos;
        const std::size_t b = (pos + 1) % line.size();
        const float sample = line[a] + frac * (line[b] - line[a]);
        const float filtered = decay * (damping * sample + (1.0f - damping) * last);
        last = filtered;
        line[a] = filtered;
        pos = b;
        // A short release at the end of the note instead of a click.
        const std::size_t left = frames - n;
        const float release = left < 256 ? static_cast<float>(left) / 256.0f : 1.0f;
        out[begin + n] += sample * release;
    }
}

constexpr double e2 = 82.4069;
double semitones(double base, int steps) { return base * std::pow(2.0, steps / 12.0); }

}  // namespace

std::vector<float> synthesize_riff(std::uint32_t rate) {
    const double bpm = 132.0;
    const double beat = 60.0 / bpm;
    const double eighth = beat / 2.0;
    std::vector<float> out(static_cast<std::size_t>(10.5 * rate), 0.0f);
    Noise noise(0x5ca7f00dULL);

    // Power chord: root, fifth and octave on the low strings, strummed downwards.
    auto power = [&](double t, int root_steps, double length, bool mute) {
        const int shape[] = {0, 7, 12};
        for (int i = 0; i < 3; ++i) {
            pluck(out, rate, t + 0.006 * i, semitones(e2, root_steps + shape[i]), length, 0.9f, mute, noise);
        }
    };
    // Open E major chord, all six strings.
    auto open_e = [&](double t, double length) {
        const int shape[] = {0, 7, 12, 16, 19, 24};
        for (int i = 0; i < 6; ++i)
            pluck(out, rate, t + 0.011 * i, semitones(e2, shape[i]), length, 0.7f, false, noise);
    };

    double t = 0.05;
    // Two bars of galloping palm-muted chugs on the open low E with power-chord stabs.
    for (int bar = 0; bar < 2; ++bar) {
        for (int i = 0; i < 6; ++i) {
            pluck(out, rate, t, e2, eighth * 0.9, 1.0f, true, noise);
            t += eighth;
        }
        power(t, bar == 0 ? 3 : 5, eighth * 2.0, false);  // G5, then A5
        t += eighth * 2.0;
    }
    // A single-note line, let ring.
    const int line[] = {0, 3, 5, 7, 10, 7, 5, 3};
    for (int steps : line) {
        pluck(out, rate, t, semitones(e2, steps + 12), eighth * 2.0, 0.8f, false, noise);
        t += eighth;
    }
    // Chugs into an open chord left ringing to the end.
    for (int i = 0; i < 8; ++i) {
        pluck(out, rate, t, e2, eighth * 0.9, 1.0f, true, noise);
        t += eighth * (i % 2 == 0 ? 0.5 : 1.0);
    }
    power(t, 0, beat * 2.0, false);
    t += beat * 2.0;
    open_e(t, std::max(0.5, 10.4 - t));

    // DI level: peaks near -8 dBFS.
    float peak = 0.0f;
    for (float s : out) peak = std::max(peak, std::fabs(s));
    if (peak > 0.0f) {
        const float gain = 0.4f / peak;
        for (float& s : out) s *= gain;
    }
    return out;
}

}  // namespace skarnvel::render
