// The pedal face: the editor's per-window state and the drawing helpers its regions share.
// Everything here runs on the GUI thread inside one Dear ImGui frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "editor/editor.h"
#include "editor/editor_context.h"
#include "editor/editor_layout.h"
#include "ui/color.h"
#include "ui/fonts.h"
#include "ui/skin.h"

namespace skarnvel::editor {

inline constexpr std::string_view title_family = "skarnvel-title";

// The face's images on the renderer of one Dear ImGui context.
struct Art {
    struct Tile {
        ImTextureID texture = nullptr;
        float u0 = 0.0f;  // fraction of the plate's width where the strip starts
        float u1 = 0.0f;  // ... and ends
    };
    ImTextureID knob_image = nullptr;
    ImTextureID lamp_on_image = nullptr;
    ImTextureID lamp_off_image = nullptr;
    ImTextureID footswitch_image = nullptr;
    std::vector<Tile> plate_tiles;

    // Decodes the embedded images and uploads them: plate strips "skarnvel-plate-0", ... then
    // "skarnvel-knob", "skarnvel-lamp-on", "skarnvel-lamp-off", "skarnvel-foot-up".
    [[nodiscard]] static Art load(TextureHost& host);
    // Hands every texture back to the renderer that made it.
    void release(TextureHost& host) noexcept;
};

class Face {
  public:
    Face() = default;
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;

    // [gui-thread] Paints the whole face and runs every control, once per frame, between the
    // host's NewFrame and Render with the context current and io.DisplaySize set.
    void draw(EditorContext& context, TextureHost& textures);

    // [gui-thread] Releases the uploaded art through the renderer that made it. The window
    // host calls this before it destroys that renderer; the next draw uploads anew.
    void release_art(TextureHost& textures) noexcept;

    // The face wants a new frame this long after the last one even without input (meters,
    // lamp animation). The host ticks at about 30 Hz, which already honours it.
    static constexpr double repaint_interval = 0.033;

    std::optional<Art> art;
    ImGuiContext* art_context = nullptr;
    std::optional<ImGuiContext*> font_context;
    bool high_contrast = false;
    bool reduced_motion = false;
    bool preset_menu_open = false;

  private:
    TextureHost* art_host_ = nullptr;  // the renderer the art was uploaded through
    // Cleared when the context recorded in art_context is destroyed: a new context may be
    // allocated at the same address, and the art and font of the old one are gone.
    std::shared_ptr<bool> art_context_alive_;
};

// ---- colours ----------------------------------------------------------------------------

// Colours are the kit's premultiplied ui::Color; ui::to_imgui hands them to a draw list.
using ui::Color;
[[nodiscard]] inline ImU32 im(Color c) noexcept { return ui::to_imgui(c); }
// "black at alpha a" and friends.
[[nodiscard]] constexpr Color black(std::uint8_t a = 255) noexcept { return {0, 0, 0, a}; }
[[nodiscard]] constexpr Color white(std::uint8_t a = 255) noexcept { return ui::at_alpha(ui::rgb(255, 255, 255), a); }

// Round half away from zero; corner radii are bytes.
[[nodiscard]] float round_half_away(float v) noexcept;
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
void spaced_text(ImDrawList& painter, ImVec2 pos, std::string_view text, const Font& font, float spacing, Color colour);

// Largest size from `start` down in steps of 0.5 (not below 10) at which the text fits in
// `width`; nothing when it does not fit even at 10.
[[nodiscard]] std::optional<float> best_size(std::string_view text, float start, float width);

// Where a text's bounding box is anchored to its position.
enum class Anchor : std::uint8_t { LeftTop, LeftCenter, CenterCenter, CenterBottom, RightCenter, RightBottom };
[[nodiscard]] ImVec2 anchored(ImVec2 pos, Anchor anchor, ImVec2 size) noexcept;
// Draws the text anchored at `pos`; returns its bounding box.
ui::Rect anchored_text(ImDrawList& painter, ImVec2 pos, Anchor anchor, std::string_view text, const Font& font, Color colour);
// The text in black at alpha 230 at pos + (offset, 1.2 offset), then in `colour` at pos.
ui::Rect shadow_text(ImDrawList& painter, ImVec2 pos, Anchor anchor, std::string_view text, const Font& font, Color colour,
                   float offset);

// ---- shapes -----------------------------------------------------------------------------

// A rectangle as two triangles whose colour runs from `top` (upper corners) to `bottom`.
struct GradientShape {
    std::array<ImVec2, 4> corners;  // top-left, top-right, bottom-right, bottom-left
    std::array<Color, 4> colours;
    static constexpr std::array<int, 6> indices{0, 1, 2, 0, 2, 3};
};
[[nodiscard]] GradientShape gradient_shape(const ui::Rect& rect, Color top, Color bottom) noexcept;
void paint(ImDrawList& painter, const GradientShape& shape);

// The editor's focus ring: the rectangle grown by 2.5 s, rounded round(4 s); a white stroke
// outside the edge in high contrast, else a dark halo under an `ink` stroke.
void focus_rect(ImDrawList& painter, const ui::Rect& rect, float s, const ui::Skin& skin);
// A stroke of `width` lying inside the rectangle's edge.
void stroke_inside(ImDrawList& painter, const ui::Rect& rect, Color colour, float rounding, float width);
// An open polyline of 49 points along the value arc from a to b at `radius` around `c`.
void value_arc(ImDrawList& painter, ImVec2 c, float radius, float a, float b, Color colour, float width);

}  // namespace skarnvel::editor
