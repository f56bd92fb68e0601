// Draws the Face into an image without any display: a Mesa EGL context on the surfaceless
// platform (software rendering when there is no GPU) with a framebuffer object, through the
// same FaceRenderer as the window. Screenshots and visual tests use it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor/editor.h"

namespace skarnvel::window {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, straight alpha

    // The pixel at (x, y) as 0xRRGGBBAA; 0 outside the image.
    [[nodiscard]] std::uint32_t pixel(int x, int y) const noexcept;
};

struct OffscreenResult {
    Image image;
    std::string error;              // empty on success
    std::uint64_t still_draws = 0;  // how often the still part of the face was drawn anew
};

struct OffscreenOptions {
    // Frames keep the still part of the face as an image (FaceRenderer::set_cached).
    bool cached = true;
    // Called before each frame with its number from 0: a test changes what the face shows.
    std::function<void(int)> before_frame;
};

// [any thread, one at a time per thread] Runs `frames` frames (at least 1; 3 lets fonts and art
// settle) of `face` in a window of `width` x `height` logical points at `pixel_scale`, and reads
// the last one back. Sizes are limited to 1..8192 pixels a side.
[[nodiscard]] OffscreenResult render_offscreen(editor::Face& face, editor::EditorContext& context, int width,
                                               int height, float pixel_scale = 1.0f, int frames = 3,
                                               const OffscreenOptions& options = {});

}  // namespace skarnvel::window
