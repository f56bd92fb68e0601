#include "window/frame_policy.h"

#include <cmath>

namespace skarnvel::window {

namespace {

// A wake this soon counts as easing: what moves by the frame's step is moving.
constexpr double easing_wake = 0.1;

}  // namespace

void FramePolicy::changed(Change what) noexcept { waiting_ |= 1u << static_cast<unsigned>(what); }

void FramePolicy::see(bool& flag, bool value) noexcept {
    const bool before = seen();
    flag = value;
    // What the window showed is gone while it could not be seen: it is drawn again at once.
    if (!before && seen()) changed(Change::expose);
}

bool FramePolicy::due(Clock::time_point now) const noexcept {
    if (!seen()) return false;
    return waiting_ != 0 || settling_ || held_ || (wake_at_ && now >= *wake_at_);
}

void FramePolicy::drawn(Clock::time_point now, bool changed, bool held, std::optional<double> wake) noexcept {
    waiting_ = 0;
    settling_ = changed;
    held_ = held;
    wake_at_.reset();
    easing_ = held;
    if (wake && std::isfinite(*wake)) {
        wake_at_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(*wake));
        easing_ = easing_ || *wake < easing_wake;
    }
}

}  // namespace skarnvel::window
