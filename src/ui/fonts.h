// Font families of one Dear ImGui context, baked at several pixel sizes so that text stays
// sharp at every editor scale. The window host owns one FontSet per context, registers it with
// FontSet::install (it then is FontSet::current() while that context is current), rebuilds
// whenever needs_rebuild() says so, before NewFrame, and then re-creates its font texture.
// Destroy the context before its font set (or install the set into no other context after).
// One set may serve several contexts that share its atlas (ImGui::CreateContext(atlas)).
//
// Atlases are baked once per process: every set that asks for the same families, rungs and
// pixel scale draws from one shared atlas (glyphs and pixels), so a second editor, or the
// same editor opened again, bakes nothing. The atlas's texture id is therefore not the
// renderer's to keep: a renderer uploads the pixels into a texture of its own and sets that id
// on the atlas before each of its frames.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct ImFont;
struct ImGuiContext;

namespace skarnvel::ui {

inline constexpr std::string_view proportional_family = "proportional";
inline constexpr std::string_view monospace_family = "monospace";

class FontSet {
  public:
    FontSet();
    ~FontSet();
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // Makes this the font set of `context` (stored in that context's IO user data).
    void install(ImGuiContext* context);
    // The font set of the current context, or null.
    [[nodiscard]] static FontSet* current();

    // Adds a family from TrueType bytes (which must outlive the set); it becomes available
    // after the next rebuild. Adding a family that exists changes nothing.
    void add_family(std::string_view name, std::span<const std::uint8_t> ttf);
    // Whether the family is baked into the current atlas.
    [[nodiscard]] bool has_family(std::string_view name) const;

    // True after add_family, when the pixel scale changed since the last rebuild, or when get()
    // was asked for a size whose rung is not baked yet.
    [[nodiscard]] bool needs_rebuild(float pixels_per_point) const;
    // Gives the context the atlas of every family's rungs at this pixel scale, baked on first use
    // in the process (call outside a frame, then re-create the renderer's font texture). Fonts
    // from before belong to the previous atlas: use get() again.
    //
    // Baking is lazy: the sizes up to 17 points are baked from the start; a larger rung is
    // baked from the first rebuild after some text asked for it (until then get() returns the
    // nearest baked rung), so an editor never pays for sizes it does not draw.
    void rebuild(float pixels_per_point);
    // Marks every rung of every family for baking at the next rebuild (screenshots, tests).
    void bake_all();

    // The baked font to draw `family` at `size` points; `size` is what to pass to the draw call.
    // Unknown families fall back to the proportional family. The font is the smallest rung at
    // or above `size` (sharp when the texture is sampled at the screen's pixel scale); a rung
    // not baked yet is requested for the next rebuild.
    struct Sized {
        ImFont* font;
        float size;
    };
    [[nodiscard]] Sized get(std::string_view family, float size) const;

    // Nominal sizes of the ladder, in points; each is baked at size x pixels_per_point pixels.
    [[nodiscard]] static std::span<const float> ladder() noexcept;

  private:
    struct Impl;
    Impl* impl_;
};

// Width in points of `text` drawn in `family` at `size` points with the current context's font
// set (0 when there is none or the family is unknown).
[[nodiscard]] float text_width(std::string_view text, std::string_view family, float size);

}  // namespace skarnvel::ui
