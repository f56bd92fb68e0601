#include "window/face_renderer.h"

#include <cmath>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>  // what Windows' GL/gl.h expects to be there

#include "window/platform_win32.h"
#endif
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdint>
#include <cfloat>
#include <cstring>
#include <limits>

#include "editor/face.h"
#include "ui/fonts.h"
#include "ui/input.h"
#include "ui/interact.h"

namespace skarnvel::window {

// ---------------------------------------------------------------------------------------------
// Textures

ImTextureID GlTextureHost::upload(std::string_view, int width, int height, const std::uint8_t* rgba) {
    if (width <= 0 || height <= 0 || rgba == nullptr) return nullptr;
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    if (width > max_size || height > max_size) return nullptr;

    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (texture == 0) return nullptr;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    bool mipmaps = true;
#if defined(_WIN32)
    // opengl32.dll exports OpenGL 1.1 only; later functions come from the context's driver.
    if (auto* generate = reinterpret_cast<PFNGLGENERATEMIPMAPPROC>(win32::gl_function("glGenerateMipmap")))
        generate(GL_TEXTURE_2D);
    else
        mipmaps = false;  // a texture without its mip levels would sample as black
#else
    glGenerateMipmap(GL_TEXTURE_2D);
#endif
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
    textures_.insert(texture);
    // Dear ImGui carries the OpenGL texture name in its pointer-sized texture id.
    return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture));  // NOLINT(performance-no-int-to-ptr)
}

void GlTextureHost::release(ImTextureID texture) {
    const auto id = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(texture));
    // Only names this host made are deleted: a stale or foreign id changes nothing.
    if (textures_.erase(id) == 0) return;
    glDeleteTextures(1, &id);
}

GlTextureHost::~GlTextureHost() {
    for (GLuint id : textures_) glDeleteTextures(1, &id);
}

// ---------------------------------------------------------------------------------------------
// Context scope

ScopedContext::ScopedContext(ImGuiContext* context) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(context);
}

ScopedContext::~ScopedContext() { ImGui::SetCurrentContext(previous_); }

// ---------------------------------------------------------------------------------------------
// Draw data: comparing frames, and drawing part of a draw list

namespace {

template <class T>
void append(std::vector<unsigned char>& out, const T* data, std::size_t count) {
    if (count == 0) return;
    const std::size_t at = out.size();
    out.resize(at + count * sizeof(T));
    std::memcpy(out.data() + at, data, count * sizeof(T));
}

template <class T>
void append_value(std::vector<unsigned char>& out, const T& value) {
    append(out, &value, 1);
}

// What decides a command's pixels, field by field (the struct has padding).
void append_command(std::vector<unsigned char>& out, const ImDrawCmd& cmd, unsigned first, unsigned count) {
    append_value(out, cmd.ClipRect);
    append_value(out, cmd.TextureId);
    append_value(out, cmd.VtxOffset);
    append_value(out, first);
    append_value(out, count);
    append_value(out, reinterpret_cast<std::uintptr_t>(cmd.UserCallback));
}

// One draw list's commands, vertices and indices, appended to `out`.
void append_list(std::vector<unsigned char>& out, const ImDrawList& list) {
    for (const ImDrawCmd& cmd : list.CmdBuffer) append_command(out, cmd, cmd.IdxOffset, cmd.ElemCount);
    append(out, list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size));
    append(out, list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size));
}

// The whole frame as bytes: two frames with the same bytes draw the same pixels.
void frame_bytes(const ImDrawData& data, std::vector<unsigned char>& out) {
    out.clear();
    append_value(out, data.DisplayPos);
    append_value(out, data.DisplaySize);
    append_value(out, data.FramebufferScale);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        append_value(out, list.CmdBuffer.Size);
        append_list(out, list);
    }
}

// The part of `list` before `live` as bytes, with the framebuffer's size: the still image is
// drawn anew only when these change.
void still_bytes(const ImDrawList& list, const editor::LivePart& live, int width, int height,
                 std::vector<unsigned char>& out) {
    out.clear();
    append_value(out, width);
    append_value(out, height);
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        if (cmd.IdxOffset >= live.first_index) break;
        append_command(out, cmd, cmd.IdxOffset, std::min(cmd.ElemCount, live.first_index - cmd.IdxOffset));
    }
    append(out, list.VtxBuffer.Data, live.first_vertex);
    append(out, list.IdxBuffer.Data, live.first_index);
}

// Copies the triangles of `src` with indices [first, last) into `out`, which holds only the
// vertices [vertex_first, vertex_last): commands keep their state, indices are rebased. False
// when some triangle uses a vertex outside that range, or a command is a callback (the face has
// none): then the frame is drawn whole.
bool slice(const ImDrawList& src, unsigned first, unsigned last, unsigned vertex_first, unsigned vertex_last,
           ImDrawList& out) {
    out.CmdBuffer.resize(0);
    out.IdxBuffer.resize(0);
    out.VtxBuffer.resize(0);
    if (vertex_last < vertex_first || vertex_last > static_cast<unsigned>(src.VtxBuffer.Size) ||
        vertex_last - vertex_first > std::numeric_limits<ImDrawIdx>::max())
        return false;
    for (const ImDrawCmd& cmd : src.CmdBuffer) {
        const unsigned a = std::max(cmd.IdxOffset, first);
        const unsigned b = std::min(cmd.IdxOffset + cmd.ElemCount, last);
        if (a >= b) continue;
        if (cmd.UserCallback != nullptr) return false;
        ImDrawCmd piece = cmd;
        piece.IdxOffset = static_cast<unsigned>(out.IdxBuffer.Size);
        piece.ElemCount = b - a;
        piece.VtxOffset = 0;
        for (unsigned i = a; i < b; ++i) {
            const unsigned v = cmd.VtxOffset + src.IdxBuffer[static_cast<int>(i)];
            if (v < vertex_first || v >= vertex_last) return false;
            out.IdxBuffer.push_back(static_cast<ImDrawIdx>(v - vertex_first));
        }
        out.CmdBuffer.push_back(piece);
    }
    out.VtxBuffer.resize(static_cast<int>(vertex_last - vertex_first));
    if (vertex_last > vertex_first)
        std::copy_n(src.VtxBuffer.Data + vertex_first, vertex_last - vertex_first, out.VtxBuffer.Data);
    return true;
}

// The pixels the triangles of `list` can touch, as rectangles with a pixel to spare on every
// side, in OpenGL's framebuffer terms (from the bottom-left corner), within the framebuffer.
// Triangles are taken in drawing order and kept together while they lie near each other, so
// controls far apart (a row at the top, toggles at the bottom) get a rectangle each.
std::vector<PixelRect> bounds(const ImDrawList& list, ImVec2 scale, int fb_width, int fb_height) {
    struct Box {
        float x0, y0, x1, y1;
    };
    constexpr float gap = 16.0f;  // points between two triangles of one rectangle, at most
    std::vector<Box> boxes;
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        for (unsigned i = 0; i + 2 < cmd.ElemCount; i += 3) {
            Box t{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
            for (unsigned k = 0; k < 3; ++k) {
                const unsigned v = cmd.VtxOffset + list.IdxBuffer[static_cast<int>(cmd.IdxOffset + i + k)];
                if (v >= static_cast<unsigned>(list.VtxBuffer.Size)) continue;
                const ImVec2 p = list.VtxBuffer.Data[v].pos;
                t = {std::min(t.x0, p.x), std::min(t.y0, p.y), std::max(t.x1, p.x), std::max(t.y1, p.y)};
            }
            if (!(t.x0 <= t.x1 && t.y0 <= t.y1)) continue;
            if (!boxes.empty()) {
                Box& b = boxes.back();
                if (t.x0 <= b.x1 + gap && b.x0 - gap <= t.x1 && t.y0 <= b.y1 + gap && b.y0 - gap <= t.y1) {
                    b = {std::min(b.x0, t.x0), std::min(b.y0, t.y0), std::max(b.x1, t.x1), std::max(b.y1, t.y1)};
                    continue;
                }
            }
            boxes.push_back(t);
        }
    }
    std::vector<PixelRect> out;
    for (const Box& b : boxes) {
        const auto left = std::clamp(static_cast<int>(std::floor(b.x0 * scale.x)) - 1, 0, fb_width);
        const auto right = std::clamp(static_cast<int>(std::ceil(b.x1 * scale.x)) + 1, 0, fb_width);
        const auto top = std::clamp(static_cast<int>(std::floor(b.y0 * scale.y)) - 1, 0, fb_height);
        const auto bottom = std::clamp(static_cast<int>(std::ceil(b.y1 * scale.y)) + 1, 0, fb_height);
        if (right > left && bottom > top) out.push_back({left, fb_height - bottom, right - left, bottom - top});
    }
    return out;
}

PixelRect united(const PixelRect& a, const PixelRect& b) {
    if (a.width <= 0 || a.height <= 0) return b;
    if (b.width <= 0 || b.height <= 0) return a;
    const int x0 = std::min(a.x, b.x);
    const int y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width);
    const int y1 = std::max(a.y + a.height, b.y + b.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

bool overlap(const PixelRect& a, const PixelRect& b) {
    return a.width > 0 && a.height > 0 && b.width > 0 && b.height > 0 && a.x < b.x + b.width && b.x < a.x + a.width &&
           a.y < b.y + b.height && b.y < a.y + a.height;
}

// One draw list as bytes: two lists with the same bytes draw the same pixels.
void list_bytes(const ImDrawList& list, std::vector<unsigned char>& out) {
    out.clear();
    append_list(out, list);
}

// The framebuffer functions of OpenGL 3, which opengl32.dll does not export on Windows.
struct FramebufferApi {
    PFNGLGENFRAMEBUFFERSPROC gen = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC remove = nullptr;
    PFNGLBINDFRAMEBUFFERPROC bind = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC attach = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC status = nullptr;
    PFNGLBLITFRAMEBUFFERPROC blit = nullptr;

    [[nodiscard]] bool complete() const noexcept {
        return gen != nullptr && remove != nullptr && bind != nullptr && attach != nullptr && status != nullptr &&
               blit != nullptr;
    }
    static FramebufferApi load() noexcept {
        FramebufferApi api;
#if defined(_WIN32)
        api.gen = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(win32::gl_function("glGenFramebuffers"));
        api.remove = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(win32::gl_function("glDeleteFramebuffers"));
        api.bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(win32::gl_function("glBindFramebuffer"));
        api.attach = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(win32::gl_function("glFramebufferTexture2D"));
        api.status = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(win32::gl_function("glCheckFramebufferStatus"));
        api.blit = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(win32::gl_function("glBlitFramebuffer"));
#else
        api.gen = &glGenFramebuffers;
        api.remove = &glDeleteFramebuffers;
        api.bind = &glBindFramebuffer;
        api.attach = &glFramebufferTexture2D;
        api.status = &glCheckFramebufferStatus;
        api.blit = &glBlitFramebuffer;
#endif
        return api;
    }
};

// The face's background, so a frame that draws nothing still shows the bar colour.
void clear_to_background() {
    glClearColor(7.0f / 255.0f, 9.0f / 255.0f, 11.0f / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace

// The still part of the face drawn into a texture of the framebuffer's size (GL 3.2 core).
struct FaceRenderer::StillImage {
    FramebufferApi gl = FramebufferApi::load();
    GLuint framebuffer = 0;
    GLuint texture = 0;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> drawn_from;  // still_bytes of the image; empty: none yet
    std::vector<unsigned char> scratch;
    ImDrawList still_list{ImGui::GetDrawListSharedData()};
    ImDrawList meters_list{ImGui::GetDrawListSharedData()};
    ImDrawList after_list{ImGui::GetDrawListSharedData()};

    StillImage() = default;
    StillImage(const StillImage&) = delete;
    StillImage& operator=(const StillImage&) = delete;
    ~StillImage() {
        if (framebuffer != 0) gl.remove(1, &framebuffer);
        if (texture != 0) glDeleteTextures(1, &texture);
    }

    // A texture and framebuffer of `w` x `h` pixels; false when the driver refuses them.
    bool ensure(int w, int h) {
        if (!gl.complete()) return false;
        if (framebuffer != 0 && w == width && h == height) return true;
        if (framebuffer == 0) gl.gen(1, &framebuffer);
        if (texture == 0) glGenTextures(1, &texture);
        if (framebuffer == 0 || texture == 0) return false;
        GLint previous_texture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_texture));
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        gl.bind(GL_FRAMEBUFFER, framebuffer);
        gl.attach(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        const bool ok = gl.status(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        gl.bind(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
        drawn_from.clear();
        width = ok ? w : 0;
        height = ok ? h : 0;
        return ok;
    }
};

// ---------------------------------------------------------------------------------------------
// Renderer

std::unique_ptr<FaceRenderer> FaceRenderer::create() {
    std::unique_ptr<FaceRenderer> renderer(new FaceRenderer());
    ImGuiContext* const previous = ImGui::GetCurrentContext();
    renderer->context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(renderer->context_);
    ImGuiIO& io = ImGui::GetIO();
    // Nothing is written next to the host's executable or into its working folder.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    ui::map_keys(io);
    ImGui::StyleColorsDark();
    editor::apply_theme(ImGui::GetStyle());
    renderer->fonts_ = std::make_unique<ui::FontSet>();
    renderer->fonts_->install(renderer->context_);
    renderer->renderer_ready_ = ImGui_ImplOpenGL3_Init("#version 150");
    ImGui::SetCurrentContext(previous);
    if (!renderer->renderer_ready_) return nullptr;  // the destructor frees the context
    return renderer;
}

FaceRenderer::~FaceRenderer() {
    if (context_ == nullptr) return;
    {
        ScopedContext scope(context_);
        still_.reset();  // its GL objects, with the context current
        if (renderer_ready_) ImGui_ImplOpenGL3_Shutdown();
    }
    // The font set unhooks itself from the context's IO, so it goes first.
    fonts_.reset();
    ImGui::DestroyContext(context_);
}

void FaceRenderer::detach(editor::Face& face) noexcept {
    ScopedContext scope(context_);
    face.release_art(textures_);
    face.font_context.reset();
}

FaceRenderer::FrameResult FaceRenderer::frame(editor::Face& face, editor::EditorContext& context, float logical_width,
                                              float logical_height, float pixel_scale, bool partial) {
    FrameResult result;
    ScopedContext scope(context_);
    ImGuiIO& io = ImGui::GetIO();
    pixel_scale = std::clamp(pixel_scale, 0.25f, 8.0f);
    logical_width = std::max(logical_width, 1.0f);
    logical_height = std::max(logical_height, 1.0f);
    io.DisplaySize = ImVec2(logical_width, logical_height);
    io.DisplayFramebufferScale = ImVec2(pixel_scale, pixel_scale);

    const auto now = std::chrono::steady_clock::now();
    constexpr double nominal_step = 1.0 / 30.0;
    double gap = nominal_step;
    if (last_frame_.time_since_epoch().count() != 0) gap = std::chrono::duration<double>(now - last_frame_).count();
    last_frame_ = now;
    // The step what eases by the frame moves with: at most a second, and after a rest one
    // frame's worth. The clock itself follows the real time of the whole gap (a light held
    // for a while goes out on time, and two clicks seconds apart are no double click).
    const double step = std::clamp(rested_ ? std::min(gap, nominal_step) : gap, 1.0e-4, 1.0);
    rested_ = false;
    if (gap > step) ImGui::GetCurrentContext()->Time += gap - step;
    io.DeltaTime = static_cast<float>(step);

    result.more_input = input_.apply(io, &result.key_presses);

    if (fonts_->needs_rebuild(pixel_scale)) {
        fonts_->rebuild(pixel_scale);
        if (device_objects_) {
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
            font_texture_ = io.Fonts->TexID;
        }
    }
    if (!device_objects_) {
        // Shaders, buffers and the font texture of this GL context, made once, after the fonts:
        // the renderer would otherwise make them at NewFrame and upload the atlas a second time.
        device_objects_ = ImGui_ImplOpenGL3_CreateDeviceObjects();
        font_texture_ = io.Fonts->TexID;
    }
    // The atlas is shared with every other editor of the process; the texture is ours.
    io.Fonts->SetTexID(font_texture_);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    try {
        face.draw(context, textures_);
    } catch (...) {
        // A frame that failed half-way is closed and dropped; the next one starts afresh.
        ImGui::EndFrame();
        return result;
    }
    ImGui::Render();
    // The kit settles focus keys (Tab, Escape) when the frame ends, so this is read after.
    result.key_consumed = ui::key_consumed();
    result.wake = ui::wake_request();
    result.held = ImGui::IsAnyMouseDown() ||
                  std::any_of(std::begin(io.KeysDown), std::end(io.KeysDown), [](bool down) { return down; });
    // The two buffers trade places: the one the last frame compared with is the next one's to fill.
    frame_bytes(*ImGui::GetDrawData(), scratch_);
    result.changed = scratch_ != last_drawn_;
    last_drawn_.swap(scratch_);

    result.drawn_only = render(face, static_cast<int>(std::lround(logical_width * pixel_scale)),
                               static_cast<int>(std::lround(logical_height * pixel_scale)), partial);
    return result;
}

std::optional<std::vector<PixelRect>> FaceRenderer::render(const editor::Face& face, int fb_width, int fb_height,
                                                           bool partial) {
    ImDrawData& data = *ImGui::GetDrawData();
    glViewport(0, 0, fb_width, fb_height);
    // The still image needs the face's window first in the frame, under everything else.
    const editor::LivePart& live = face.live_part();
    const bool face_first = data.CmdListsCount > 0 && data.CmdLists[0] == live.list &&
                            live.first_index <= live.end_index && live.first_vertex <= live.end_vertex;
    if (cached_ && face_first && !still_) still_ = std::make_unique<StillImage>();
    StillImage* const still = cached_ && face_first ? still_.get() : nullptr;
    const ImDrawList* const face_list = face_first ? data.CmdLists[0] : nullptr;
    const auto whole = [&] {
        clear_to_background();
        ImGui_ImplOpenGL3_RenderDrawData(&data);
        shown_whole_ = false;
        return std::nullopt;
    };
    // The live part in two pieces: the meters, and the face's controls drawn after them.
    if (still == nullptr || !still->ensure(fb_width, fb_height) ||
        !slice(*face_list, live.first_index, live.end_index, live.first_vertex, live.end_vertex, still->meters_list) ||
        !slice(*face_list, live.end_index, static_cast<unsigned>(face_list->IdxBuffer.Size), live.end_vertex,
               static_cast<unsigned>(face_list->VtxBuffer.Size), still->after_list))
        return whole();

    GLint target = 0;
    GLint source = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &source);
    glDisable(GL_SCISSOR_TEST);
    still_bytes(*face_list, live, fb_width, fb_height, still->scratch);
    if (still->scratch != still->drawn_from) {
        if (!slice(*face_list, 0, live.first_index, 0, live.first_vertex, still->still_list)) return whole();
        shown_whole_ = false;  // a new still image: the picture shown holds the old one
        ImDrawList* lists[] = {&still->still_list};
        ImDrawData part = data;
        part.CmdLists = lists;
        part.CmdListsCount = 1;
        part.TotalVtxCount = still->still_list.VtxBuffer.Size;
        part.TotalIdxCount = still->still_list.IdxBuffer.Size;
        still->gl.bind(GL_FRAMEBUFFER, still->framebuffer);
        clear_to_background();
        ImGui_ImplOpenGL3_RenderDrawData(&part);
        still->gl.bind(GL_FRAMEBUFFER, static_cast<GLuint>(target));
        still->drawn_from.swap(still->scratch);
        ++still_draws_;
    }

    // The pieces over the still image, in the order of the whole frame: the meters, the
    // controls after them, every window over the face. Each with what it draws and where.
    std::vector<ImDrawList*> pieces{&still->meters_list, &still->after_list};
    pieces.insert(pieces.end(), data.CmdLists + 1, data.CmdLists + data.CmdListsCount);
    std::vector<Shown> now(pieces.size());
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        list_bytes(*pieces[i], now[i].bytes);
        now[i].rects = bounds(*pieces[i], data.FramebufferScale, fb_width, fb_height);
    }

    // When the picture shown already is this still image with the last pieces over it, only
    // the pieces that changed are drawn again, over the still image where they are and were;
    // a piece that did not change is drawn again only where such a rectangle covers it. The
    // rest of the framebuffer is left as it is and not shown.
    std::vector<PixelRect> copies{{0, 0, fb_width, fb_height}};
    std::vector<bool> draw(pieces.size(), true);
    const bool only_changes = partial && shown_whole_;
    if (only_changes) {
        copies.clear();
        const auto add = [&](const std::vector<PixelRect>& rects) {
            copies.insert(copies.end(), rects.begin(), rects.end());
        };
        const bool same_pieces = now.size() == shown_.size();
        for (std::size_t i = 0; i < now.size(); ++i) {
            draw[i] = !same_pieces || now[i].bytes != shown_[i].bytes;
            if (!draw[i]) continue;
            add(now[i].rects);
            if (same_pieces) add(shown_[i].rects);
        }
        if (!same_pieces)
            for (const Shown& gone : shown_) add(gone.rects);
        // One rectangle over all of them: each one shown costs the software renderer a pass of
        // its own, far more than the few pixels between them.
        const auto unite = [&] {
            PixelRect all{};
            for (const PixelRect& r : copies) all = united(all, r);
            copies.assign(1, all);
        };
        const auto covered = [&](const std::vector<PixelRect>& rects) {
            return std::any_of(rects.begin(), rects.end(), [&](const PixelRect& a) { return overlap(a, copies[0]); });
        };
        unite();
        for (bool grew = true; grew;) {
            grew = false;
            for (std::size_t i = 0; i < now.size(); ++i) {
                if (draw[i] || !covered(now[i].rects)) continue;
                draw[i] = true;
                add(now[i].rects);
                grew = true;
            }
            unite();
        }
        if (copies[0].width <= 0 || copies[0].height <= 0) copies.clear();
    }
    // The still image, pixel for pixel, where the frame draws.
    still->gl.bind(GL_READ_FRAMEBUFFER, still->framebuffer);
    still->gl.bind(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(target));
    for (const PixelRect& c : copies)
        still->gl.blit(c.x, c.y, c.x + c.width, c.y + c.height, c.x, c.y, c.x + c.width, c.y + c.height,
                       GL_COLOR_BUFFER_BIT, GL_NEAREST);
    still->gl.bind(GL_READ_FRAMEBUFFER, static_cast<GLuint>(source));
    std::vector<ImDrawList*> lists;
    ImDrawData rest = data;
    rest.TotalVtxCount = 0;
    rest.TotalIdxCount = 0;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!draw[i]) continue;
        lists.push_back(pieces[i]);
        rest.TotalVtxCount += pieces[i]->VtxBuffer.Size;
        rest.TotalIdxCount += pieces[i]->IdxBuffer.Size;
    }
    rest.CmdLists = lists.data();
    rest.CmdListsCount = static_cast<int>(lists.size());
    if (!lists.empty()) ImGui_ImplOpenGL3_RenderDrawData(&rest);
    shown_ = std::move(now);
    shown_whole_ = true;
    if (only_changes) return copies;
    return std::nullopt;
}

}  // namespace skarnvel::window
