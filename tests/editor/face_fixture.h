// A headless editor: one Dear ImGui context with the kit's font set, a recording editor
// context and a fake renderer, driven frame by frame with simulated pointer and keys.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "editor/editor.h"
#include "editor/face.h"
#include "plugin/params.h"
#include "ui/a11y.h"
#include "ui/fonts.h"
#include "ui/input.h"

namespace skarnvel::editor::fake {

// One host edit call as the editor made it.
struct Edit {
    enum class Kind { Begin, Perform, End };
    Kind kind;
    std::uint32_t id;
    double value = 0.0;

    friend bool operator==(const Edit&, const Edit&) = default;
};

class FakeContext final : public EditorContext {
  public:
    plugin::SkarnvelParams& params() noexcept override { return params_; }
    float meter(std::uint32_t id) const noexcept override { return meters_.read(id); }
    void begin_edit(std::uint32_t id) noexcept override { edits.push_back({Edit::Kind::Begin, id}); }
    void perform_edit(std::uint32_t id, double v) noexcept override { edits.push_back({Edit::Kind::Perform, id, v}); }
    void end_edit(std::uint32_t id) noexcept override { edits.push_back({Edit::Kind::End, id}); }
    bool may_write() const noexcept override { return writable; }

    void set_meter(std::uint32_t id, float v) { meters_.write(id, v); }

    std::vector<Edit> edits;
    bool writable = true;

  private:
    plugin::SkarnvelParams params_;
    plugin::MeterStore meters_;
};

class FakeTextures final : public TextureHost {
  public:
    ImTextureID upload(std::string_view name, int width, int height, const std::uint8_t* rgba) override {
        uploads.push_back({std::string(name), width, height, rgba != nullptr});
        return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(++next));
    }
    void release(ImTextureID t) override { released.push_back(t); }

    struct Upload {
        std::string name;
        int width;
        int height;
        bool pixels;
    };
    std::vector<Upload> uploads;
    std::vector<ImTextureID> released;
    std::uintptr_t next = 0x100;
};

class Harness {
  public:
    explicit Harness(ImVec2 size = {1080.0f, 720.0f}) : context_(ImGui::CreateContext()) {
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = size;
        io.DeltaTime = 1.0f / 30.0f;
        ui::map_keys(io);
        apply_theme(ImGui::GetStyle());
        fonts_->install(context_);
        bake();
        editor_ = create(ctx.params());
    }
    ~Harness() {
        ImGui::SetCurrentContext(context_);
        fonts_.reset();  // it unregisters itself from the context
        ImGui::DestroyContext(context_);
    }
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    Face& face() { return *editor_.face; }

    // One whole frame: NewFrame, the face, Render.
    void frame(float dt = 1.0f / 30.0f) {
        ImGui::SetCurrentContext(context_);
        if (fonts_->needs_rebuild(1.0f)) bake();
        ImGuiIO& io = ImGui::GetIO();
        io.DeltaTime = dt;
        ImGui::NewFrame();
        face().draw(ctx, textures);
        ImGui::Render();
    }

    void move(ImVec2 p) { ImGui::GetIO().MousePos = p; }
    // Press in one frame, release in the next, at p.
    void click(ImVec2 p) {
        move(p);
        ImGui::GetIO().MouseDown[0] = true;
        frame();
        ImGui::GetIO().MouseDown[0] = false;
        frame();
    }
    void key(ImGuiKey k) {
        ImGuiIO& io = ImGui::GetIO();
        ui::feed_key(io, k, true);
        frame();
        ui::feed_key(io, k, false);
        frame();
    }

    const ui::a11y::Node* node(std::string_view text) {
        ImGui::SetCurrentContext(context_);
        return ui::a11y::tree().find_text(text);
    }

    // The face's root window draw list of the last frame.
    const ImDrawList& root_list() {
        ImGui::SetCurrentContext(context_);
        return *ImGui::FindWindowByName("skarnvel-face")->DrawList;
    }
    // How many vertices of the root list carry this straight-alpha colour.
    int vertices_of(ImU32 colour) {
        int n = 0;
        for (const ImDrawVert& v : root_list().VtxBuffer) n += v.col == colour ? 1 : 0;
        return n;
    }

    FakeContext ctx;
    FakeTextures textures;

  private:
    void bake() {
        fonts_->rebuild(1.0f);
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }

    ImGuiContext* context_;
    std::unique_ptr<ui::FontSet> fonts_ = std::make_unique<ui::FontSet>();
    Editor editor_;
};

}  // namespace skarnvel::editor::fake
