// The editor window inside a host: a pugl view with an OpenGL 3 context, embedded as a child of
// the host's window (an X11 window, or an HWND on Windows; never a floating window), drawing the
// Face through a FaceRenderer. The host's run loop drives it: `idle` once per timer tick (about
// 30 a second) and, on X11, `pump_events` whenever the X connection's file descriptor is
// readable. On Windows the host's message loop delivers the window's messages itself; a host
// whose run loop the plug-in cannot reach gets frames from the window's own timer
// (`start_timer`).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "editor/editor.h"
#include "window/frame_policy.h"
#include "window/size_policy.h"

namespace skarnvel::window {

class FaceRenderer;

// A key as hosts and window systems describe it, for EditorWindow::key.
struct HostKey {
    int imgui_key = -1;           // an ImGuiKey_ value, or -1 for a key with no such meaning
    std::uint32_t codepoint = 0;  // the character it types, or 0
    bool down = true;
    bool ctrl = false, shift = false, alt = false, super = false;
};

class EditorWindow {
  public:
    // [main-thread] Creates the window as a child of `parent` (an X11 window id, or an HWND on
    // Windows), `size` physical pixels at `scale` pixels per point, hidden until show(). `face`
    // and `context` must outlive the window. Null when there is no X display, the parent is 0 or
    // not a window, or no OpenGL 3.2 context can be made.
    [[nodiscard]] static std::unique_ptr<EditorWindow> open(editor::Face& face, editor::EditorContext& context,
                                                            std::uintptr_t parent, PixelSize size, double scale);
    // [main-thread] Destroys the view, its GL context and its Dear ImGui context.
    ~EditorWindow();
    EditorWindow(const EditorWindow&) = delete;
    EditorWindow& operator=(const EditorWindow&) = delete;

    // [main-thread] Resizes to `size` physical pixels (already clamped by the caller).
    void set_size(PixelSize size);
    [[nodiscard]] PixelSize size() const noexcept { return size_; }
    // [main-thread] Pixels per logical point; later frames and font rebuilds use it.
    void set_scale(double scale) noexcept;
    [[nodiscard]] double scale() const noexcept { return scale_; }
    void show();
    void hide();
    [[nodiscard]] bool visible() const noexcept { return visible_; }

    // [main-thread] Handles pending window events and draws a frame when one is due: only when
    // something the window shows changed, and never while it cannot be seen (frame_policy.h).
    void idle();
    // [main-thread] Reports a change the window cannot see for itself; the next tick draws.
    void changed(Change what) noexcept;
    // Whether the window can be seen now (shown by the host, mapped, not fully covered).
    [[nodiscard]] bool can_be_seen() const noexcept;
    // [main-thread] Handles pending window events and what the screen-reader bridge received,
    // without drawing (a watched socket became readable).
    void pump_events();
    // The X connection's file descriptor, for the host's fd watch (-1 on Windows).
    [[nodiscard]] int connection_fd() const noexcept;
    // The screen-reader bridge's sockets, watched like the X connection (empty without a
    // bridge, and on Windows). They change as the bridge connects and disconnects, and so does
    // bus_generation(): a binding re-reads them after each call into the window (BusWatch).
    [[nodiscard]] std::vector<int> bus_fds() const;
    [[nodiscard]] unsigned bus_generation() const noexcept;
    // [main-thread] Frames from the window's own timer, about 30 a second, delivered by the
    // host's message loop (Windows hosts without a run-loop interface). False if no timer can be
    // set. stop_timer ends it; destroying the window ends it too.
    bool start_timer();
    void stop_timer() noexcept;
    // The window's own X11 id or HWND.
    [[nodiscard]] std::uintptr_t native_window() const noexcept;

    // [main-thread] A key the host delivers itself (VST3 onKeyDown/onKeyUp). Returns true when a
    // control of the face takes it; false leaves it to the host.
    bool key(const HostKey& key);
    // [main-thread] A wheel step the host delivers itself (VST3 onWheel), at the pointer.
    bool wheel(float steps);
    // [main-thread] The host's focus notice: losing focus releases held keys and buttons.
    void focus(bool has_focus);

    // [main-thread] Draws one frame now and returns its pixels as the window's own OpenGL
    // context has them before the frame is shown: RGBA, rows top to bottom, size() pixels.
    // Screenshots of the real window, for tests and diagnostics (a window system may keep the
    // image where no other process can read it). Empty when the window cannot draw.
    [[nodiscard]] std::vector<std::uint8_t> capture_frame();

    // [main-thread] Whether frames draw over an image of the face's still part
    // (FaceRenderer::set_cached; on by default) or whole (for tests and diagnostics).
    void set_cached(bool cached) noexcept;

    // How many frames were drawn (for tests and diagnostics).
    [[nodiscard]] std::uint64_t frames() const noexcept { return frames_; }
    // How many of them were shown in part, only where they changed (for tests and diagnostics).
    [[nodiscard]] std::uint64_t partial_frames() const noexcept { return partial_frames_; }

    struct Impl;

  private:
    EditorWindow() = default;
    std::unique_ptr<Impl> impl_;
    PixelSize size_{};
    double scale_ = 1.0;
    bool visible_ = false;
    std::uint64_t frames_ = 0;
    std::uint64_t partial_frames_ = 0;
};

}  // namespace skarnvel::window
