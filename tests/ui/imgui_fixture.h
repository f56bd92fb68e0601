// Headless Dear ImGui frames for widget and editor tests: a context of its own with the kit's
// font set, a built atlas (no GPU), simulated pointer, wheel, modifiers and keys, and a
// recording gesture sink. Typical use:
//
//   ImGuiFixture f;
//   f.frame([&] { knob.show_at(geometry, 1.0f, skin, f.sink); });    // hover nothing
//   f.move_to({50, 50}); f.press(); f.frame(...); f.move_by({0, -110}); f.frame(...); ...
//
// Input set between frames applies to the next frame(). Keys are pressed for one frame by
// tap(), or held with key_down()/key_up() (held keys auto-repeat after io.KeyRepeatDelay).
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ui/fonts.h"
#include "ui/input.h"
#include "ui/skin.h"

namespace skarnvel::ui::test {

struct RecordedGesture {
    std::uint32_t id = 0;
    GestureEvent event;
    friend bool operator==(const RecordedGesture& a, const RecordedGesture& b) {
        return a.id == b.id && a.event == b.event;
    }
};

inline void PrintTo(const RecordedGesture& g, std::ostream* os) {
    static const char* const kinds[] = {"Begin", "Set", "End"};
    *os << g.id << ":" << kinds[static_cast<int>(g.event.kind)];
    if (g.event.kind == GestureEvent::Kind::Set) *os << "(" << g.event.value << ")";
}

class RecordingSink final : public GestureSink {
  public:
    void gesture(std::uint32_t id, GestureEvent event) override { events.push_back({id, event}); }
    void context_menu(std::uint32_t id, ImVec2 point) override { menus.push_back({id, point}); }
    std::vector<RecordedGesture> events;
    std::vector<std::pair<std::uint32_t, ImVec2>> menus;  // context-menu requests

    // Begin, Set(v), End for `id`.
    static std::vector<RecordedGesture> complete(std::uint32_t id, float v) {
        return {{id, GestureEvent::begin()}, {id, GestureEvent::set(v)}, {id, GestureEvent::end()}};
    }
    std::vector<float> set_values() const {
        std::vector<float> out;
        for (const auto& e : events)
            if (e.event.kind == GestureEvent::Kind::Set) out.push_back(e.event.value);
        return out;
    }
    void clear() {
        events.clear();
        menus.clear();
    }
};

// Baking fonts takes a noticeable fraction of a second, so every fixture of a test process
// shares one baked atlas (and its FontSet) per pixel scale; each fixture still has a context of
// its own. The shared atlas is never rebuilt: it holds the rungs up to 17 points, and larger
// text is drawn from the 17-point rung (metrics scale with the size all the same).
class SharedFonts {
  public:
    static SharedFonts& get(float pixels_per_point) {
        static std::vector<std::unique_ptr<SharedFonts>> all;
        for (auto& s : all)
            if (s->ppp_ == pixels_per_point) return *s;
        return *all.emplace_back(new SharedFonts(pixels_per_point));
    }
    ~SharedFonts() { ImGui::DestroyContext(context_); }

    ImFontAtlas* atlas() const { return context_->IO.Fonts; }
    ImFont* default_font() const { return context_->IO.FontDefault; }

    FontSet fonts;
    int width = 0;
    int height = 0;

  private:
    explicit SharedFonts(float ppp) : ppp_(ppp) {
        ImGuiContext* previous = ImGui::GetCurrentContext();
        context_ = ImGui::CreateContext();
        fonts.install(context_);
        fonts.rebuild(ppp);
        unsigned char* pixels = nullptr;
        context_->IO.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        context_->IO.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1)));
        ImGui::SetCurrentContext(previous);
    }
    float ppp_;
    ImGuiContext* context_ = nullptr;
};

class ImGuiFixture {
  public:
    explicit ImGuiFixture(ImVec2 display = {1080.0f, 720.0f}, float pixels_per_point = 1.0f) {
        SharedFonts& shared = SharedFonts::get(pixels_per_point);
        previous_ = ImGui::GetCurrentContext();
        context_ = ImGui::CreateContext(shared.atlas());
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = display;
        io.DisplayFramebufferScale = {pixels_per_point, pixels_per_point};
        io.DeltaTime = 1.0f / 30.0f;
        io.FontDefault = shared.default_font();
        map_keys(io);
        shared.fonts.install(context_);
        fonts_ = &shared.fonts;
        atlas_width = shared.width;
        atlas_height = shared.height;
    }
    ~ImGuiFixture() {
        ImGui::DestroyContext(context_);
        ImGui::SetCurrentContext(previous_ == context_ ? nullptr : previous_);
    }
    ImGuiFixture(const ImGuiFixture&) = delete;
    ImGuiFixture& operator=(const ImGuiFixture&) = delete;

    ImGuiContext* context() const { return context_; }
    FontSet& fonts() { return *fonts_; }
    ImGuiIO& io() { return ImGui::GetIO(); }

    // Runs one frame: NewFrame, a full-screen window "root" (no background, padding or
    // scrolling), `body`, then Render. Single-frame inputs (wheel, taps) are cleared after it.
    // A tap of a key that the last frame saw down first runs one frame (same body) with it up.
    void frame(const std::function<void()>& body) {
        ImGui::SetCurrentContext(context_);
        ImGuiIO& io = ImGui::GetIO();
        bool again = false;
        for (int k : taps_) again |= io.KeysDownDuration[k] >= 0.0f;
        if (again) {
            std::vector<int> taps;
            taps.swap(taps_);
            run(body);
            taps_.swap(taps);
        }
        for (int k : taps_) io.KeysDown[k] = true;
        run(body);
        for (int k : taps_) io.KeysDown[k] = held_[static_cast<std::size_t>(k)];
        taps_.clear();
    }
    // Runs `count` frames with the same body.
    void frames_of(int count, const std::function<void()>& body) {
        for (int i = 0; i < count; ++i) frame(body);
    }

    // Pointer.
    void move_to(ImVec2 p) { io().MousePos = p; }
    void move_by(ImVec2 d) { io().MousePos = {io().MousePos.x + d.x, io().MousePos.y + d.y}; }
    void press(int button = 0) { io().MouseDown[button] = true; }
    void release(int button = 0) { io().MouseDown[button] = false; }
    void wheel(float delta) { io().MouseWheel = delta; }
    // Makes the next press a single click, however soon it follows the last one.
    void forget_clicks() {
        for (double& t : io().MouseClickedTime) t = -1.0e9;
    }

    // Modifiers.
    void shift(bool on) { io().KeyShift = on; }
    void ctrl(bool on) { io().KeyCtrl = on; }
    void alt(bool on) { io().KeyAlt = on; }

    // Keys: a press lasting the next frame only, or held until key_up.
    void tap(ImGuiKey key) { taps_.push_back(key); }
    void key_down(ImGuiKey key) {
        held_[static_cast<std::size_t>(key)] = true;
        feed_key(io(), key, true);
    }
    void key_up(ImGuiKey key) {
        held_[static_cast<std::size_t>(key)] = false;
        feed_key(io(), key, false);
    }

    // The draw list of the root window in the last frame.
    ImDrawList* draw_list() const { return window_ != nullptr ? window_->DrawList : nullptr; }
    // Vertex colours of the root window in the last frame.
    std::vector<ImU32> colours() const {
        std::vector<ImU32> out;
        if (ImDrawList* d = draw_list())
            for (const ImDrawVert& v : d->VtxBuffer) out.push_back(v.col);
        return out;
    }
    bool has_colour(ImU32 c) const {
        for (ImU32 x : colours())
            if (x == c) return true;
        return false;
    }
    // Texture ids referenced by the draw commands of the root window in the last frame.
    std::vector<ImTextureID> textures() const {
        std::vector<ImTextureID> out;
        if (ImDrawList* d = draw_list())
            for (const ImDrawCmd& c : d->CmdBuffer)
                if (c.ElemCount > 0) out.push_back(c.TextureId);
        return out;
    }

    int atlas_width = 0;
    int atlas_height = 0;
    int frames = 0;
    RecordingSink sink;

  private:
    void run(const std::function<void()>& body) {
        ImGuiIO& io = ImGui::GetIO();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0.0f, 0.0f});
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
        ImGui::Begin("root", nullptr,
                     ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                         ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                         ImGuiWindowFlags_NoBackground);
        ImGui::PopStyleVar(2);
        window_ = ImGui::GetCurrentWindow();
        if (body) body();
        ImGui::End();
        ImGui::Render();
        io.MouseWheel = 0.0f;
        ++frames;
    }

    ImGuiContext* previous_ = nullptr;
    ImGuiContext* context_ = nullptr;
    ImGuiWindow* window_ = nullptr;
    FontSet* fonts_ = nullptr;
    std::vector<int> taps_;
    bool held_[kit_key_count] = {};
};

}  // namespace skarnvel::ui::test
