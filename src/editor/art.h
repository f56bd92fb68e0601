// Decoding the embedded art and cutting the face plate into texture strips.
//
// Images are 8-bit RGBA, rows top to bottom, with straight (unmultiplied) alpha: that is what
// Dear ImGui's renderer blends with, so the PNG's alpha is kept as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace skarnvel::editor {

struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// One vertical strip of an image and the fractions of the full width it covers.
struct TextureTile {
    RgbaImage image;
    float u0 = 0.0f;
    float u1 = 1.0f;
};

// Widest strip texture_tiles makes: the smallest maximum texture size a renderer must support.
inline constexpr int max_texture_width = 2048;
// Decoded size (width * height * 4) above which an embedded PNG is refused.
inline constexpr std::size_t png_memory_limit = std::size_t{64} << 20;

// [any thread] Decodes an embedded PNG. Palettes and low bit depths expand to 8-bit channels,
// transparency chunks to alpha and 16-bit channels are cut to 8 bits; RGB gets alpha 255.
// The images are fixed data shipped in the library, so a failure is a defect of the build:
// it writes the reason to stderr and aborts ("embedded PNG header: ...", "embedded PNG
// pixels: ...", "embedded art must be RGB or RGBA, found ...").
[[nodiscard]] RgbaImage decode_png(std::span<const std::uint8_t> png);

// [any thread] Cuts an image into n = ceil(W / 2048) strips (at least one) of width
// w = ceil(W / n); strip i holds the columns i*w .. min(W, (i+1)*w) of every row and covers
// u0 = i*w / W to u1 = min(W, (i+1)*w) / W of the width. An empty image, or one whose pixel
// buffer is shorter than width * height * 4, gives a single empty strip covering 0 to 1.
[[nodiscard]] std::vector<TextureTile> texture_tiles(const RgbaImage& image);

}  // namespace skarnvel::editor
