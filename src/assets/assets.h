// The files embedded into the library: the editor's images (PNG) and its title font (TrueType).
// The bytes are read-only and live as long as the library; each accessor is cheap.
//
//   face plate   2160 x 1440 RGB   (2 pixels per unit of the 1080 x 720 reference canvas)
//   knob          192 x 192  RGBA
//   lamp on/off    64 x 64   RGBA
//   footswitch    288 x 288  RGBA
//   title font   Cinzel Regular (SIL Open Font License 1.1, see fonts/OFL.txt)
#pragma once

#include <cstdint>
#include <span>

namespace skarnvel::assets {

[[nodiscard]] std::span<const std::uint8_t> face_plate_png() noexcept;
[[nodiscard]] std::span<const std::uint8_t> knob_png() noexcept;
[[nodiscard]] std::span<const std::uint8_t> lamp_on_png() noexcept;
[[nodiscard]] std::span<const std::uint8_t> lamp_off_png() noexcept;
[[nodiscard]] std::span<const std::uint8_t> footswitch_png() noexcept;
[[nodiscard]] std::span<const std::uint8_t> title_font_ttf() noexcept;

}  // namespace skarnvel::assets
