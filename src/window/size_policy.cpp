/*
 * Scales logical sizes to whole pixels, with clamp_pixels converting its limits through to_pixels
 * so both round alike.
 */
#include "window/size_policy.h"

#include <algorithm>
#include <cmath>

namespace skarnvel::window {

double sanitize_scale(double scale) noexcept {
    if (!std::isfinite(scale) || scale < 0.25 || scale > 8.0) return 1.0;
    return scale;
}

namespace {
std::uint32_t round_pixels(double v) noexcept {
    // Written negated so that NaN also gives 0.
    if (!(v > 0.0)) return 0;
    // Halves round up (333 at 1.5 is 499.5, giving 500); the cap keeps the cast in range, even for
    // infinity.
    return static_cast<std::uint32_t>(std::min(std::floor(v + 0.5), 65535.0));
}
}  // namespace

PixelSize to_pixels(float logical_width, float logical_height, double scale) noexcept {
    scale = sanitize_scale(scale);
    return {round_pixels(static_cast<double>(logical_width) * scale),
            round_pixels(static_cast<double>(logical_height) * scale)};
}

PixelSize clamp_pixels(PixelSize proposed, const editor::CreationValues& values, double scale) noexcept {
    const PixelSize lo = to_pixels(values.min_width, values.min_height, scale);
    const PixelSize hi = to_pixels(values.max_width, values.max_height, scale);
    // A fixed-size window ignores the proposal and the limits.
    if (!values.resizable) return to_pixels(values.width, values.height, scale);
    // std::clamp needs each minimum no greater than its maximum.
    return {std::clamp(proposed.width, lo.width, hi.width), std::clamp(proposed.height, lo.height, hi.height)};
}

}  // namespace skarnvel::window
