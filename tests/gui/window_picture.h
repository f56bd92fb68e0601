// What the editor window shows, against the same face drawn off-screen: the tests that resize,
// rescale, hide and show the window, in-process and through the built bundles, compare the
// window's pixels as the X server has them with the off-screen picture of the same size, scale
// and state.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "editor/editor.h"
#include "editor/face.h"
#include "plugin/params.h"
#include "window/offscreen_egl.h"
// X11 last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace guitest {

// A face's instance as far as its picture goes: values, and meters at rest.
class StillInstance final : public skarnvel::editor::EditorContext {
  public:
    skarnvel::plugin::SkarnvelParams& params() noexcept override { return params_; }
    float meter(std::uint32_t) const noexcept override { return 0.0f; }
    void begin_edit(std::uint32_t) noexcept override {}
    void perform_edit(std::uint32_t, double) noexcept override {}
    void end_edit(std::uint32_t) noexcept override {}
    skarnvel::plugin::SkarnvelParams params_;
};

// The face drawn off-screen at `width` x `height` pixels, `scale` pixels per point (sizes whole
// in points), with `context`'s values and meters and the view options given.
inline skarnvel::window::Image offscreen_picture(skarnvel::editor::EditorContext& context, unsigned width,
                                                 unsigned height, double scale, bool high_contrast = false,
                                                 bool reduced_motion = false) {
    skarnvel::editor::Editor other = skarnvel::editor::create(context.params());
    other.face->high_contrast = high_contrast;
    other.face->reduced_motion = reduced_motion;
    const auto points = [&](unsigned pixels) { return static_cast<int>(std::lround(pixels / scale)); };
    auto shot = skarnvel::window::render_offscreen(*other.face, context, points(width), points(height),
                                                   static_cast<float>(scale));
    return std::move(shot.image);  // empty when it failed
}

// How many pixels of `window`'s top-left `width` x `height` differ from `picture` by more than
// 1 in any channel, as the X server shows them; -1 when they cannot be compared.
inline long differing_pixels(Display* dpy, Window window, const skarnvel::window::Image& picture, unsigned width,
                             unsigned height) {
    if (picture.width < static_cast<int>(width) || picture.height < static_cast<int>(height)) return -1;
    XImage* shown = XGetImage(dpy, window, 0, 0, width, height, AllPlanes, ZPixmap);
    if (shown == nullptr) return -1;
    const auto off = [](unsigned long a, std::uint32_t b) {
        return std::abs(static_cast<int>(a & 0xFF) - static_cast<int>(b & 0xFF)) > 1;
    };
    long count = 0;
    for (int y = 0; y < static_cast<int>(height); ++y) {
        for (int x = 0; x < static_cast<int>(width); ++x) {
            const unsigned long p = XGetPixel(shown, x, y);
            const std::uint32_t w = picture.pixel(x, y);
            if (off(p >> 16, w >> 24) || off(p >> 8, w >> 16) || off(p, w >> 8)) ++count;
        }
    }
    XDestroyImage(shown);
    return count;
}

// The size of `window` as the X server has it.
inline std::pair<unsigned, unsigned> window_size(Display* dpy, Window window) {
    XWindowAttributes a{};
    if (window == 0 || XGetWindowAttributes(dpy, window, &a) == 0) return {0, 0};
    return {static_cast<unsigned>(a.width), static_cast<unsigned>(a.height)};
}

// A step of an editor's resize test: what the host does, then the window's size in pixels and
// its scale; `seen_w` x `seen_h` is the part of it the host's window still shows.
struct PictureStep {
    const char* what;
    std::function<void()> change;
    unsigned w, h;
    double scale = 1.0;
    unsigned seen_w = 65535, seen_h = 65535;
};

// `window` has the step's size and shows the picture of `now` at it, in the part that is seen.
inline void expect_picture(Display* dpy, Window window, skarnvel::editor::EditorContext& now, const PictureStep& step) {
    EXPECT_EQ(window_size(dpy, window), std::make_pair(step.w, step.h));
    const auto picture = offscreen_picture(now, step.w, step.h, step.scale);
    const unsigned sw = std::min(step.w, step.seen_w), sh = std::min(step.h, step.seen_h);
    EXPECT_EQ(differing_pixels(dpy, window, picture, sw, sh), 0)
        << "of " << sw * sh << " pixels at " << step.w << "x" << step.h << ", scale " << step.scale;
}

// The pointer goes where no window of the tests is: hover is not part of the pictures compared.
inline void pointer_away(Display* dpy) {
    XWarpPointer(dpy, 0, DefaultRootWindow(dpy), 0, 0, 0, 0, DisplayWidth(dpy, DefaultScreen(dpy)) - 1,
                 DisplayHeight(dpy, DefaultScreen(dpy)) - 1);
    XSync(dpy, False);
}

}  // namespace guitest
