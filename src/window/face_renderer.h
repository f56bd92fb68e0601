// One Dear ImGui context that draws the editor's Face into the current OpenGL 3 context: the
// context's fonts (a FontSet), the OpenGL 3 renderer, the art textures, the theme and the
// per-frame sequence. The window and the off-screen renderer both use it, so a screenshot goes
// through exactly the code path of a window on screen.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include "editor/editor.h"
#include "window/input_queue.h"

struct ImGuiContext;

namespace skarnvel::ui {
class FontSet;
}

namespace skarnvel::window {

// Textures of one OpenGL context: 8-bit RGBA, linear filtering with linear mip-maps, clamped
// edges. Textures still alive at destruction are deleted (the GL context must be current).
class GlTextureHost final : public editor::TextureHost {
  public:
    GlTextureHost() = default;
    GlTextureHost(const GlTextureHost&) = delete;
    GlTextureHost& operator=(const GlTextureHost&) = delete;
    ~GlTextureHost() override;

    ImTextureID upload(std::string_view name, int width, int height, const std::uint8_t* rgba) override;
    void release(ImTextureID texture) override;
    [[nodiscard]] std::size_t live() const noexcept { return textures_.size(); }

  private:
    std::unordered_set<std::uint32_t> textures_;
};

// A rectangle of a framebuffer in OpenGL's terms: pixels from the bottom-left corner.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class FaceRenderer {
  public:
    // [gui-thread] With the target GL context current. Null when the OpenGL 3 renderer cannot
    // start (no GL 3.2 core context): the caller then shows no editor rather than a broken one.
    [[nodiscard]] static std::unique_ptr<FaceRenderer> create();
    // [gui-thread] With the same GL context current.
    ~FaceRenderer();
    FaceRenderer(const FaceRenderer&) = delete;
    FaceRenderer& operator=(const FaceRenderer&) = delete;

    [[nodiscard]] ImGuiContext* context() const noexcept { return context_; }
    [[nodiscard]] InputQueue& input() noexcept { return input_; }
    [[nodiscard]] GlTextureHost& textures() noexcept { return textures_; }

    struct FrameResult {
        bool more_input = false;              // queued input is left: run another frame soon
        bool key_consumed = false;            // a control used a key press of this frame
        std::vector<InputEvent> key_presses;  // the key presses this frame applied
        // The frame drew something else than the one before it (or is the first): what it
        // shows may still be settling (a window that sizes itself on its second frame).
        bool changed = true;
        // A pointer button or key is held down: Dear ImGui times what it does with it
        // (repeats, long presses), so frames keep coming while it is.
        bool held = false;
        // The face asked for the next frame after this many seconds (ui::wake_after).
        std::optional<double> wake;
        // Set when the frame drew only these rectangles of the framebuffer (see `partial`):
        // the caller shows them and nothing else, since the rest holds nothing defined.
        std::optional<std::vector<PixelRect>> drawn_only;
    };
    // [gui-thread] One frame into the current framebuffer, `logical` points at `pixel_scale`
    // physical pixels per point: input, fonts, NewFrame, Face::draw, Render. With `partial`
    // the caller can show a part of the framebuffer alone and keeps what it showed before
    // elsewhere: a frame in which only the meters moved then draws only where they are and
    // were (FrameResult::drawn_only).
    FrameResult frame(editor::Face& face, editor::EditorContext& context, float logical_width, float logical_height,
                      float pixel_scale, bool partial = false);
    // [gui-thread] What the caller showed is no longer what the last frame drew (the window
    // system lost it, or the frame was not shown): the next partial frame draws whole.
    void forget_shown() noexcept { shown_whole_ = false; }

    // [gui-thread] The face was at rest (nothing asked for a frame) from the last frame until
    // now: the next frame's clock counts the whole gap, but what eases by the frame's step
    // moves by one frame's worth from where it rested, as it would with frames all along.
    void rested() noexcept { rested_ = true; }

    // [gui-thread] Whether frames keep an image of the face's still part (see
    // editor::LivePart) and draw only the rest over it while only that part moves. Both ways
    // give the same pixels. On by default; off draws every frame whole.
    void set_cached(bool cached) noexcept { cached_ = cached; }
    // How often the still image was drawn anew (for tests and diagnostics).
    [[nodiscard]] std::uint64_t still_draws() const noexcept { return still_draws_; }

    // [gui-thread] Before the renderer goes: hands the face's art back to these textures and
    // makes the face upload art and font anew in whatever context draws it next (a new
    // context may well get the address of the old one).
    void detach(editor::Face& face) noexcept;

  private:
    FaceRenderer() = default;

    ImGuiContext* context_ = nullptr;
    std::unique_ptr<ui::FontSet> fonts_;
    GlTextureHost textures_;
    InputQueue input_;
    bool renderer_ready_ = false;
    bool device_objects_ = false;    // the OpenGL 3 renderer's shaders, buffers and font texture
    ImTextureID font_texture_ = {};  // this context's upload of the shared font atlas
    std::chrono::steady_clock::time_point last_frame_{};
    bool rested_ = false;
    // The last frame's draw data, to tell a frame that changed something from one that did not.
    std::vector<unsigned char> last_drawn_;
    std::vector<unsigned char> scratch_;
    // The image of the still part, and what it was drawn from.
    struct StillImage;
    std::unique_ptr<StillImage> still_;
    bool cached_ = true;
    std::uint64_t still_draws_ = 0;
    // Whether the picture the caller shows is the still image with the last frame's live part
    // over it, so a partial frame may draw only where the live part is and was.
    bool shown_whole_ = false;
    // What each piece drawn over the still image drew in the last frame, and where.
    struct Shown {
        std::vector<unsigned char> bytes;
        std::vector<PixelRect> rects;
    };
    std::vector<Shown> shown_;
    // Draws the frame's draw data into the current framebuffer, whole or over the still image;
    // returns the rectangle when it drew only that.
    std::optional<std::vector<PixelRect>> render(const editor::Face& face, int fb_width, int fb_height, bool partial);
};

// Makes a Dear ImGui context current for a scope and restores the previous one: several
// editors (of several instances) share the library's one "current context" pointer.
class ScopedContext {
  public:
    explicit ScopedContext(ImGuiContext* context);
    ~ScopedContext();
    ScopedContext(const ScopedContext&) = delete;
    ScopedContext& operator=(const ScopedContext&) = delete;

  private:
    ImGuiContext* previous_;
};

}  // namespace skarnvel::window
