// What the regions of the face share within one frame. Internal to the editor room.
#pragma once

#include <cstdint>
#include <span>

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/face.h"
#include "editor/host_sink.h"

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

// While alive, the current window draws into a throw-away list: a widget run inside keeps
// its input, focus, tooltip (its own window) and accessibility, but none of its drawing
// reaches the screen. The editor then draws the visible control itself.
class Invisible {
  public:
    Invisible();
    ~Invisible();
    Invisible(const Invisible&) = delete;
    Invisible& operator=(const Invisible&) = delete;

  private:
    ImGuiWindow* window_;
    ImDrawList* saved_;
    ImDrawList scratch_;
};

}  // namespace skarnvel::editor
