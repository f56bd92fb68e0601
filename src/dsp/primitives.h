// The small building blocks of the chain: the linear ramp that smooths every control, its
// length, and three single-precision filters. Update order and guards are part of the sound:
// a biquad or high-pass turns a non-finite result into 0 before it reaches its memory.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "dsp/state_image.h"

namespace skarnvel::dsp {

// Ramp length for a sample rate: 30 ms, at least one frame.
[[nodiscard]] constexpr std::uint64_t smoothing_frames(std::uint32_t sample_rate) noexcept {
    const std::uint64_t frames = static_cast<std::uint64_t>(sample_rate) * 30u / 1000u;
    return frames > 0 ? frames : 1;
}

[[nodiscard]] inline bool is_finite(float v) noexcept { return std::isfinite(v); }
[[nodiscard]] inline float finite_or_zero(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }
[[nodiscard]] inline float clampf(float v, float lo, float hi) noexcept { return v < lo ? lo : (hi < v ? hi : v); }

// Memories at rest. A recursion decaying in silence runs down to the bottom of the number range,
// where flush-to-zero rounds some of its products to zero and not others; there it can cycle
// through the same few tiny values for ever instead of reaching zero, and a silent chain would
// never be still. So at the end of every silent block each filter whose memories all lie below
// a floor is cleared to +0 as a whole (a filter cleared in part could be set ringing again by
// the part that was kept). The floors are far under anything the output can show: 2^-64 (385 dB
// below full scale) for filter memories; 2^-32 for the parallel path's envelopes, which are
// levels compared with thresholds of 0.1 and more, and whose difference scales a gain by at most
// four times itself, so that below 2^-32 they cannot move a single-precision gain by half a
// unit in the last place.
inline constexpr double memory_floor = 0x1p-64;
inline constexpr double envelope_floor = 0x1p-32;

// Clears one filter at rest: when every memory lies below `floor` in magnitude (zeros of either
// sign count as below; NaN does not), all become +0. Returns whether a non-zero value was
// cleared.
template <typename T>
bool clear_below(std::initializer_list<T*> memories, double floor) noexcept {
    for (const T* m : memories) {
        if (!(std::fabs(static_cast<double>(*m)) < floor)) return false;
    }
    bool changed = false;
    for (T* m : memories) {
        changed = changed || *m != T{0};
        *m = T{0};
    }
    return changed;
}

class LinearRamp {
  public:
    LinearRamp() = default;
    explicit LinearRamp(float initial) noexcept : current_(initial), target_(initial) {}

    // A new target starts a fresh ramp of `length` steps from wherever the value stands; a target
    // equal (bit for bit) to the current value, or a length of 0, takes effect at once.
    void set_target(float target, std::uint64_t length) noexcept {
        target_ = target;
        if (length > 0 && std::bit_cast<std::uint32_t>(target) != std::bit_cast<std::uint32_t>(current_)) {
            step_ = (target - current_) / static_cast<float>(length);
            remaining_ = length;
        } else {
            current_ = target;
            step_ = 0.0f;
            remaining_ = 0;
        }
    }

    // The value for the next sample: already one step on after a new target, exactly the
    // target on the last step.
    float next() noexcept {
        if (remaining_ > 0) {
            current_ += step_;
            if (--remaining_ == 0) current_ = target_;
        }
        return current_;
    }

    // Writes the next `n` values; identical to n calls of next().
    void fill(float* out, std::uint64_t n) noexcept {
        std::uint64_t i = 0;
        for (; i < n && remaining_ > 0; ++i) out[i] = next();
        for (; i < n; ++i) out[i] = current_;
    }

    void write_state(StateImage& image) const noexcept {
        image.add(remaining_);
        image.add(current_);
        image.add(target_);
        image.add(step_);
    }

    // Jumps to the target (every reset ends its ramps this way).
    void end() noexcept {
        current_ = target_;
        step_ = 0.0f;
        remaining_ = 0;
    }

    [[nodiscard]] bool running() const noexcept { return remaining_ > 0; }
    [[nodiscard]] std::uint64_t remaining() const noexcept { return remaining_; }
    [[nodiscard]] float current() const noexcept { return current_; }
    [[nodiscard]] float target() const noexcept { return target_; }
    [[nodiscard]] float step() const noexcept { return step_; }

  private:
    std::uint64_t remaining_ = 0;
    float current_ = 0.0f;
    float target_ = 0.0f;
    float step_ = 0.0f;
};

// Second-order section in direct form I, coefficients normalized by a0.
struct Biquad {
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;

    // Butterworth (Q = 1/sqrt 2) low-pass.
    [[nodiscard]] static Biquad lowpass(float frequency, float sample_rate) noexcept;
    // Peaking equalizer of `gain_db` at `frequency` with quality `q`.
    [[nodiscard]] static Biquad peaking(float frequency, float sample_rate, float gain_db, float q) noexcept;

    float process(float x) noexcept {
        float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        if (!std::isfinite(y)) y = 0.0f;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
    void reset() noexcept { x1 = x2 = y1 = y2 = 0.0f; }
    bool clear_at_rest() noexcept { return clear_below({&x1, &x2, &y1, &y2}, memory_floor); }
    void write_state(StateImage& image) const noexcept {
        for (float v : {x1, x2, y1, y2}) image.add(v);
    }
};

// y <- x (1 - k) + k y. The memory is not guarded: users guard the output where they read it.
struct OnePoleLowpass {
    float k = 0.0f;
    float y = 0.0f;

    [[nodiscard]] static OnePoleLowpass at(float frequency, float sample_rate) noexcept;
    float process(float x) noexcept {
        y = x * (1.0f - k) + k * y;
        return y;
    }
    void reset() noexcept { y = 0.0f; }
    bool clear_at_rest() noexcept { return clear_below({&y}, memory_floor); }
};

// Leaky differentiator: y = k y1 + (x - x1), guarded.
struct OnePoleHighpass {
    float k = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;

    [[nodiscard]] static OnePoleHighpass at(float frequency, float sample_rate) noexcept;
    float process(float x) noexcept {
        float y = k * y1 + (x - x1);
        if (!std::isfinite(y)) y = 0.0f;
        x1 = x;
        y1 = y;
        return y;
    }
    void reset() noexcept { x1 = y1 = 0.0f; }
    bool clear_at_rest() noexcept { return clear_below({&x1, &y1}, memory_floor); }
    void write_state(StateImage& image) const noexcept {
        image.add(x1);
        image.add(y1);
    }
};

// exp(-2 pi f / fs), the pole of both one-pole filters.
[[nodiscard]] float one_pole_coefficient(float frequency, float sample_rate) noexcept;

}  // namespace skarnvel::dsp
