// The editor as the window host sees it: creation values, the theme, and the Face that draws
// one frame. The window room (src/window) owns the native window, the Dear ImGui context, the
// renderer and the font atlas; the face owns what is drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "editor/editor_context.h"

struct ImGuiStyle;
typedef void* ImTextureID;  // matches Dear ImGui's default

namespace skarnvel::editor {

// Window size policy in logical points.
struct CreationValues {
    float width = 1080.0f;
    float height = 720.0f;
    float min_width = 810.0f;
    float min_height = 540.0f;
    float max_width = 1620.0f;
    float max_height = 1080.0f;
    bool resizable = true;
    bool may_maximize = false;
};
inline constexpr CreationValues creation_values{};

// Uploads images to the renderer of the current Dear ImGui context. Pixels are 8-bit RGBA,
// rows top to bottom, with straight (not premultiplied) alpha, as Dear ImGui blends.
// Textures use linear filtering with mip-maps and clamped edges.
class TextureHost {
  public:
    virtual ~TextureHost() = default;
    virtual ImTextureID upload(std::string_view name, int width, int height, const std::uint8_t* rgba) = 0;
    virtual void release(ImTextureID texture) = 0;
};

// Applies the editor's theme overrides to the dark theme.
void apply_theme(ImGuiStyle& style);

class Face;

// Everything one editor window needs; made whenever the host asks for a window.
struct Editor {
    CreationValues values;
    std::unique_ptr<Face> face;
};
[[nodiscard]] Editor create(plugin::SkarnvelParams& params);

}  // namespace skarnvel::editor
