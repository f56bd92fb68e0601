// skarnvel_editor_bench: CPU time of the editor on the GUI thread.
//
//  frame       one frame's CPU side at 1080 x 720 points: the Dear ImGui frame and the face's
//              drawing into draw lists (NewFrame, Face::draw, Render), without any renderer.
//  first open  opening the editor off-screen as the first editor of a process: the editor,
//              its Dear ImGui context with fonts and OpenGL 3 renderer, art and font uploads
//              and the three frames that let fonts and art settle, then closing it again.
//              Each figure comes from a fresh child process.
//  later open  the same open and close again in a process that has opened one before.
//
// The off-screen OpenGL context (Mesa, surfaceless EGL) stands in for the window and is made
// before timing starts. Opens are reported as the calling thread's CPU time and as the whole
// process's (which adds the software rasterizer's threads). Each line gives the minimum and the
// median of its repetitions; the machine's load average is printed alongside, since other work
// on the same cores lengthens every figure.
//
// Usage: skarnvel_editor_bench [--frames N] [--opens N] [--first-opens N]
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "editor/editor.h"
#include "editor/face.h"
#include "window/face_renderer.h"
#include "plugin/params.h"
#include "ui/fonts.h"
#include "ui/input.h"

namespace {

using namespace skarnvel;

double cpu_ms(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

struct Cpu {
    double thread = 0.0;
    double process = 0.0;
};

Cpu cpu_now() { return {cpu_ms(CLOCK_THREAD_CPUTIME_ID), cpu_ms(CLOCK_PROCESS_CPUTIME_ID)}; }

struct Stats {
    double min = 0.0;
    double median = 0.0;
};

Stats stats(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

// The editor's context with fixed meter levels; edits only change the local values.
class BenchContext final : public editor::EditorContext {
  public:
    plugin::SkarnvelParams& params() noexcept override { return params_; }
    float meter(std::uint32_t id) const noexcept override {
        return id == plugin::meter_ids[0] || id == plugin::meter_ids[1] ? 0.5f : 0.8f;
    }
    void begin_edit(std::uint32_t) noexcept override {}
    void perform_edit(std::uint32_t, double) noexcept override {}
    void end_edit(std::uint32_t) noexcept override {}

  private:
    plugin::SkarnvelParams params_;
};

// Textures that exist only as numbers: the frame figure leaves the GPU out.
class NoTextures final : public editor::TextureHost {
  public:
    ImTextureID upload(std::string_view, int, int, const std::uint8_t*) override {
        // A made-up texture name in Dear ImGui's pointer-sized texture id; never read through.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(++next_));
    }
    void release(ImTextureID) override {}

  private:
    std::uintptr_t next_ = 0x100;
};

// CPU milliseconds of each of `count` frames at 1080 x 720 points, after the fonts and art
// have settled.
std::vector<double> frame_times(int count) {
    BenchContext context;
    NoTextures textures;
    editor::Editor editor = editor::create(context.params());
    ImGuiContext* gui = ImGui::CreateContext();
    auto fonts = std::make_unique<ui::FontSet>();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {1080.0f, 720.0f};
    io.DeltaTime = 1.0f / 30.0f;
    ui::map_keys(io);
    ImGui::StyleColorsDark();
    editor::apply_theme(ImGui::GetStyle());
    fonts->install(gui);

    auto frame = [&] {
        if (fonts->needs_rebuild(1.0f)) {
            fonts->rebuild(1.0f);
            unsigned char* pixels = nullptr;
            int w = 0;
            int h = 0;
            io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        }
        ImGui::NewFrame();
        editor.face->draw(context, textures);
        ImGui::Render();
    };
    for (int i = 0; i < 10; ++i) frame();
    std::vector<double> times;
    for (int i = 0; i < count; ++i) {
        const double t0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        frame();
        times.push_back(cpu_ms(CLOCK_THREAD_CPUTIME_ID) - t0);
    }
    fonts.reset();
    ImGui::DestroyContext(gui);
    return times;
}

// A current OpenGL 3.2 core context with a 1080 x 720 framebuffer, on Mesa's surfaceless EGL.
class Target {
  public:
    ~Target() {
        if (context_ != EGL_NO_CONTEXT) {
            eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display_, context_);
        }
        if (display_ != EGL_NO_DISPLAY) eglTerminate(display_);
    }

    bool open() {
        auto get_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get_display == nullptr) return false;
        display_ = get_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr)) {
            display_ = EGL_NO_DISPLAY;
            return false;
        }
        if (!eglBindAPI(EGL_OPENGL_API)) return false;
        const EGLint attributes[] = {
            EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 2, EGL_CONTEXT_OPENGL_PROFILE_MASK,
            EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
        context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context_ == EGL_NO_CONTEXT || !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
            return false;
        GLuint framebuffer = 0;
        GLuint colour = 0;
        glGenFramebuffers(1, &framebuffer);
        glGenRenderbuffers(1, &colour);
        glBindRenderbuffer(GL_RENDERBUFFER, colour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1080, 720);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

  private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

// One open and close of the editor off-screen, as a window does it minus the window: false
// when the renderer did not start.
bool open_once(BenchContext& context, Cpu& spent) {
    const Cpu t0 = cpu_now();
    {
        editor::Editor editor = editor::create(context.params());
        std::unique_ptr<window::FaceRenderer> renderer = window::FaceRenderer::create();
        if (renderer == nullptr) return false;
        for (int i = 0; i < 3; ++i) renderer->frame(*editor.face, context, 1080.0f, 720.0f, 1.0f);
        glFinish();
        renderer->detach(*editor.face);
    }
    const Cpu t1 = cpu_now();
    spent = {t1.thread - t0.thread, t1.process - t0.process};
    return true;
}

// The first open of a fresh process: a child makes its GL context, opens once and writes the
// two figures to the pipe.
bool first_open(Cpu& spent) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        close(fds[0]);
        Target target;
        BenchContext context;
        Cpu c;
        const bool ok = target.open() && open_once(context, c);
        const ssize_t n = ok ? write(fds[1], &c, sizeof c) : 0;
        _exit(n == static_cast<ssize_t>(sizeof c) ? 0 : 1);
    }
    close(fds[1]);
    Cpu c;
    const ssize_t n = read(fds[0], &c, sizeof c);
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (n != static_cast<ssize_t>(sizeof c) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    spent = c;
    return true;
}

int parse_count(const char* text) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && v >= 1 && v <= 100000 ? static_cast<int>(v) : -1;
}

void print_open(const char* what, const std::vector<Cpu>& runs) {
    std::vector<double> thread;
    std::vector<double> process;
    for (const Cpu& c : runs) {
        thread.push_back(c.thread);
        process.push_back(c.process);
    }
    const Stats t = stats(thread);
    const Stats p = stats(process);
    std::printf(
        "%-12s thread CPU min %8.2f ms  median %8.2f ms | process CPU min %8.2f ms  median %8.2f ms  (%zu runs)\n",
        what, t.min, t.median, p.min, p.median, runs.size());
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 300;
    int opens = 10;
    int first_opens = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* target = arg == "--frames"        ? &frames
                      : arg == "--opens"       ? &opens
                      : arg == "--first-opens" ? &first_opens
                                               : nullptr;
        if (target == nullptr || i + 1 >= argc || (*target = parse_count(argv[i + 1])) < 0) {
            std::fprintf(
                stderr,
                "skarnvel_editor_bench: usage: skarnvel_editor_bench [--frames N] [--opens N] [--first-opens N]\n");
            return 2;
        }
        ++i;
    }

    double load[3] = {0.0, 0.0, 0.0};
    if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);

    // Children first: the parent touches neither EGL nor Dear ImGui before it forks.
    std::vector<Cpu> first;
    for (int i = 0; i < first_opens; ++i) {
        Cpu c;
        if (first_open(c)) first.push_back(c);
    }
    if (first.empty()) {
        std::fprintf(stderr, "skarnvel_editor_bench: the editor did not open off-screen (no OpenGL 3.2 over EGL?)\n");
        return 1;
    }

    const Stats f = stats(frame_times(frames));
    std::printf("%-12s thread CPU min %8.3f ms  median %8.3f ms  (%d frames, 1080 x 720, no GPU)\n", "frame", f.min,
                f.median, frames);

    print_open("first open", first);
    Target target;
    BenchContext context;
    Cpu c;
    if (!target.open() || !open_once(context, c)) {
        std::fprintf(stderr, "skarnvel_editor_bench: the editor did not open off-screen\n");
        return 1;
    }
    std::vector<Cpu> later;
    for (int i = 0; i < opens; ++i) {
        if (open_once(context, c)) later.push_back(c);
    }
    print_open("later open", later);
    if (getloadavg(load, 3) == 3) std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    return 0;
}
