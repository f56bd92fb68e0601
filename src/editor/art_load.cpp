// Uploading the face's art and finding the title font's bytes.
#include <string>

#include "assets/assets.h"
#include "editor/art.h"
#include "editor/face.h"
#include "editor/face_parts.h"

namespace skarnvel::editor {
namespace {

ImTextureID upload(TextureHost& host, std::string_view name, const RgbaImage& image) {
    return host.upload(name, image.width, image.height, image.pixels.data());
}

// The art decoded once per process: opening an editor again (or a second instance's editor)
// then costs only the texture upload, not a decode of every PNG.
struct DecodedArt {
    std::vector<TextureTile> plate_tiles = texture_tiles(decode_png(assets::face_plate_png()));
    RgbaImage knob = decode_png(assets::knob_png());
    RgbaImage lamp_on = decode_png(assets::lamp_on_png());
    RgbaImage lamp_off = decode_png(assets::lamp_off_png());
    RgbaImage footswitch = decode_png(assets::footswitch_png());
};

const DecodedArt& decoded_art() {
    static const DecodedArt art;  // thread-safe first use
    return art;
}

}  // namespace

std::span<const std::uint8_t> title_font_bytes() { return assets::title_font_ttf(); }

Art Art::load(TextureHost& host) {
    Art art;
    const DecodedArt& decoded = decoded_art();
    const std::vector<TextureTile>& tiles = decoded.plate_tiles;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const std::string name = "skarnvel-plate-" + std::to_string(i);
        art.plate_tiles.push_back({upload(host, name, tiles[i].image), tiles[i].u0, tiles[i].u1});
    }
    art.knob_image = upload(host, "skarnvel-knob", decoded.knob);
    art.lamp_on_image = upload(host, "skarnvel-lamp-on", decoded.lamp_on);
    art.lamp_off_image = upload(host, "skarnvel-lamp-off", decoded.lamp_off);
    art.footswitch_image = upload(host, "skarnvel-foot-up", decoded.footswitch);
    return art;
}

void Art::release(TextureHost& host) noexcept {
    for (const Tile& tile : plate_tiles) {
        if (tile.texture != nullptr) host.release(tile.texture);
    }
    for (ImTextureID t : {knob_image, lamp_on_image, lamp_off_image, footswitch_image}) {
        if (t != nullptr) host.release(t);
    }
    *this = Art{};
}

}  // namespace skarnvel::editor
