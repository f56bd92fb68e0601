// What the regions of the face share within one frame. Internal to the editor room.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/editor_layout.h"
#include "editor/face.h"
#include "editor/host_sink.h"
#include "ui/fonts.h"
#include "ui/paint.h"
#include "ui/skin.h"

namespace skarnvel::editor {

struct Frame {
    Face& face;
    EditorContext& context;
    HostSink& sink;
    const FaceLayout& layout;
    ui::Skin skin;
    float s = 1.0f;
    bool bypassed = false;  // as read at the start of the frame
    float k = 1.0f;         // dimming factor: 0.5 bypassed, 1.0 engaged
    ImDrawList* painter = nullptr;

    [[nodiscard]] bool high_contrast() const noexcept { return skin.high_contrast; }
    [[nodiscard]] float value(std::uint32_t id) const noexcept { return static_cast<float>(context.normalized(id)); }
};

// The embedded title font (Cinzel Regular).
[[nodiscard]] std::span<const std::uint8_t> title_font_bytes();

// The Skin of a frame: the face's textures and the normal or high-contrast colours.
[[nodiscard]] ui::Skin make_skin(const Face& face);

void paint_plate(Frame& f);
void paint_header(Frame& f);
void paint_sections(Frame& f);
void bypass_column(Frame& f);
void paint_meters(Frame& f);
void preset_selector(Frame& f);
void view_options(Frame& f);

// ---- colours ----------------------------------------------------------------------------

// Colours are the kit's premultiplied ui::Color; ui::im hands them to a draw list. The face
// draws with the kit's helpers (ui/paint.h) wherever a shape is not its own.
using ui::Color;
using ui::im;
// "black at alpha a" and friends.
[[nodiscard]] constexpr Color black(std::uint8_t a = 255) noexcept { return {0, 0, 0, a}; }
[[nodiscard]] constexpr Color white(std::uint8_t a = 255) noexcept { return ui::at_alpha(ui::rgb(255, 255, 255), a); }

// Corner radii are bytes: rounded half away from zero, clamped to 0..255 (NaN gives 0).
[[nodiscard]] float corner(float k_times_s) noexcept;

// ---- fonts and text ---------------------------------------------------------------------

using Font = ui::FontSet::Sized;

// The title family at `size`, or the proportional family while the title font is not baked.
[[nodiscard]] Font family_font(float size);
[[nodiscard]] inline Font title_font(float size) { return family_font(size); }
[[nodiscard]] Font proportional_font(float size);
[[nodiscard]] Font monospace_font(float size);

// Width of the text on one line, in points.
[[nodiscard]] float text_width(std::string_view text, const Font& font);
[[nodiscard]] float text_height(const Font& font);
// Width of the text with `spacing` points after every letter (trailing spacing included).
[[nodiscard]] float spaced_width(std::string_view text, const Font& font, float spacing);
// Draws the text letter by letter with `spacing` after each, top-left at `pos`.
void spaced_text(ImDrawList* painter, ImVec2 pos, std::string_view text, const Font& font, float spacing, Color colour);

// Largest size from `start` down in steps of 0.5 (not below 10) at which the text fits in
// `width`; nothing when it does not fit even at 10.
[[nodiscard]] std::optional<float> best_size(std::string_view text, float start, float width);

// Where a text's bounding box is anchored to its position.
enum class Anchor : std::uint8_t { LeftTop, LeftCenter, CenterCenter, CenterBottom, RightCenter, RightBottom };
[[nodiscard]] ImVec2 anchored(ImVec2 pos, Anchor anchor, ImVec2 size) noexcept;
// Draws the text anchored at `pos`; returns its bounding box.
ui::Rect anchored_text(ImDrawList* painter, ImVec2 pos, Anchor anchor, std::string_view text, const Font& font,
                       Color colour);
// The text in black at alpha 230 at pos + (offset, 1.2 offset), then in `colour` at pos.
ui::Rect shadow_text(ImDrawList* painter, ImVec2 pos, Anchor anchor, std::string_view text, const Font& font,
                     Color colour, float offset);

// ---- shapes -----------------------------------------------------------------------------

// The editor's focus ring: the rectangle grown by 2.5 s, rounded round(4 s); a white stroke
// outside the edge in high contrast, else a dark halo under an `ink` stroke.
void focus_rect(ImDrawList* painter, const ui::Rect& rect, float s, const ui::Skin& skin);

}  // namespace skarnvel::editor
