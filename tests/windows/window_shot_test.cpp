// The editor window itself, in this process, photographed through its own OpenGL context: at a
// wide size the face is letterboxed, and the picture is kept as PNG (windows-wine.png).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_context.h"
#include "editor/face.h"
#include "editor_fixture.h"
#include "plugin/params.h"
#include "window/editor_window.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

using namespace editor_test;

// A picture of the editor window, RGBA rows top to bottom.
struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    [[nodiscard]] std::array<int, 3> at(int x, int y) const {
        const auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    bool write_png(const std::string& path) const {
        return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
    }
};

bool close_to(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance = 2) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

std::string output_dir() {
#ifdef SKARNVEL_SHOT_DIR
    return SKARNVEL_SHOT_DIR;
#else
    return ".";
#endif
}

class ShotContext final : public skarnvel::editor::EditorContext {
  public:
    explicit ShotContext(skarnvel::plugin::SkarnvelParams& params) : params_(params) {}
    skarnvel::plugin::SkarnvelParams& params() noexcept override { return params_; }
    float meter(std::uint32_t) const noexcept override { return 0.0f; }
    void begin_edit(std::uint32_t) noexcept override {}
    void perform_edit(std::uint32_t, double) noexcept override {}
    void end_edit(std::uint32_t) noexcept override {}

  private:
    skarnvel::plugin::SkarnvelParams& params_;
};

// Wine keeps an OpenGL child window's image where neither GDI nor another context can read
// it, so the picture comes from the editor window's own context: the frame exactly as drawn
// into the host's window. At a wide size the face is letterboxed between bars of the face's
// background colour, and the plate between them is drawn.
TEST(WindowsEditorWindow, ScreenshotOfTheWindowShowsTheLetterboxedFace) {
    using skarnvel::window::EditorWindow;
    skarnvel::plugin::SkarnvelParams params;
    auto editor = skarnvel::editor::create(params);
    ShotContext context(params);
    ParentWindow parent;
    auto window =
        EditorWindow::open(*editor.face, context, reinterpret_cast<std::uintptr_t>(parent.hwnd()), {1620, 720}, 1.0);
    ASSERT_NE(window, nullptr) << "no OpenGL 3.2 window under Wine";
    window->show();
    for (int i = 0; i < 4; ++i) {  // art and fonts arrive with the first frames
        window->idle();
        pump(30);
    }
    EXPECT_EQ(client_size(parent.child()), std::make_pair(1620, 720));
    Shot shot;
    shot.rgba = window->capture_frame();
    ASSERT_EQ(shot.rgba.size(), std::size_t{1620} * 720 * 4);
    shot.width = 1620;
    shot.height = 720;
    EXPECT_TRUE(shot.write_png(output_dir() + "/windows-wine.png"));
    const std::array<int, 3> bar{0x07, 0x09, 0x0B};
    // Bars of 270 pixels on each side of a 1080-pixel face.
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{260, 360}, std::pair{1360, 700}, std::pair{1610, 10}})
        EXPECT_TRUE(close_to(shot.at(x, y), bar)) << x << "," << y;
    int plate = 0;
    for (const auto& [x, y] : {std::pair{300, 300}, std::pair{810, 360}, std::pair{600, 650}, std::pair{1200, 100}})
        plate += close_to(shot.at(x, y), bar, 6) ? 0 : 1;
    EXPECT_EQ(plate, 4) << "the plate is drawn between the bars";
    window.reset();
    EXPECT_TRUE(parent.children().empty());
}

}  // namespace
