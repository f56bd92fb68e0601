/*
 * Draws one frame of the pedal face and holds the text, outline and colour helpers that its parts
 * share. Face::draw first settles what belongs to the current Dear ImGui context, the uploaded art
 * and the title font, then gathers layout, skin and one reading of Bypass in a Frame and hands it
 * to the paint functions in a fixed order inside a single root window. The art, its context and
 * its texture host are kept between frames; a shutdown hook flips a shared flag when that context
 * dies, and the next draw checks the flag before it uses any texture.
 */
#include "editor/face.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "editor/face_parts.h"
#include "ui/knob.h"

namespace skarnvel::editor {

// ---- numbers ----------------------------------------------------------------------------

float corner(float k_times_s) noexcept {
    // NaN is caught first because clamp would pass it through; 4.0 at a scale of 1.4 rounds to 6,
    // and infinity ends at 255.
    const float r = std::round(k_times_s);
    return std::isnan(r) ? 0.0f : std::clamp(r, 0.0f, 255.0f);
}

// ---- fonts and text ---------------------------------------------------------------------

namespace {

// GetFont needs a current context. Without one the font is null, which text_width takes as zero
// width and the drawing helpers as nothing to draw.
Font fallback_font(float size) {
    ImFont* font = ImGui::GetCurrentContext() != nullptr ? ImGui::GetFont() : nullptr;
    return {font, size};
}

Font family(std::string_view name, float size) {
    if (const ui::FontSet* set = ui::FontSet::current(); set != nullptr && set->has_family(name)) {
        const Font f = set->get(name, size);
        if (f.font != nullptr) return f;
    }
    return fallback_font(size);
}

// Byte length of the UTF-8 character starting at `p` (at least 1, never past `end`).
std::size_t char_length(const char* p, const char* end) {
    unsigned int c = 0;
    const int n = ImTextCharFromUtf8(&c, p, end);
    // The floor of 1 ends the loops in spaced_width and spaced_text, should the decoder report no
    // bytes.
    return static_cast<std::size_t>(std::max(n, 1));
}

}  // namespace

Font family_font(float size) {
    if (const ui::FontSet* set = ui::FontSet::current(); set != nullptr && set->has_family(title_family)) {
        const Font f = set->get(title_family, size);
        if (f.font != nullptr) return f;
    }
    return proportional_font(size);
}

Font proportional_font(float size) { return family(ui::proportional_family, size); }
Font monospace_font(float size) { return family(ui::monospace_family, size); }

float text_width(std::string_view text, const Font& font) {
    if (font.font == nullptr || text.empty()) return 0.0f;
    return font.font->CalcTextSizeA(font.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

float text_height(const Font& font) { return font.size; }

float spaced_width(std::string_view text, const Font& font, float spacing) {
    float w = 0.0f;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const std::size_t n = char_length(p, end);
        // The spacing follows the last character too: three characters of 10 with spacing 2 make
        // 36, not 34. spaced_text advances the same way, and the two must stay in step.
        w += text_width({p, n}, font) + spacing;
        p += n;
    }
    return w;
}

void spaced_text(ImDrawList* painter, ImVec2 pos, std::string_view text, const Font& font, float spacing,
                 Color colour) {
    if (font.font == nullptr) return;
    const ImU32 c = im(colour);
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const std::size_t n = char_length(p, end);
        painter->AddText(font.font, font.size, pos, c, p, p + n);
        pos.x += text_width({p, n}, font) + spacing;
        p += n;
    }
}

std::optional<float> best_size(std::string_view text, float start, float width) {
    float size = start;
    // Bounded: from any start the size reaches 10 in finitely many half-point steps.
    for (int guard = 0; guard < 100000; ++guard) {
        if (text_width(text, family_font(size)) <= width) return size;
        if (!(size > 10.0f)) return std::nullopt;
        size = std::max(size - 0.5f, 10.0f);
    }
    return std::nullopt;
}

// pos is the point of the text box that the anchor names, and the result is its top-left corner:
// RightBottom at (100, 50) with a 30 x 12 box gives (70, 38).
ImVec2 anchored(ImVec2 pos, Anchor anchor, ImVec2 size) noexcept {
    switch (anchor) {
        case Anchor::LeftTop:
            return pos;
        case Anchor::LeftCenter:
            return {pos.x, pos.y - size.y / 2};
        case Anchor::CenterCenter:
            return {pos.x - size.x / 2, pos.y - size.y / 2};
        case Anchor::CenterBottom:
            return {pos.x - size.x / 2, pos.y - size.y};
        case Anchor::RightCenter:
            return {pos.x - size.x, pos.y - size.y / 2};
        case Anchor::RightBottom:
            return {pos.x - size.x, pos.y - size.y};
    }
    return pos;
}

ui::Rect anchored_text(ImDrawList* painter, ImVec2 pos, Anchor anchor, std::string_view text, const Font& font,
                       Color colour) {
    const ImVec2 size{text_width(text, font), text_height(font)};
    const ImVec2 at = anchored(pos, anchor, size);
    if (font.font != nullptr && !text.empty()) {
        painter->AddText(font.font, font.size, at, im(colour), text.data(), text.data() + text.size());
    }
    return {at, {at.x + size.x, at.y + size.y}};
}

ui::Rect shadow_text(ImDrawList* painter, ImVec2 pos, Anchor anchor, std::string_view text, const Font& font,
                     Color colour, float offset) {
    anchored_text(painter, {pos.x + offset, pos.y + 1.2f * offset}, anchor, text, font, black(230));
    return anchored_text(painter, pos, anchor, text, font, colour);
}

// ---- shapes -----------------------------------------------------------------------------

void focus_rect(ImDrawList* painter, const ui::Rect& rect, float s, const ui::Skin& skin) {
    const ui::Rect r = rect.grown(2.5f * s);
    const float rounding = corner(4.0f * s);
    if (skin.high_contrast) {
        const float w = 2.5f * std::max(s, 1.0f);
        // The stroke is centred on its outline, so moving the outline and its rounding out by w /
        // 2 keeps the inner edge on r.
        const ui::Rect out = r.grown(w / 2);
        painter->AddRect(out.min, out.max, im(white()), rounding + w / 2, 0, w);
        return;
    }
    const float m = std::max(s, 0.8f);
    painter->AddRect(r.min, r.max, im(black(220)), rounding, 0, 4.5f * m);
    painter->AddRect(r.min, r.max, im(skin.ink), rounding, 0, 2.0f * m);
}

// ---- the frame --------------------------------------------------------------------------

ui::Skin make_skin(const Face& face) {
    // Built anew for each frame, so a changed contrast or motion setting shows at the next draw.
    // The skin only borrows the texture handles; Art::release gives them back.
    ui::Skin skin;
    if (face.art) {
        skin.images[ui::Skin::knob_art_slot] = face.art->knob_image;
        skin.images[ui::Skin::lamp_lit_slot] = face.art->lamp_on_image;
        skin.images[ui::Skin::lamp_unlit_slot] = face.art->lamp_off_image;
        skin.images[6] = face.art->footswitch_image;
    }
    if (face.high_contrast) {
        skin.accent = ui::hex(0xFFFFFF);
        skin.ink = ui::hex(0xFFFFFF);
        skin.secondary = ui::hex(0xDCDCDC);
        skin.dark = ui::hex(0x000000);
        skin.line = ui::hex(0x505050);
    } else {
        skin.accent = ui::hex(0xEC6A24);
        skin.ink = ui::hex(0xF0EAE4);
        skin.secondary = ui::hex(0xCCC7C2);
        skin.dark = ui::hex(0x040B14);
        skin.line = ui::hex(0x462B1C);
    }
    skin.high_contrast = face.high_contrast;
    skin.reduced_motion = face.reduced_motion;
    return skin;
}

namespace {

// One shutdown hook per context, shared by every Face drawn in it, flips `alive` when the
// context is destroyed.
struct ContextWatch {
    // Shared with the faces, so the flag outlives both this record and the context.
    std::shared_ptr<bool> alive;
};
constexpr ImGuiID context_watch_owner = 0x5C4A11FEu;

void on_context_shutdown(ImGuiContext* /*context*/, ImGuiContextHook* hook) {
    auto* watch = static_cast<ContextWatch*>(hook->UserData);
    if (watch == nullptr) return;
    *watch->alive = false;
    // The hook owns the watch. Clearing UserData as well keeps a second call, or watch_context,
    // from using the deleted record.
    delete watch;
    hook->UserData = nullptr;
}

std::shared_ptr<bool> watch_context(ImGuiContext& context) {
    // A hook already in place is shared, so the list does not grow with each face or each reload
    // of the art.
    for (const ImGuiContextHook& hook : context.Hooks) {
        if (hook.Owner == context_watch_owner && hook.UserData != nullptr) {
            return static_cast<ContextWatch*>(hook.UserData)->alive;
        }
    }
    auto alive = std::make_shared<bool>(true);
    ImGuiContextHook hook;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Owner = context_watch_owner;
    hook.Callback = on_context_shutdown;
    hook.UserData = new ContextWatch{alive};
    // Dear ImGui stores a copy of the hook, so the local may go; the new ContextWatch lives until
    // the shutdown callback deletes it.
    ImGui::AddContextHook(&context, &hook);
    return alive;
}

}  // namespace

void Face::release_art(TextureHost& textures) noexcept {
    // Only the host that uploaded the textures may take them back; with another one the handles
    // are just forgotten. font_context stays, so the next draw loads the art again but does not
    // add the title font twice.
    if (art && art_host_ == &textures) art->release(textures);
    art.reset();
    art_context = nullptr;
    art_host_ = nullptr;
    art_context_alive_.reset();
}

void Face::draw(EditorContext& context, TextureHost& textures) {
    ImGuiContext* const gui = ImGui::GetCurrentContext();
    // Cleared before the early return, so that no draw list pointer from an earlier frame is left
    // behind.
    live_part_ = {};
    if (gui == nullptr) return;

    // 1. Art belongs to one context's renderer: upload anew when the context changed. The old
    //    textures go back to their renderer only if it is the one in hand; a renderer that
    //    is gone took its textures with it, and their names may already be reused.
    if (art_context_alive_ && !*art_context_alive_) {
        // Its context was destroyed (and with it, as a rule, its renderer): forget the art
        // and font without touching them, even if a new context now has the same address.
        art.reset();
        art_host_ = nullptr;
        art_context = nullptr;
        font_context.reset();
        art_context_alive_.reset();
    }
    if (!art || art_context != gui) {
        if (art && art_host_ == &textures) art->release(textures);
        art.reset();
        art = Art::load(textures);
        art_context = gui;
        art_host_ = &textures;
        art_context_alive_ = watch_context(*gui);
    }
    // 2. Title font, once per context; the family becomes usable after the host's next
    //    atlas rebuild, and family_font falls back to the proportional family until then.
    if (!font_context || *font_context != gui) {
        if (ui::FontSet* set = ui::FontSet::current(); set != nullptr && !title_font_bytes().empty()) {
            set->add_family(title_family, title_font_bytes());
            // Set only once the font was handed over, so a frame without a current FontSet leaves
            // the next one to try again.
            font_context = gui;
        }
    }

    ImGuiIO& io = ImGui::GetIO();
    // 3. Layout for the whole window.
    const FaceLayout layout = FaceLayout::create({{0.0f, 0.0f}, io.DisplaySize});
    // 4. One reading of Bypass drives all dimming of the frame.
    const bool bypassed = static_cast<float>(context.normalized(plugin::param_id::bypass)) >= 0.5f;

    HostSink sink(context);
    Frame f{*this, context, sink, layout, make_skin(*this), layout.scale, bypassed, bypassed ? 0.5f : 1.0f, nullptr};

    ImGui::SetNextWindowPos({0.0f, 0.0f});
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0.0f, 0.0f});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    constexpr ImGuiWindowFlags root_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                            ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                            ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoBackground |
                                            ImGuiWindowFlags_NoNav;
    // The name seeds the ids made in this window, footswitch_id's among them, so renaming it
    // changes them. End has to follow whatever Begin returns.
    ImGui::Begin("skarnvel-face", nullptr, root_flags);
    // Begin has read the three values by now; popping them here keeps them from tooltips and other
    // windows opened later in the frame.
    ImGui::PopStyleVar(3);
    f.painter = ImGui::GetWindowDrawList();

    // 6. Background over the whole window; what the face does not cover stays this colour.
    f.painter->AddRectFilled({0.0f, 0.0f}, io.DisplaySize, im(ui::hex(0x07090B)));
    paint_plate(f);     // 7
    paint_header(f);    // 8
    paint_sections(f);  // 9
    bypass_column(f);   // 10
    // The meters' part of the draw list as a half-open range: with 900 indices before paint_meters
    // and 1200 after, it is 900 to 1200. Anything drawn between this line and the end marks would
    // count as meters.
    live_part_ = {f.painter, static_cast<unsigned>(f.painter->IdxBuffer.Size),
                  static_cast<unsigned>(f.painter->VtxBuffer.Size), 0, 0};
    paint_meters(f);  // 11
    live_part_.end_index = static_cast<unsigned>(f.painter->IdxBuffer.Size);
    live_part_.end_vertex = static_cast<unsigned>(f.painter->VtxBuffer.Size);
    preset_selector(f);  // 12
    view_options(f);     // 13
    ImGui::End();
    // 14. The next frame is due after repaint_interval; the host's ~30 Hz tick provides it.
}

}  // namespace skarnvel::editor
