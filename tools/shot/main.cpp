// skarnvel-shot: the editor as a picture, rendered off-screen with the same code as a window.
#include <cstdio>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#include "editor/editor.h"
#include "editor/face.h"
#include "window/offscreen_egl.h"
#include "options.h"
#include "plugin/factory_presets.h"
#include "plugin/params.h"

namespace {

using namespace skarnvel;

// Edits made while rendering (none are expected without input) only change the local values.
class ShotContext final : public editor::EditorContext {
  public:
    // Keeps a reference to the parameters but its own copy of the meter levels, so `params` has to
    // outlive the context.
    ShotContext(plugin::SkarnvelParams& params, const std::array<float, 4>& meters)
        : params_(params), meters_(meters) {}
    plugin::SkarnvelParams& params() noexcept override { return params_; }
    // Linear search that pairs the two arrays by position: the level at index i belongs to the id
    // at index i of `meter_ids`, so both must keep the same order. An unknown id reads as 0.
    float meter(std::uint32_t id) const noexcept override {
        for (std::size_t i = 0; i < plugin::meter_ids.size(); ++i) {
            if (plugin::meter_ids[i] == id) return meters_[i];
        }
        return 0.0f;
    }
    void begin_edit(std::uint32_t) noexcept override {}
    void perform_edit(std::uint32_t, double) noexcept override {}
    void end_edit(std::uint32_t) noexcept override {}

  private:
    plugin::SkarnvelParams& params_;
    std::array<float, 4> meters_;
};

// Returns 0 on success or after printing help, 1 when rendering or writing fails, and 2 for a bad
// command line. The parse error is tested before `help`, so it wins when both are set.
int run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const shot::Parsed parsed = shot::parse(args);
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "skarnvel-shot: %s (see --help)\n", parsed.error.c_str());
        return 2;
    }
    const shot::Options& o = parsed.options;
    if (o.help) {
        std::fputs(shot::usage(), stdout);
        return 0;
    }

    plugin::SkarnvelParams params;
    // Values are layered and later writes win: preset first, then single values in their given
    // order, then bypass. Moving the preset down would overwrite the explicit values. Presets
    // carry normalized numbers, `o.values` plain ones, hence the different setters.
    if (o.preset) {
        for (const auto& t : plugin::targets(plugin::factory_presets[static_cast<std::size_t>(*o.preset)])) {
            params.set_normalized(t.id, t.normalized);
        }
    }
    for (const auto& [id, plain] : o.values) params.set_plain(id, plain);
    if (o.bypass) params.set_plain(plugin::param_id::bypass, 1.0);

    editor::Editor editor = editor::create(params);
    editor.face->high_contrast = o.high_contrast;
    editor.face->reduced_motion = o.reduced_motion;
    editor.face->preset_menu_open = o.preset_menu;
    ShotContext context(params, o.meters);

    const auto result = window::render_offscreen(*editor.face, context, o.width, o.height, o.scale, 3);
    if (!result.error.empty()) {
        std::fprintf(stderr, "skarnvel-shot: off-screen rendering failed: %s\n", result.error.c_str());
        return 1;
    }
    const auto& image = result.image;
    // The last argument is the row stride in bytes: four 8-bit channels per pixel without padding,
    // so a row of 1080 pixels takes 4320. A return of 0 means failure.
    if (stbi_write_png(o.output.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4) == 0) {
        std::fprintf(stderr, "skarnvel-shot: cannot write '%s'\n", o.output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Exceptions end here as a message and exit code 1, the same code as a failed render.
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "skarnvel-shot: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "skarnvel-shot: unexpected failure\n");
    }
    return 1;
}
