/*
 * Draws the editor's face without a window and returns the picture as RGBA bytes in memory, top
 * row first. render_offscreen checks the sizes, opens a surfaceless EGL context with its own
 * framebuffer, runs the requested frames through a FaceRenderer and reads the last one back.
 * Failures are reported as text in the result's error, and the image is then left unfilled. The
 * order of lifetimes matters: the renderer needs the GL context current from its creation to its
 * destruction, so the target outlives it.
 */
#include "window/offscreen_egl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
// Must come before the GL headers: without it glext.h declares no prototypes for the framebuffer
// and renderbuffer calls below.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "window/face_renderer.h"

namespace skarnvel::window {

// Packs a pixel as 0xRRGGBBAA, so bytes 10, 20, 30, 255 give 0x0A141EFF. Outside the image the
// result is 0, which a fully transparent black pixel gives too.
std::uint32_t Image::pixel(int x, int y) const noexcept {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    const std::uint8_t* p =
        &rgba[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4];
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

namespace {

// An EGL display, context and framebuffer, torn down in reverse order whatever happens.
class EglTarget {
  public:
    // Also cleans up after an open() that stopped halfway. A non-zero framebuffer_ implies that
    // the context became current, so the GL deletes never run without one.
    ~EglTarget() {
        if (context_ != EGL_NO_CONTEXT) {
            if (framebuffer_ != 0) {
                glDeleteFramebuffers(1, &framebuffer_);
                glDeleteRenderbuffers(1, &colour_);
            }
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
        if (display_ != EGL_NO_DISPLAY) eglTerminate(display_);
    }

    // Returns an empty string on success, otherwise the reason. On failure it just returns and
    // leaves what it has made so far to the destructor.
    std::string open(int width, int height) {
        auto get_platform_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get_platform_display == nullptr) return "EGL has no eglGetPlatformDisplayEXT";
        display_ = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY) return "no surfaceless EGL display";
        EGLint major = 0, minor = 0;
        if (!eglInitialize(display_, &major, &minor)) {
            // The destructor must not terminate a display that was never initialised.
            display_ = EGL_NO_DISPLAY;
            return "EGL initialisation failed";
        }
        // EGL creates contexts for the thread's bound API, which is OpenGL ES by default, so this
        // has to precede eglCreateContext.
        if (!eglBindAPI(EGL_OPENGL_API)) return "EGL has no desktop OpenGL";
        const EGLint attributes[] = {
            EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 2, EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context_ == EGL_NO_CONTEXT) return "no OpenGL 3.2 core context";
        // With no surface there is no default framebuffer to draw into; the renderbuffer made next
        // takes its place.
        if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return "EGL context not current";

        glGenFramebuffers(1, &framebuffer_);
        glGenRenderbuffers(1, &colour_);
        glBindRenderbuffer(GL_RENDERBUFFER, colour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return "framebuffer incomplete";
        return {};
    }

    void bind() const { glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_); }

  private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
    GLuint framebuffer_ = 0;
    GLuint colour_ = 0;
};

}  // namespace

OffscreenResult render_offscreen(editor::Face& face, editor::EditorContext& context, int width, int height,
                                 float pixel_scale, int frames, const OffscreenOptions& options) {
    OffscreenResult result;
    // Written as a negated range so that NaN, which fails both comparisons, is rejected too.
    if (!(pixel_scale >= 0.25f && pixel_scale <= 8.0f)) {
        result.error = "pixel scale must be within 0.25..8";
        return result;
    }
    // Rounds to the nearest pixel: 801 points at 1.25 are 1001.25, so 1001 pixels.
    const int px_width = static_cast<int>(std::lround(static_cast<float>(width) * pixel_scale));
    const int px_height = static_cast<int>(std::lround(static_cast<float>(height) * pixel_scale));
    if (width < 1 || height < 1 || px_width < 1 || px_height < 1 || px_width > 8192 || px_height > 8192) {
        result.error = "image size must be 1..8192 pixels a side";
        return result;
    }
    if (frames < 1) frames = 1;

    EglTarget target;
    result.error = target.open(px_width, px_height);
    if (!result.error.empty()) return result;
    {
        std::unique_ptr<FaceRenderer> renderer = FaceRenderer::create();
        if (renderer == nullptr) {
            result.error = "the OpenGL 3 renderer did not start";
            return result;
        }
        renderer->set_cached(options.cached);
        for (int i = 0; i < frames; ++i) {
            if (options.before_frame) options.before_frame(i);
            // frame() draws into whatever framebuffer is bound, and before_frame may have bound
            // another.
            target.bind();
            // `partial` keeps its default of false, so the whole framebuffer is defined when it is
            // read back.
            renderer->frame(face, context, static_cast<float>(width), static_cast<float>(height), pixel_scale);
        }
        glFinish();
        result.still_draws = renderer->still_draws();

        result.image.width = px_width;
        result.image.height = px_height;
        result.image.rgba.resize(static_cast<std::size_t>(px_width) * static_cast<std::size_t>(px_height) * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, px_width, px_height, GL_RGBA, GL_UNSIGNED_BYTE, result.image.rgba.data());
        // OpenGL's rows run bottom to top.
        const std::size_t row = static_cast<std::size_t>(px_width) * 4;
        std::vector<std::uint8_t> swap(row);
        // Swaps rows from the outside in; of 5 rows, 0 and 1 trade places with 4 and 3, and the
        // middle one stays.
        for (int y = 0; y < px_height / 2; ++y) {
            std::uint8_t* a = result.image.rgba.data() + static_cast<std::size_t>(y) * row;
            std::uint8_t* b = result.image.rgba.data() + static_cast<std::size_t>(px_height - 1 - y) * row;
            std::memcpy(swap.data(), a, row);
            std::memcpy(a, b, row);
            std::memcpy(b, swap.data(), row);
        }
        // The renderer (textures, fonts, Dear ImGui context) goes while the GL context is current.
        renderer->detach(face);
    }
    return result;
}

}  // namespace skarnvel::window
