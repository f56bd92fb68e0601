/*
 * Hands out each embedded file as a span from its start symbol to its end symbol, without copying
 * or decoding, so a length is simply the distance between two addresses.
 */
#include "assets/assets.h"

#include "assets/embed.h"

// Each line declares two arrays, the name and the name with _end; both need a definition at link
// time, and only the address of the end one is used.
SKARNVEL_EMBEDDED(skarnvel_asset_face_plate);
SKARNVEL_EMBEDDED(skarnvel_asset_knob);
SKARNVEL_EMBEDDED(skarnvel_asset_lamp_on);
SKARNVEL_EMBEDDED(skarnvel_asset_lamp_off);
SKARNVEL_EMBEDDED(skarnvel_asset_footswitch);
SKARNVEL_EMBEDDED(skarnvel_asset_title_font);

namespace skarnvel::assets {

std::span<const std::uint8_t> face_plate_png() noexcept {
    return bytes(skarnvel_asset_face_plate, skarnvel_asset_face_plate_end);
}
std::span<const std::uint8_t> knob_png() noexcept { return bytes(skarnvel_asset_knob, skarnvel_asset_knob_end); }
std::span<const std::uint8_t> lamp_on_png() noexcept {
    return bytes(skarnvel_asset_lamp_on, skarnvel_asset_lamp_on_end);
}
std::span<const std::uint8_t> lamp_off_png() noexcept {
    return bytes(skarnvel_asset_lamp_off, skarnvel_asset_lamp_off_end);
}
std::span<const std::uint8_t> footswitch_png() noexcept {
    return bytes(skarnvel_asset_footswitch, skarnvel_asset_footswitch_end);
}
std::span<const std::uint8_t> title_font_ttf() noexcept {
    return bytes(skarnvel_asset_title_font, skarnvel_asset_title_font_end);
}

}  // namespace skarnvel::assets
