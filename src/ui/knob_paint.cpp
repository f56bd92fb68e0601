/*
 * Draws the knob for one frame from back to front: track, value arc, centre tick, face, hover
 * ring, pointer, texts and focus ring. The radii come first, because the later shapes are placed
 * from them and must stay inside the dial square. High contrast, bypass and the presence of knob
 * artwork choose colours and face.
 */
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "ui/fonts.h"
#include "ui/knob.h"
#include "ui/paint.h"

namespace skarnvel::ui {

void SkinKnob::paint(ImDrawList* draw, const KnobGeometry& geometry, float scale, const Skin& skin, float shown,
                     bool hovered, bool focused) const {
    const float s = scale;
    const float v = sanitize(shown);
    const bool hc = skin.high_contrast;
    auto dimmed = [&](Color c) { return bypassed ? scaled(c, 0.5f) : c; };
    const ImVec2 c = geometry.dial_rect.center();
    const float R = geometry.dial_rect.width() * 0.5f;

    // Sizes.
    static constexpr float label_sizes[] = {8.5f, 9.5f, 11.5f};
    // A size_class above 2 uses the largest size, so the index stays inside the table.
    const float T = label_sizes[std::min<std::size_t>(size_class, 2)];
    const float F = std::max(s * T, min_font);
    const float w = s * (hc ? 3.0f : 2.2f);
    // Keeps the stroke, and the bipolar tick that reaches 3 * s beyond the arc, inside the dial
    // square. With s 1, normal contrast and a 52 point dial, R is 26, rA is min(27, 23) = 23 and
    // rK is min(20, 20.4) = 20.
    const float rA = std::min(R / 1.3f + 7.0f * s, R - std::max(w * 0.5f, 3.0f * s));
    const float rK = std::max(std::min(R / 1.3f, rA - w * 0.5f - 1.5f * s), 0.0f);

    // Track and value arc.
    arc(draw, c, rA, 0.0f, 1.0f, 41, hc ? (bypassed ? rgb(48, 48, 48) : skin.line) : dimmed(skin.line), w);
    const auto [a, b] = arc_span(v, bipolar);
    if (arc_shown(a, b)) {
        arc(draw, c, rA, a, b, 41, hc ? (bypassed ? rgb(120, 120, 120) : skin.ink) : dimmed(skin.accent), w);
    }
    if (bipolar) {
        draw->AddLine({c.x, c.y - rA + 3.0f * s}, {c.x, c.y - rA - 3.0f * s}, im(dimmed(skin.ink)), 1.2f * s);
    }

    // Dial.
    if (hc) {
        disc(draw, c, rK, rgb(0, 0, 0));
        ring(draw, c, rK, bypassed ? rgb(120, 120, 120) : skin.ink, 1.5f * s);
    } else if (skin.knob_art() == nullptr) {
        disc(draw, {c.x, c.y + 2.0f * s}, rK, Color{0, 0, 0, 200});
        disc(draw, c, rK, bypassed ? Color{29, 29, 29, 128} : rgb(58, 58, 58));
        ring(draw, c, rK, dimmed(skin.line), s);
        disc(draw, c, 0.86f * rK, bypassed ? Color{13, 13, 13, 128} : rgb(26, 26, 26));
        disc(draw, {c.x - 0.12f * rK, c.y - 0.12f * rK}, 0.66f * rK,
             bypassed ? Color{20, 20, 20, 128} : rgb(40, 40, 40));
    } else {
        // A non-finite brightness counts as 0 and tints the artwork black; a bypassed knob at
        // brightness 0.5 gets grey 64.
        const float brightness = std::isfinite(art_brightness) ? std::clamp(art_brightness, 0.0f, 1.0f) : 0.0f;
        const float grey = std::clamp(std::round((bypassed ? 128.0f : 255.0f) * brightness), 0.0f, 255.0f);
        const auto gv = static_cast<std::uint8_t>(grey);
        draw->AddImage(skin.knob_art(), {c.x - rK, c.y - rK}, {c.x + rK, c.y + rK}, {0, 0}, {1, 1},
                       im(rgb(gv, gv, gv)));
    }

    if (!hc && hovered) ring(draw, c, rK + s, scaled(skin.secondary, 0.6f), s);

    // Pointer. Below a scale of 3/7 the width range is empty; the upper bound then wins.
    const float angle = value_angle(v);
    // Unit vector with y growing downward: angle 0 gives (0, -1), straight up.
    const ImVec2 d{std::sin(angle), -std::cos(angle)};
    // Not std::clamp, whose behaviour is undefined when the low bound exceeds the high one.
    const float pw = std::min(std::max(0.12f * rK, 1.5f), 3.5f * s);
    const Color pointer =
        hc ? (bypassed ? rgb(120, 120, 120) : skin.ink) : (bypassed ? scaled(skin.ink, 0.6f) : skin.ink);
    draw->AddLine({c.x + 0.25f * rK * d.x, c.y + 0.25f * rK * d.y}, {c.x + 0.86f * rK * d.x, c.y + 0.86f * rK * d.y},
                  im(pointer), pw);

    // Label and value.
    const std::string_view text = label ? *label : name;
    const std::string_view family = technical_label(text) ? monospace_family : proportional_family;
    centred_text(draw, family, std::max(F, 8.0f), geometry.label_rect.center(),
                 hc ? skin.secondary : dimmed(skin.secondary), text, tracking > 0.0f ? tracking * s : 0.0f);
    // Formats the sanitized v, so the text agrees with the arc and the pointer even when the
    // caller passes NaN.
    centred_text(draw, monospace_family, std::max(F, 9.0f), geometry.value_rect.center(), dimmed(skin.ink),
                 format.format(v));

    if (focused) {
        stroke_outside(draw, geometry.dial_rect.grown(2.0f * s), std::min(round_px(2.0f * s), 255.0f), skin.ink,
                       hc ? 2.0f * s : 1.5f * s);
    }
}

}  // namespace skarnvel::ui
