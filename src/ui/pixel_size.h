// A size in a window's physical pixels. The kit lays out and draws in points; the window and
// the screen-reader bridges, which speak to the platform in pixels, convert with the host's
// scale.
#pragma once

#include <cstdint>

namespace skarnvel::ui {

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

}  // namespace skarnvel::ui
