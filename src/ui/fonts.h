// Font families of one Dear ImGui context, baked at several pixel sizes so that text stays
// sharp at every editor scale. The window host owns one FontSet per context, registers it with
// FontSet::install (it then is FontSet::current() while that context is current), rebuilds the
// atlas and re-uploads the font texture whenever needs_rebuild() says so, before NewFrame.
// Destroy the context before its font set (or install the set into no other context after).
// One set may serve several contexts that share its atlas (ImGui::CreateContext(atlas)).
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

    // True after add_family or when the pixel scale changed since the last rebuild.
    [[nodiscard]] bool needs_rebuild(float pixels_per_point) const;
    // Bakes every family into the context's atlas for this pixel scale (call outside a frame,
    // then re-create the renderer's font texture).
    void rebuild(float pixels_per_point);

    // The baked font to draw `family` at `size` points; `size` is what to pass to the draw call.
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
