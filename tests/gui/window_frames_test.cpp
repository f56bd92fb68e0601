// When the editor window draws: frames counted over ticks of the host's run loop (never timed),
// in a real X11 window of the tests' own X server. The window draws when something it shows
// changed and then stops; it draws nothing while it cannot be seen, and at once when it can
// again.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "editor/editor.h"
#include "editor/face.h"
#include "plugin/factory_presets.h"
#include "plugin/params.h"
#include "window/editor_window.h"
// X11 last: its macros clash with names in the headers above.
#include "window_picture.h"
#include "x_server.h"
#include <X11/Xutil.h>

namespace {

using namespace skarnvel;
using window::EditorWindow;

class Instance final : public editor::EditorContext {
  public:
    plugin::SkarnvelParams& params() noexcept override { return params_; }
    float meter(std::uint32_t id) const noexcept override { return levels[id - plugin::meter_ids[0]]; }
    void begin_edit(std::uint32_t) noexcept override {}
    void perform_edit(std::uint32_t, double) noexcept override {}
    void end_edit(std::uint32_t) noexcept override {}
    plugin::SkarnvelParams params_;
    std::array<float, 4> levels{0.0f, 0.0f, 0.0f, 0.0f};
};

class WindowFrames : public testing::Test {
  protected:
    void SetUp() override {
        x = guitest::XServer::get();
        if (x == nullptr) GTEST_SKIP() << "no X server (Xvfb) available";
        parent = x->make_parent(1080, 720);
        editor = editor::create(instance.params_);
        window = EditorWindow::open(*editor.face, instance, parent, {1080, 720}, 1.0);
        ASSERT_NE(window, nullptr);
        window->show();
        settle();
    }
    void TearDown() override {
        window.reset();
        if (parent != 0) XDestroyWindow(x->display(), parent);
        if (x != nullptr) XSync(x->display(), False);
    }

    // Frames drawn over `n` ticks. Ticks come a few milliseconds apart, as a host's do (what
    // fades, fades by the clock: back-to-back ticks would take hundreds of frames for it).
    std::uint64_t ticks(int n) {
        const std::uint64_t before = window->frames();
        for (int i = 0; i < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            XSync(x->display(), False);
            window->idle();
        }
        return window->frames() - before;
    }
    // Ticks until the window rests; false if it never does.
    bool settle() {
        for (int i = 0; i < 60; ++i)
            if (ticks(5) == 0) return true;
        return false;
    }

    guitest::XServer* x = nullptr;
    Window parent = 0;
    Instance instance;
    editor::Editor editor;
    std::unique_ptr<EditorWindow> window;
    Window covering = 0;
};

TEST_F(WindowFrames, AnIdleEditorDrawsNothing) {
    ASSERT_GT(window->frames(), 0u);  // the first frame came with show()
    EXPECT_EQ(ticks(100), 0u);
    // A meter moving by less than a pixel shows nothing new.
    instance.levels = {0.5f, 0.5f, 0.5f, 0.5f};
    ASSERT_GT(ticks(3), 0u);
    ASSERT_TRUE(settle());
    instance.levels = {0.5001f, 0.5001f, 0.5f, 0.5f};
    EXPECT_EQ(ticks(20), 0u);
}

TEST_F(WindowFrames, EachKindOfChangeDrawsAndThenStops) {
    Display* dpy = x->display();
    const Window own = static_cast<Window>(window->native_window());
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"a parameter from the host", [&] { instance.params_.set_normalized(plugin::param_id::distortion, 0.9); }},
        {"a preset load (several values)",
         [&] {
             instance.params_.set_normalized(plugin::param_id::low, 0.1);
             instance.params_.set_normalized(plugin::param_id::level, 0.2);
         }},
        {"a moving meter",
         [&] {
             instance.levels = {0.3f, 0.6f, 0.1f, 0.9f};
         }},
        {"a clipping level",
         [&] {
             instance.levels = {1.5f, 0.6f, 0.1f, 0.9f};
         }},
        {"the host's wheel", [&] { window->wheel(1.0f); }},
        {"the host's key (press and release)",
         [&] {
             window->key({.imgui_key = ImGuiKey_Tab});
             window->key({.imgui_key = ImGuiKey_Tab, .down = false});
         }},
        {"the host's focus", [&] { window->focus(false); }},
        {"a resize",
         [&] {
             window->set_size({900, 600});
         }},
        {"a scale change", [&] { window->set_scale(1.25); }},
        {"the window system's repaint",
         [&] {
             XClearArea(dpy, own, 0, 0, 0, 0, True);
             XFlush(dpy);
         }},
        {"pointer motion",
         [&] {
             XWarpPointer(dpy, 0, own, 0, 0, 0, 0, 300, 200);
             XFlush(dpy);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_GE(ticks(3), 1u);
        EXPECT_TRUE(settle());
    }
}

TEST_F(WindowFrames, TheLampFadesFrameByFrameAfterBypassFromTheHost) {
    instance.params_.set_normalized(plugin::param_id::bypass, 1.0);
    // A fade of 0.12 s at one step a tick: frames until it is done, then none.
    const std::uint64_t fade = ticks(5);
    EXPECT_GE(fade, 3u);
    EXPECT_TRUE(settle());
}

TEST_F(WindowFrames, AClipLightGoesOutByItself) {
    instance.levels = {1.5f, 0.0f, 0.0f, 0.0f};
    ASSERT_GE(ticks(3), 1u);
    instance.levels = {0.0f, 0.0f, 0.0f, 0.0f};
    ASSERT_TRUE(settle());
    // The light is held for a while after the clip; its end is a frame nobody asked for.
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));
    EXPECT_GE(ticks(3), 1u);
    EXPECT_TRUE(settle());
}

TEST_F(WindowFrames, AHiddenWindowDrawsNothingHoweverMuchChangesAndDrawsWhenShownAgain) {
    Display* dpy = x->display();
    struct Case {
        const char* what;
        std::function<void()> hide;
        std::function<void()> show;
    };
    const Case cases[] = {
        // A host that closes its editor window but keeps the view, without a word to it.
        {"the host's window unmapped", [&] { XUnmapWindow(dpy, parent); }, [&] { XMapRaised(dpy, parent); }},
        {"the plug-in's own hide", [&] { window->hide(); }, [&] { window->show(); }},
        {"fully covered",
         [&] {
             const Window cover = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1400, 1000, 0, 0, 0);
             XMapRaised(dpy, cover);
             covering = cover;
         },
         [&] {
             XDestroyWindow(dpy, covering);
             covering = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.hide();
        XSync(dpy, False);
        ticks(3);  // the window system's notice arrives
        std::uint64_t drawn = 0;
        for (int i = 0; i < 20; ++i) {
            instance.levels = {0.05f * static_cast<float>(i), 0.5f, 0.5f, 0.5f};
            instance.params_.set_normalized(plugin::param_id::distortion, 0.04 * i);
            drawn += ticks(1);
        }
        EXPECT_EQ(drawn, 0u);
        c.show();
        XSync(dpy, False);
        EXPECT_GE(ticks(2), 1u);
        EXPECT_TRUE(settle());
    }
}

// While only the meters move, frames are shown only where they changed; what the window then
// shows is, pixel for pixel, a whole frame of the same state.
TEST_F(WindowFrames, WhatAWindowShowsInPartIsTheWholeFrame) {
    Display* dpy = x->display();
    const Window own = static_cast<Window>(window->native_window());
    const std::array<std::array<float, 4>, 4> steps{
        {{0.2f, 0.3f, 0.6f, 0.1f}, {0.9f, 0.05f, 0.3f, 0.7f}, {1.4f, 0.5f, 0.02f, 0.9f}, {0.01f, 0.4f, 0.8f, 0.0f}}};
    const std::uint64_t partial_before = window->partial_frames();
    for (const auto& levels : steps) {
        instance.levels = levels;
        ASSERT_GE(ticks(1), 1u);
    }
    ASSERT_GT(window->partial_frames(), partial_before) << "no frame was shown in part";
    XSync(dpy, False);
    XImage* shown = XGetImage(dpy, own, 0, 0, 1080, 720, AllPlanes, ZPixmap);
    ASSERT_NE(shown, nullptr);
    // A whole frame of the same state (the face has settled: nothing but the meters moved).
    const std::vector<std::uint8_t> whole = window->capture_frame();
    ASSERT_EQ(whole.size(), std::size_t{1080} * 720 * 4);
    int differing = 0;
    for (int y = 0; y < 720; ++y) {
        for (int x0 = 0; x0 < 1080; ++x0) {
            const unsigned long p = XGetPixel(shown, x0, y);
            const std::uint8_t* w =
                whole.data() + (static_cast<std::size_t>(y) * 1080 + static_cast<std::size_t>(x0)) * 4;
            if (((p >> 16) & 0xFF) != w[0] || ((p >> 8) & 0xFF) != w[1] || (p & 0xFF) != w[2]) ++differing;
        }
    }
    XDestroyImage(shown);
    EXPECT_EQ(differing, 0);
}

// Whatever a host or the window system does to the editor's size, scale or visibility, and
// whatever the face shows, the window holds the off-screen picture of the same size and state
// after the next tick, with no input to bring it: through the frames drawn whole, those drawn
// over the image of the still face, and those shown only where the meters moved.
class WindowPicture : public WindowFrames, public testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        WindowFrames::SetUp();
        if (x == nullptr || window == nullptr) return;
        guitest::pointer_away(x->display());
        window->set_cached(GetParam());
        window->changed(window::Change::expose);
        ASSERT_TRUE(settle());
    }

    // The window's geometry and pixels after one tick, against a face drawn off-screen in the
    // same state; `seen` is the part of the window its parent shows.
    void expect_picture(window::PixelSize size, double scale, window::PixelSize seen) {
        ticks(1);
        Display* dpy = x->display();
        const Window own = static_cast<Window>(window->native_window());
        EXPECT_EQ(guitest::window_size(dpy, own), std::make_pair(size.width, size.height));
        EXPECT_EQ(window->size(), size);
        const window::Image picture = guitest::offscreen_picture(
            instance, size.width, size.height, scale, editor.face->high_contrast, editor.face->reduced_motion);
        const unsigned w = std::min(size.width, seen.width);
        const unsigned h = std::min(size.height, seen.height);
        EXPECT_EQ(guitest::differing_pixels(dpy, own, picture, w, h), 0)
            << "of " << w * h << " pixels at " << size.width << "x" << size.height << ", scale " << scale;
    }
};

TEST_P(WindowPicture, TheWindowShowsTheFacesPictureAfterEveryChange) {
    Display* dpy = x->display();
    struct Step {
        const char* what;
        std::function<void()> change;
        window::PixelSize size;
        double scale = 1.0;
        window::PixelSize seen{65535, 65535};
    };
    // The host's window follows the editor's size unless the step says otherwise.
    const auto host = [&](window::PixelSize s) {
        XResizeWindow(dpy, parent, s.width, s.height);
        window->set_size(s);
    };
    // The window manager resizes the host's window; the host then resizes the editor.
    const auto manager = [&](window::PixelSize s) {
        XResizeWindow(dpy, parent, s.width, s.height);
        XSync(dpy, False);
        ticks(1);
        window->set_size(s);
    };
    const auto levels = [&](std::array<float, 4> l) { instance.levels = l; };
    const Step steps[] = {
        {"opened", [] {}, {1080, 720}},
        {"shrunk to the minimum",
         [&] {
             host({810, 540});
         },
         {810, 540}},
        {"grown to the maximum",
         [&] {
             host({1620, 1080});
         },
         {1620, 1080}},
        {"wider than 3:2",
         [&] {
             host({1400, 754});
         },
         {1400, 754}},
        {"taller than 3:2",
         [&] {
             host({1080, 1000});
         },
         {1080, 1000}},
        {"back",
         [&] {
             host({1080, 754});
         },
         {1080, 754}},
        {"several in a row",
         [&] {
             host({900, 600});
             host({1500, 1000});
             host({1000, 610});
         },
         {1000, 610}},
        {"the window manager, wider",
         [&] {
             manager({1400, 754});
         },
         {1400, 754}},
        {"the window manager, taller",
         [&] {
             manager({1080, 1000});
         },
         {1080, 1000}},
        {"the window manager, smaller",
         [&] {
             manager({810, 540});
         },
         {810, 540}},
        // The host's window shrinks below the editor's minimum; the editor keeps its minimum.
        {"the host's window below the minimum",
         [&] {
             XResizeWindow(dpy, parent, 800, 500);
             window->set_size({810, 540});
         },
         {810, 540},
         1.0,
         {800, 500}},
        {"the host's window back",
         [&] {
             host({1080, 720});
         },
         {1080, 720}},
        {"scale 1.5",
         [&] {
             window->set_scale(1.5);
             host({1620, 1080});
         },
         {1620, 1080},
         1.5},
        {"scale 1.25, same size", [&] { window->set_scale(1.25); }, {1620, 1080}, 1.25},
        {"scale 1 again",
         [&] {
             window->set_scale(1.0);
             host({1080, 720});
         },
         {1080, 720}},
        {"hidden and shown",
         [&] {
             window->hide();
             ticks(2);
             window->show();
         },
         {1080, 720}},
        {"a preset",
         [&] {
             const auto& preset = plugin::factory_presets[1];
             for (std::size_t i = 0; i < preset.values.size(); ++i)
                 instance.params_.set_normalized(plugin::factory_value_ids[i], preset.values[i]);
         },
         {1080, 720}},
        // A view option the face's own toggle set (its click is input the window saw).
        {"high contrast",
         [&] {
             editor.face->high_contrast = true;
             window->changed(window::Change::input);
         },
         {1080, 720}},
        {"meters move",
         [&] {
             levels({0.2f, 0.3f, 0.6f, 0.1f});
         },
         {1080, 720}},
        {"meters move again",
         [&] {
             levels({0.9f, 0.05f, 0.3f, 0.7f});
         },
         {1080, 720}},
        {"shrunk while the meters move",
         [&] {
             levels({0.4f, 0.5f, 0.2f, 0.8f});
             host({900, 600});
         },
         {900, 600}},
        {"meters move at the new size",
         [&] {
             levels({0.1f, 0.9f, 0.5f, 0.3f});
         },
         {900, 600}},
        {"grown while the meters move",
         [&] {
             levels({0.6f, 0.2f, 0.7f, 0.4f});
             host({1500, 1000});
         },
         {1500, 1000}},
    };
    const std::uint64_t partial_before = window->partial_frames();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        XSync(dpy, False);
        expect_picture(step.size, step.scale, step.seen);
        if (HasFatalFailure()) return;
    }
    // Over the still face, frames in which only the meters moved were shown in part.
    if (GetParam()) {
        EXPECT_GT(window->partial_frames(), partial_before);
    }
}

// (Xlib's macro Bool stands in the way of testing::Bool.)
INSTANTIATE_TEST_SUITE_P(Frames, WindowPicture, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& case_info) {
                             return case_info.param ? "OverTheStillFace" : "Whole";
                         });

}  // namespace
