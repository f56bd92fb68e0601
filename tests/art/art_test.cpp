/*
 * Checks the art path from the bytes the asset accessors hand out, through decode_png, which turns
 * a PNG into four-byte RGBA pixels, to texture_tiles, which cuts such an image into side-by-side
 * strips. Expected sizes, alpha values and strip edges are written out as literals. Fixtures come
 * from stb_image_write, compiled privately into this translation unit, from byte arrays, or from a
 * synthetic image whose pixels name their own coordinates. Unusable input goes into death tests,
 * because decode_png ends the process there instead of returning an error.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "assets/assets.h"
#include "editor/art.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace skarnvel::editor {
namespace {

// One row of the table below. `bytes` points at an accessor, so the table itself holds no image
// data and the bytes are fetched when the loop reaches the row.
struct Embedded {
    const char* name;
    std::span<const std::uint8_t> (*bytes)() noexcept;
    int width;
    int height;
    bool opaque;  // RGB in the file: every alpha must come out 255
};

// Looks at the raw header before decoding, so a wrongly exported file and a wrong decoder result
// fail on different lines. A PNG has an 8-byte signature, then 4 bytes of chunk length and 4 of
// chunk type, so IHDR data starts at byte 16: width, height at 20, bit depth at 24, colour type at
// 25.
TEST(EmbeddedArt, DecodesAtItsFixedSizeAndColourType) {
    const Embedded images[] = {
        {"face plate", assets::face_plate_png, 2160, 1440, true}, {"knob", assets::knob_png, 192, 192, false},
        {"lamp on", assets::lamp_on_png, 64, 64, false},          {"lamp off", assets::lamp_off_png, 64, 64, false},
        {"footswitch", assets::footswitch_png, 288, 288, false},
    };
    for (const Embedded& e : images) {
        SCOPED_TRACE(e.name);
        // The file itself: 8 bits per channel, colour type 2 (RGB) or 6 (RGBA) in IHDR.
        const auto png = e.bytes();
        // Has to be an ASSERT: it leaves the test, whereas an EXPECT would carry on and index past
        // the end of a short span.
        ASSERT_GT(png.size(), 26u);
        EXPECT_EQ(png[24], 8);
        EXPECT_EQ(png[25], e.opaque ? 2 : 6);

        const RgbaImage image = decode_png(png);
        ASSERT_EQ(image.width, e.width);
        ASSERT_EQ(image.height, e.height);
        // Four bytes per pixel even when the file is RGB: the face plate gives 2160 x 1440 x 4 =
        // 12,441,600 bytes. The loop and the centre offset below depend on this size.
        ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(e.width) * e.height * 4);
        int transparent = 0;
        int opaque = 0;
        // Starting at 3 and stepping by 4 visits the alpha bytes alone. Partly transparent edge
        // pixels count in neither total.
        for (std::size_t i = 3; i < image.pixels.size(); i += 4) {
            transparent += image.pixels[i] == 0;
            opaque += image.pixels[i] == 255;
        }
        if (e.opaque) {
            EXPECT_EQ(opaque, e.width * e.height);
        } else {
            // Round art: see-through corners around an opaque middle.
            EXPECT_GT(transparent, 0);
            EXPECT_GT(opaque, 0);
            const std::size_t corner = 0;
            // Byte offset of the middle pixel. For the 192 x 192 knob it is (96 x 192 + 96) x 4 =
            // 74112, so its alpha is byte 74115.
            const std::size_t centre = (static_cast<std::size_t>(e.height / 2) * e.width + e.width / 2) * 4;
            EXPECT_EQ(image.pixels[corner + 3], 0);
            EXPECT_EQ(image.pixels[centre + 3], 255);
        }
    }
}

TEST(EmbeddedArt, TransparentPixelsCarryTheEdgeColour) {
    // Linear filtering with straight alpha mixes in the colour of see-through neighbours, so
    // those must hold the nearby edge colour rather than black.
    const RgbaImage knob = decode_png(assets::knob_png());
    const std::size_t corner = 0;
    // Column 1 of the middle row: (96 x 192 + 1) x 4 = 73732 for the 192-pixel knob. The alpha
    // check below makes sure this sample lies on the art and not outside it.
    const std::size_t edge = (static_cast<std::size_t>(knob.height / 2) * knob.width + 1) * 4;  // left rim
    ASSERT_EQ(knob.pixels[corner + 3], 0);
    ASSERT_GT(knob.pixels[edge + 3], 0);
    for (int c = 0; c < 3; ++c) {
        EXPECT_GT(knob.pixels[corner + c] + knob.pixels[edge + c], 0) << "channel " << c;
    }
}

// A font with TrueType outlines starts with the version number 1.0 as four big-endian bytes; one
// with CFF outlines starts with other bytes. The size check comes first so that the comparison has
// four bytes to read.
TEST(EmbeddedArt, TitleFontIsTrueType) {
    const auto ttf = assets::title_font_ttf();
    ASSERT_GT(ttf.size(), 1000u);
    const std::uint8_t truetype[4] = {0, 1, 0, 0};
    EXPECT_EQ(std::memcmp(ttf.data(), truetype, 4), 0);
}

// A synthetic image whose every pixel encodes its own column and row.
RgbaImage numbered(int width, int height) {
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(static_cast<std::size_t>(y) * width + x) * 4];
            // The column takes two bytes because test images are up to 4097 wide: column 1025 is
            // stored as 1 and 4 and read back as 1 | (4 << 8). One byte is enough for the 3 and 4
            // rows used here.
            p[0] = static_cast<std::uint8_t>(x & 0xFF);
            p[1] = static_cast<std::uint8_t>(x >> 8);
            p[2] = static_cast<std::uint8_t>(y);
            p[3] = 255;
        }
    }
    return image;
}

// The cases pin near-equal strips instead of full 2048-pixel ones with a remainder: 2049 becomes
// 1025 + 1024, and 4097 becomes 1366 + 1366 + 1365. Width 2048 still fits in one strip.
TEST(TextureTiles, CutsIntoStripsNoWiderThan2048) {
    struct Case {
        int width;
        std::vector<int> starts;  // first column of each strip, then the image width
    };
    const Case cases[] = {
        {1, {0, 1}}, {2048, {0, 2048}}, {2049, {0, 1025, 2049}}, {2160, {0, 1080, 2160}}, {4097, {0, 1366, 2732, 4097}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const RgbaImage image = numbered(c.width, 3);
        const auto tiles = texture_tiles(image);
        // Asserted because the loop reads starts[i + 1] for each strip.
        ASSERT_EQ(tiles.size(), c.starts.size() - 1);
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            const int x0 = c.starts[i];
            const int x1 = c.starts[i + 1];
            const RgbaImage& strip = tiles[i].image;
            EXPECT_LE(strip.width, max_texture_width);
            ASSERT_EQ(strip.width, x1 - x0);
            ASSERT_EQ(strip.height, 3);
            ASSERT_EQ(strip.pixels.size(), static_cast<std::size_t>(x1 - x0) * 3 * 4);
            // Texture coordinates are fractions of the whole image, not of the strip. For width
            // 2049 the inner edge is 1025 / 2049, about 0.50024.
            EXPECT_FLOAT_EQ(tiles[i].u0, static_cast<float>(static_cast<double>(x0) / c.width));
            EXPECT_FLOAT_EQ(tiles[i].u1, static_cast<float>(static_cast<double>(x1) / c.width));
            // First and last column of every row come from the right place.
            for (int y = 0; y < 3; ++y) {
                for (int x : {0, strip.width - 1}) {
                    const std::uint8_t* p = &strip.pixels[(static_cast<std::size_t>(y) * strip.width + x) * 4];
                    // Column x of the strip must show source column x0 + x, so column 0 of the
                    // second strip of a 2049-wide image carries 1025.
                    EXPECT_EQ(p[0] | (p[1] << 8), x0 + x);
                    EXPECT_EQ(p[2], y);
                }
            }
        }
        EXPECT_EQ(tiles.front().u0, 0.0f);
        EXPECT_EQ(tiles.back().u1, 1.0f);
    }
}

// Both inputs give the same fallback, a strip without pixels that spans the full 0 to 1 range, so
// code that takes the first strip still finds one.
TEST(TextureTiles, EmptyOrShortImageGivesOneEmptyStrip) {
    RgbaImage short_buffer = numbered(8, 4);
    short_buffer.pixels.resize(8 * 4 * 4 - 1);  // one byte short: must not be read past
    for (const RgbaImage& image : {RgbaImage{}, short_buffer}) {
        const auto tiles = texture_tiles(image);
        ASSERT_EQ(tiles.size(), 1u);
        EXPECT_EQ(tiles[0].image.width, 0);
        EXPECT_TRUE(tiles[0].image.pixels.empty());
        EXPECT_EQ(tiles[0].u0, 0.0f);
        EXPECT_EQ(tiles[0].u1, 1.0f);
    }
}

// 2160 is over the 2048 limit, hence two strips of 1080. The shared edge 1080 / 2160 is exactly
// 0.5 in binary, so plain equality works.
TEST(TextureTiles, PlateSplitsAtItsMiddle) {
    const auto tiles = texture_tiles(decode_png(assets::face_plate_png()));
    ASSERT_EQ(tiles.size(), 2u);
    EXPECT_EQ(tiles[0].image.width, 1080);
    EXPECT_EQ(tiles[1].image.width, 1080);
    EXPECT_EQ(tiles[0].u1, 0.5f);
    EXPECT_EQ(tiles[1].u0, 0.5f);
}

// PNG fixtures made on the spot.
std::vector<std::uint8_t> encode_png(int width, int height, int channels) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels, 90);
    std::vector<std::uint8_t> out;
    // The vector travels through the context pointer, as a lambda used as a C callback cannot
    // capture. Appending keeps the result right however many pieces the writer delivers.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
            bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
        },
        &out, width, height, channels, pixels.data(), width * channels);
    return out;
}

TEST(DecodePng, RgbGetsOpaqueAlphaAndRgbaKeepsStraightAlpha) {
    auto rgb = encode_png(3, 2, 3);
    RgbaImage image = decode_png(rgb);
    ASSERT_EQ(image.pixels.size(), 3u * 2 * 4);
    EXPECT_EQ(image.pixels[0], 90);
    EXPECT_EQ(image.pixels[3], 255);

    auto rgba = encode_png(3, 2, 4);  // every channel 90: alpha 90 with colour 90, not premultiplied
    image = decode_png(rgba);
    // Premultiplied colour would come out near 90 x 90 / 255 = 32.
    EXPECT_EQ(image.pixels[0], 90);
    EXPECT_EQ(image.pixels[3], 90);
}

TEST(DecodePng, ExpandsPalettesAndCuts16BitChannelsTo8) {
    // Hand-made files: 2 x 1 RGB at 16 bits per channel; 3 x 1 two-bit palette (red, green,
    // blue) with a transparency chunk (255, 128, 0).
    const std::uint8_t rgb16[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49,
                                  0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x10, 0x02,
                                  0x00, 0x00, 0x00, 0x2b, 0xd0, 0x34, 0x9e, 0x00, 0x00, 0x00, 0x13, 0x49, 0x44,
                                  0x41, 0x54, 0x78, 0xda, 0x63, 0x10, 0x32, 0x69, 0xf8, 0xff, 0x9f, 0x01, 0x88,
                                  0x18, 0xea, 0xeb, 0x01, 0x25, 0x82, 0x05, 0xc1, 0xf0, 0xfa, 0x5b, 0x6b, 0x00,
                                  0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const std::uint8_t palette_trns[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x66, 0x8e, 0xfc, 0x27, 0x00, 0x00, 0x00,
        0x09, 0x50, 0x4c, 0x54, 0x45, 0xff, 0x00, 0x00, 0x00, 0xff, 0x00, 0x00, 0x00, 0xff, 0x2d, 0x4a, 0xcd, 0x8a,
        0x00, 0x00, 0x00, 0x03, 0x74, 0x52, 0x4e, 0x53, 0xff, 0x80, 0x00, 0x7f, 0x6d, 0x68, 0x78, 0x00, 0x00, 0x00,
        0x0a, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0x90, 0x00, 0x00, 0x00, 0x1a, 0x00, 0x19, 0x80, 0x00, 0x8e,
        0xbb, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

    const RgbaImage deep = decode_png(rgb16);
    ASSERT_EQ(deep.width, 2);
    EXPECT_EQ(deep.pixels, (std::vector<std::uint8_t>{0x12, 0x80, 0xFF, 255, 0xFF, 0x00, 0x7F, 255}));

    const RgbaImage indexed = decode_png(palette_trns);
    ASSERT_EQ(indexed.width, 3);
    // Alpha comes from the transparency chunk, one entry per palette colour. The blue pixel keeps
    // its colour although its alpha is 0.
    EXPECT_EQ(indexed.pixels, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0}));
}

using DecodePngDeathTest = ::testing::Test;

TEST_F(DecodePngDeathTest, BrokenArtIsFatalWithItsReason) {
    // This style runs the test binary afresh for each death check instead of continuing in a bare
    // fork, which matters once other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<std::uint8_t> not_png = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
    EXPECT_DEATH((void)decode_png(not_png), "embedded PNG header: ");
    EXPECT_DEATH((void)decode_png({}), "embedded PNG header: ");

    // A header announcing more than 64 MiB of pixels: refused before any pixel is decoded.
    auto huge = encode_png(1, 1, 3);
    // Width and height are big-endian at bytes 16 and 20. 4096 x 4097 x 4 is 67,125,248 bytes,
    // 16,384 over the limit.
    const std::uint8_t side[4] = {0, 0, 0x10, 0};  // 4096 x 4096 x 4 bytes = 64 MiB, then + 1 row
    std::memcpy(&huge[16], side, 4);
    const std::uint8_t taller[4] = {0, 0, 0x10, 1};
    std::memcpy(&huge[20], taller, 4);
    EXPECT_DEATH((void)decode_png(huge), "embedded PNG header: .*64 MiB");

    // A sound header followed by a cut-off image stream.
    auto cut = encode_png(16, 16, 3);
    // Signature (8) and the IHDR chunk (25) make 33 bytes. The 12 after them hold the next chunk's
    // length and type and four bytes of its data.
    cut.resize(33 + 12);
    EXPECT_DEATH((void)decode_png(cut), "embedded PNG pixels: ");

    // One and two channels make the writer produce grayscale without and with alpha. Both files
    // are well formed, so the refusal is about the colour type.
    EXPECT_DEATH((void)decode_png(encode_png(4, 4, 1)), "embedded art must be RGB or RGBA, found grayscale");
    EXPECT_DEATH((void)decode_png(encode_png(4, 4, 2)), "embedded art must be RGB or RGBA, found grayscale with alpha");
}

}  // namespace
}  // namespace skarnvel::editor
