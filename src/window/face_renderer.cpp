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
#include <cstring>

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
// Draw data: telling a frame that changed something from one that did not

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

// The whole frame as bytes: two frames with the same bytes draw the same pixels.
void frame_bytes(const ImDrawData& data, std::vector<unsigned char>& out) {
    out.clear();
    append_value(out, data.DisplayPos);
    append_value(out, data.DisplaySize);
    append_value(out, data.FramebufferScale);
    for (int n = 0; n < data.CmdListsCount; ++n) {
        const ImDrawList& list = *data.CmdLists[n];
        append_value(out, list.CmdBuffer.Size);
        for (const ImDrawCmd& cmd : list.CmdBuffer) append_command(out, cmd, cmd.IdxOffset, cmd.ElemCount);
        append(out, list.VtxBuffer.Data, static_cast<std::size_t>(list.VtxBuffer.Size));
        append(out, list.IdxBuffer.Data, static_cast<std::size_t>(list.IdxBuffer.Size));
    }
}

}  // namespace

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
                                              float logical_height, float pixel_scale) {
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
    {
        std::vector<unsigned char> bytes;
        bytes.swap(scratch_);
        frame_bytes(*ImGui::GetDrawData(), bytes);
        result.changed = bytes != last_drawn_;
        last_drawn_.swap(bytes);
        scratch_.swap(bytes);
    }

    const auto fb_width = static_cast<GLsizei>(std::lround(logical_width * pixel_scale));
    const auto fb_height = static_cast<GLsizei>(std::lround(logical_height * pixel_scale));
    glViewport(0, 0, fb_width, fb_height);
    // The face's own background, so a frame that draws nothing still shows the bar colour.
    glClearColor(7.0f / 255.0f, 9.0f / 255.0f, 11.0f / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    return result;
}

}  // namespace skarnvel::window
