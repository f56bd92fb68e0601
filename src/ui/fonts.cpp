#include "ui/fonts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "assets/embed.h"

SKARNVEL_EMBEDDED(skarnvel_font_dejavu_sans);
SKARNVEL_EMBEDDED(skarnvel_font_dejavu_sans_mono);

namespace skarnvel::ui {
namespace {

// Nominal sizes in points, about 10 to 15 % apart: any size from 8 to 40 points is drawn from
// a font baked at most one rung larger, so scaled-down glyphs stay sharp.
constexpr std::array<float, 14> size_ladder = {8.0f,  9.0f,  10.0f, 11.0f, 12.0f, 13.5f, 15.0f,
                                               17.0f, 19.5f, 22.5f, 26.0f, 30.0f, 35.0f, 40.0f};

// Basic Latin and Latin-1 Supplement.
constexpr ImWchar glyph_ranges[] = {0x0020, 0x00FF, 0};

// The default font of the context (tooltips and plain ImGui text), in points.
constexpr float default_size = 13.5f;

float valid_scale(float pixels_per_point) {
    return std::isfinite(pixels_per_point) ? std::clamp(pixels_per_point, 0.5f, 4.0f) : 1.0f;
}

}  // namespace

struct FontSet::Impl {
    struct Family {
        std::string name;
        std::span<const std::uint8_t> ttf;
        std::vector<ImFont*> fonts;  // one per ladder rung, after a rebuild
    };
    ImGuiContext* context = nullptr;
    std::vector<Family> families;
    float built_scale = 0.0f;
    bool dirty = true;

    const Family* find(std::string_view name) const {
        for (const auto& f : families)
            if (f.name == name && !f.fonts.empty()) return &f;
        return nullptr;
    }
};

FontSet::FontSet() : impl_(new Impl) {
    add_family(proportional_family, assets::bytes(skarnvel_font_dejavu_sans, skarnvel_font_dejavu_sans_end));
    add_family(monospace_family, assets::bytes(skarnvel_font_dejavu_sans_mono, skarnvel_font_dejavu_sans_mono_end));
}

// The set never touches its context here: the context may already be gone (hosts destroy the
// context first; its atlas then owns no font of ours any more).
FontSet::~FontSet() { delete impl_; }

void FontSet::install(ImGuiContext* context) {
    if (context == nullptr) return;
    impl_->context = context;
    context->IO.UserData = this;
    impl_->dirty = true;
}

FontSet* FontSet::current() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    return ctx != nullptr ? static_cast<FontSet*>(ctx->IO.UserData) : nullptr;
}

void FontSet::add_family(std::string_view name, std::span<const std::uint8_t> ttf) {
    for (const auto& f : impl_->families)
        if (f.name == name) return;
    if (ttf.size() < 12) return;  // not a font file; nothing to bake
    impl_->families.push_back({std::string(name), ttf, {}});
    impl_->dirty = true;
}

bool FontSet::has_family(std::string_view name) const { return impl_->find(name) != nullptr; }

bool FontSet::needs_rebuild(float pixels_per_point) const {
    return impl_->dirty || valid_scale(pixels_per_point) != impl_->built_scale;
}

std::span<const float> FontSet::ladder() noexcept { return size_ladder; }

void FontSet::rebuild(float pixels_per_point) {
    if (impl_->context == nullptr) return;
    const float ppp = valid_scale(pixels_per_point);
    ImFontAtlas* atlas = impl_->context->IO.Fonts;
    atlas->Clear();
    for (auto& family : impl_->families) {
        family.fonts.clear();
        for (float points : size_ladder) {
            ImFontConfig cfg;
            cfg.FontDataOwnedByAtlas = false;  // the bytes are embedded or owned by the caller
            const float px = points * ppp;
            // Oversampling sharpens small text; large glyphs need none and would bloat the atlas.
            cfg.OversampleH = px < 18.0f ? 2 : 1;
            cfg.OversampleV = 1;
            cfg.PixelSnapH = false;
            const std::size_t n = std::min(family.name.size(), sizeof(cfg.Name) - 1);
            std::copy_n(family.name.data(), n, cfg.Name);
            // The atlas never writes to the data when it does not own it.
            void* data = const_cast<std::uint8_t*>(family.ttf.data());
            ImFont* font = atlas->AddFontFromMemoryTTF(data, static_cast<int>(family.ttf.size()), px, &cfg, glyph_ranges);
            if (font != nullptr) family.fonts.push_back(font);
        }
    }
    atlas->Build();
    for (auto& family : impl_->families) {
        // Metrics in points: a font baked at P pixels reports P / ppp points to Dear ImGui.
        for (ImFont* f : family.fonts) f->Scale = 1.0f / ppp;
    }
    impl_->built_scale = ppp;
    impl_->dirty = false;
    const Sized def = get(proportional_family, default_size);
    impl_->context->IO.FontDefault = def.font;
}

FontSet::Sized FontSet::get(std::string_view family, float size) const {
    const Impl::Family* f = impl_->find(family);
    if (f == nullptr) f = impl_->find(proportional_family);
    if (f == nullptr) {
        for (const auto& any : impl_->families)
            if (!any.fonts.empty()) f = &any;
    }
    if (f == nullptr) return {nullptr, size};
    const float px = (std::isfinite(size) ? size : 0.0f) * impl_->built_scale;
    for (ImFont* font : f->fonts) {
        if (font->FontSize >= px - 0.01f) return {font, size};
    }
    return {f->fonts.back(), size};
}

float text_width(std::string_view text, std::string_view family, float size) {
    const FontSet* set = FontSet::current();
    if (set == nullptr || text.empty()) return 0.0f;
    const FontSet::Sized f = set->get(family, size);
    if (f.font == nullptr) return 0.0f;
    return f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

}  // namespace skarnvel::ui
