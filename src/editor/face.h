// The pedal face: the editor's per-window state and its one drawing call. Everything here runs
// on the GUI thread inside one Dear ImGui frame; the helpers its regions share are private to
// the editor (face_parts.h).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "editor/editor.h"
#include "editor/editor_context.h"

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

// What the face shows of its instance, as far as it decides the face's pixels: every
// parameter's value and, per meter bar (input left, right, output left, right), the pixel row
// where its fill starts (-1 when empty) and whether its level clips. Between two frames whose
// looks are equal, nothing the instance did shows (a meter moving by less than a pixel does
// not count). Cheap: a window compares it on every tick.
struct FaceLook {
    std::array<double, plugin::param_count> values{};
    std::array<int, 4> meter_rows{};
    std::array<bool, 4> clipping{};
    bool operator==(const FaceLook&) const = default;
};
// [gui-thread] The look of a face `display` points large at `pixel_scale` pixels per point.
[[nodiscard]] FaceLook look(const EditorContext& context, ImVec2 display, float pixel_scale);

// Where the parts of the face that move while audio plays (the meters) start in the draw list
// of the face's window: everything drawn before them in that list stays as it is while only
// they move, so a renderer may keep an image of it. Everything from here on, and every other
// window of the frame (tooltips, the open preset menu), is drawn over that image in order.
struct LivePart {
    const ImDrawList* list = nullptr;  // null: the last frame drew no face
    unsigned first_index = 0;          // the first index of the list that belongs to the meters
    unsigned first_vertex = 0;         // ... and the first vertex
    unsigned end_index = 0;            // the first index after the meters (the header's controls)
    unsigned end_vertex = 0;           // ... and the first vertex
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

    // The last frame's live part (see LivePart).
    [[nodiscard]] const LivePart& live_part() const noexcept { return live_part_; }

    std::optional<Art> art;
    ImGuiContext* art_context = nullptr;
    std::optional<ImGuiContext*> font_context;
    bool high_contrast = false;
    bool reduced_motion = false;
    bool preset_menu_open = false;

  private:
    LivePart live_part_;
    TextureHost* art_host_ = nullptr;  // the renderer the art was uploaded through
    // Cleared when the context recorded in art_context is destroyed: a new context may be
    // allocated at the same address, and the art and font of the old one are gone.
    std::shared_ptr<bool> art_context_alive_;
};

}  // namespace skarnvel::editor
