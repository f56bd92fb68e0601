// The editor window's size rules between a host's physical pixels and the editor's logical
// points. Pure functions, shared by the CLAP and VST3 views and the window itself.
#pragma once

#include <cstdint>

#include "editor/editor.h"
#include "ui/pixel_size.h"

namespace skarnvel::window {

using PixelSize = ui::PixelSize;

// A host scale that is not a finite number in 0.25..8 counts as 1 (hosts send junk, or 0 for
// "unknown").
[[nodiscard]] double sanitize_scale(double scale) noexcept;

// Physical pixels of a logical size at `scale`, rounded to the nearest pixel.
[[nodiscard]] PixelSize to_pixels(float logical_width, float logical_height, double scale) noexcept;

// Clamps a proposed physical size to the policy's minimum and maximum (converted at `scale`).
// A size outside the limits on one axis only is clamped on that axis: the face letterboxes
// itself, so no aspect ratio is forced on the host.
[[nodiscard]] PixelSize clamp_pixels(PixelSize proposed, const editor::CreationValues& values, double scale) noexcept;

}  // namespace skarnvel::window
