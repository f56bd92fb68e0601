/*
 * Turns embedded PNG bytes into 8-bit RGBA pixels and slices a wide image into strips narrow
 * enough for a texture. decode_png reads the header first, checks size and channel count, and only
 * then decodes and compares the result with the header. A failed check there ends the process
 * through fatal. texture_tiles copies an image row by row into strips and answers a short pixel
 * buffer with one empty strip instead of aborting.
 */
#include "editor/art.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

// Only the PNG decoder, with internal linkage: the library exports nothing, and nothing else
// loaded into the host can clash with (or replace) our copy.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#include <stb/stb_image.h>

namespace skarnvel::editor {
namespace {

// Abort runs no destructors and never returns, so code after a failed check may rely on that check
// having passed.
[[noreturn]] void fatal(std::string_view what, std::string_view detail) {
    std::string line = "skarnvel: ";
    line.append(what);
    line.append(detail);
    line.push_back('\n');
    std::fputs(line.c_str(), stderr);
    std::abort();
}

// The decoder's reason is null until something has failed, as when an empty file is refused before
// the decoder was ever called.
const char* reason() {
    const char* r = stbi_failure_reason();
    return r != nullptr ? r : "unknown decoder error";
}

// Channel count after palette expansion, as the decoder reports it, as a colour type name.
std::string colour_type_name(int channels) {
    switch (channels) {
        case 1:
            return "grayscale";
        case 2:
            return "grayscale with alpha";
        case 3:
            return "RGB";
        case 4:
            return "RGBA";
        default:
            return std::to_string(channels) + " channels";
    }
}

// Owns the decoder's buffer and frees it even if copying the pixels throws. A null pointer is fine
// to free, but a copy of this struct would free the buffer twice.
struct StbPixels {
    stbi_uc* data = nullptr;
    ~StbPixels() { stbi_image_free(data); }
};

}  // namespace

RgbaImage decode_png(std::span<const std::uint8_t> png) {
    // The decoder takes its length as an int, so this bound must come before the cast below.
    if (png.size() > static_cast<std::size_t>(INT_MAX)) fatal("embedded PNG header: ", "file too large");
    const auto* bytes = reinterpret_cast<const stbi_uc*>(png.data());
    const int length = static_cast<int>(png.size());

    int width = 0;
    int height = 0;
    int channels = 0;
    if (png.empty() || stbi_info_from_memory(bytes, length, &width, &height, &channels) == 0) {
        fatal("embedded PNG header: ", reason());
    }
    if (width <= 0 || height <= 0) fatal("embedded PNG header: ", "empty image");
    const std::size_t needed = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // Checked before any pixels are decoded. The limit itself passes: 4096 x 4096 x 4 is exactly
    // 64 MiB, while 4097 x 4096 is refused.
    if (needed > png_memory_limit) {
        fatal("embedded PNG header: ", "image of " + std::to_string(width) + " x " + std::to_string(height) +
                                           " pixels exceeds the 64 MiB limit");
    }
    if (channels != 3 && channels != 4) fatal("embedded art must be RGB or RGBA, found ", colour_type_name(channels));

    int w = 0;
    int h = 0;
    int n = 0;
    // Asking for 4 channels expands RGB with alpha 255; 16-bit channels come back as 8 bits.
    StbPixels decoded{stbi_load_from_memory(bytes, length, &w, &h, &n, 4)};
    if (decoded.data == nullptr) fatal("embedded PNG pixels: ", reason());
    // The copy below takes its length from the header's size, so equal sizes keep it inside the
    // decoded buffer.
    if (w != width || h != height) fatal("embedded PNG pixels: ", "size differs from the header");

    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(decoded.data, decoded.data + needed);
    return image;
}

std::vector<TextureTile> texture_tiles(const RgbaImage& image) {
    const int width = std::max(image.width, 0);
    const int height = std::max(image.height, 0);
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // A zero width would give zero strips and then a division by zero.
    if (width == 0 || image.pixels.size() < stride * static_cast<std::size_t>(height)) {
        return {TextureTile{RgbaImage{}, 0.0f, 1.0f}};
    }
    // Both divisions round up. A width of 5000 gives 3 strips of 1667, 1667 and 1666 columns, not
    // two full ones and a narrow rest.
    const int count = (width + max_texture_width - 1) / max_texture_width;
    const int strip = (width + count - 1) / count;

    std::vector<TextureTile> tiles;
    tiles.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const int x0 = i * strip;
        const int x1 = std::min(width, (i + 1) * strip);
        TextureTile tile;
        tile.image.width = x1 - x0;
        tile.image.height = height;
        tile.image.pixels.resize(static_cast<std::size_t>(x1 - x0) * 4 * static_cast<std::size_t>(height));
        const std::size_t row_bytes = static_cast<std::size_t>(x1 - x0) * 4;
        for (int y = 0; y < height; ++y) {
            // The source advances by the full image's row, the target by the strip's shorter one.
            std::memcpy(tile.image.pixels.data() + static_cast<std::size_t>(y) * row_bytes,
                        image.pixels.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x0) * 4,
                        row_bytes);
        }
        // Neighbouring strips compute their shared edge from the same column, so u1 of one equals
        // u0 of the next and no seam opens.
        tile.u0 = static_cast<float>(static_cast<double>(x0) / width);
        tile.u1 = static_cast<float>(static_cast<double>(x1) / width);
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

}  // namespace skarnvel::editor
