// Colours of the widget kit. Every colour a widget or the editor names is an 8-bit
// premultiplied RGBA value, which is how the drawing rules are written; Dear ImGui blends
// straight alpha, so to_imgui() is the single place where a colour is handed to a draw list.
#pragma once

#include <algorithm>
#include <cstdint>

typedef unsigned int ImU32;  // matches Dear ImGui

namespace skarnvel::ui {

// Premultiplied 8-bit RGBA: r, g and b are already multiplied by a / 255.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;

    friend constexpr bool operator==(Color, Color) = default;
};

// An opaque colour.
[[nodiscard]] constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept { return {r, g, b, 255}; }
// An opaque colour written as 0xRRGGBB (#EC6A24 is hex(0xEC6A24)).
[[nodiscard]] constexpr Color hex(std::uint32_t rgb_value) noexcept {
    return {static_cast<std::uint8_t>(rgb_value >> 16), static_cast<std::uint8_t>(rgb_value >> 8),
            static_cast<std::uint8_t>(rgb_value), 255};
}

namespace detail {
[[nodiscard]] constexpr std::uint8_t scale_channel(std::uint8_t c, float k) noexcept {
    // x k + 0.5, truncated, clamped to 0..255; a NaN factor counts as 0.
    const float x = static_cast<float>(c) * k + 0.5f;
    if (!(x > 0.0f)) return 0;
    if (x >= 255.0f) return 255;
    return static_cast<std::uint8_t>(x);
}
}  // namespace detail

// "X at alpha a": the straight colour X (its own alpha ignored) shown with opacity a.
[[nodiscard]] constexpr Color at_alpha(Color straight, std::uint8_t a) noexcept {
    const float k = static_cast<float>(a) / 255.0f;
    return {detail::scale_channel(straight.r, k), detail::scale_channel(straight.g, k),
            detail::scale_channel(straight.b, k), a};
}

// All four premultiplied channels times k, so scaled(c, 0.5) is also half transparent.
[[nodiscard]] constexpr Color scaled(Color c, float k) noexcept {
    return {detail::scale_channel(c.r, k), detail::scale_channel(c.g, k), detail::scale_channel(c.b, k),
            detail::scale_channel(c.a, k)};
}

// Red, green and blue times f (rounded half away from zero), alpha unchanged.
[[nodiscard]] constexpr Color dim(Color c, float f) noexcept {
    return {detail::scale_channel(c.r, f), detail::scale_channel(c.g, f), detail::scale_channel(c.b, f), c.a};
}

// The straight-alpha Dear ImGui colour that shows what the premultiplied colour means.
[[nodiscard]] constexpr ImU32 to_imgui(Color c) noexcept {
    if (c.a == 0) return 0;
    auto un = [a = static_cast<unsigned>(c.a)](std::uint8_t x) -> unsigned {
        return std::min(255u, (static_cast<unsigned>(x) * 255u + a / 2u) / a);
    };
    // IM_COL32 layout: R in the low byte, then G, B, A.
    return un(c.r) | (un(c.g) << 8) | (un(c.b) << 16) | (static_cast<unsigned>(c.a) << 24);
}

}  // namespace skarnvel::ui
