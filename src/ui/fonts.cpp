#include "ui/fonts.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <memory>
#include <mutex>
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
// Rungs up to this size are always baked: small, cheap, and what every editor draws.
constexpr float eager_limit = 17.0f;

constexpr std::size_t rung_count = size_ladder.size();

float valid_scale(float pixels_per_point) {
    return std::isfinite(pixels_per_point) ? std::clamp(pixels_per_point, 0.5f, 4.0f) : 1.0f;
}

// The smallest rung at or above `size` points (the largest for anything bigger).
std::size_t rung_for(float size) {
    for (std::size_t i = 0; i < rung_count; ++i)
        if (size_ladder[i] >= size - 0.001f) return i;
    return rung_count - 1;
}

// What an atlas holds: the pixel scale and, per family in order, its bytes and baked rungs.
struct AtlasKey {
    struct Family {
        std::string name;
        std::span<const std::uint8_t> ttf;
        std::bitset<rung_count> rungs;
    };
    float scale = 0.0f;
    std::vector<Family> families;

    [[nodiscard]] bool operator==(const AtlasKey& other) const {
        if (scale != other.scale || families.size() != other.families.size()) return false;
        for (std::size_t i = 0; i < families.size(); ++i) {
            const Family& a = families[i];
            const Family& b = other.families[i];
            if (a.name != b.name || a.ttf.data() != b.ttf.data() || a.ttf.size() != b.ttf.size() || a.rungs != b.rungs)
                return false;
        }
        return true;
    }
};

// A baked atlas and its fonts, per family of the key and rung (null where not baked).
struct BakedAtlas {
    AtlasKey key;
    std::vector<std::array<ImFont*, rung_count>> fonts;
    ImFontAtlas atlas;
};

void bake(BakedAtlas& baked) {
    const float ppp = baked.key.scale;
    ImFontAtlas& atlas = baked.atlas;
    for (const AtlasKey::Family& family : baked.key.families) {
        std::array<ImFont*, rung_count>& fonts = baked.fonts.emplace_back();
        fonts.fill(nullptr);
        for (std::size_t i = 0; i < rung_count; ++i) {
            if (!family.rungs[i]) continue;
            ImFontConfig cfg;
            cfg.FontDataOwnedByAtlas = false;  // the bytes are embedded or owned by the caller
            const float px = size_ladder[i] * ppp;
            // Oversampling sharpens small text; large glyphs need none and would bloat the atlas.
            cfg.OversampleH = px < 18.0f ? 2 : 1;
            cfg.OversampleV = 1;
            cfg.PixelSnapH = false;
            const std::size_t n = std::min(family.name.size(), sizeof(cfg.Name) - 1);
            std::copy_n(family.name.data(), n, cfg.Name);
            // The atlas never writes to the data when it does not own it.
            void* data = const_cast<std::uint8_t*>(family.ttf.data());
            fonts[i] = atlas.AddFontFromMemoryTTF(data, static_cast<int>(family.ttf.size()), px, &cfg, glyph_ranges);
        }
    }
    atlas.Build();
    // Metrics in points: a font baked at P pixels reports P / ppp points to Dear ImGui.
    for (const auto& fonts : baked.fonts)
        for (ImFont* f : fonts)
            if (f != nullptr) f->Scale = 1.0f / ppp;
    // The RGBA copy every renderer uploads, made once here rather than by the first of them.
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
}

// Baked atlases of this process, most recently used last. Baking is most of the cost of opening
// an editor and does not depend on its window, so every font set asking for the same families,
// rungs and scale shares one atlas (its glyphs and pixels); each renderer still uploads the
// pixels into a texture of its own. A few atlases stay after their last user has gone, so the
// next editor opens without baking.
class AtlasCache {
  public:
    std::shared_ptr<BakedAtlas> get(AtlasKey key) {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = atlases_.begin(); it != atlases_.end(); ++it) {
            if ((*it)->key == key) {
                std::shared_ptr<BakedAtlas> found = *it;
                atlases_.erase(it);
                atlases_.push_back(found);
                return found;
            }
        }
        auto baked = std::make_shared<BakedAtlas>();
        baked->key = std::move(key);
        bake(*baked);
        atlases_.push_back(baked);
        // Forget the least recently used atlases that no font set holds any more.
        for (auto it = atlases_.begin(); atlases_.size() > capacity && it != atlases_.end();) {
            it = it->use_count() == 1 ? atlases_.erase(it) : std::next(it);
        }
        return baked;
    }

  private:
    // The atlases one editor goes through while its fonts settle, at one or two pixel scales.
    static constexpr std::size_t capacity = 6;
    // A lock, against the rule that threads meet through atomics and queues: the cache belongs to
    // the process, and editors of different instances may bake on different threads (hosts that
    // give each plug-in window a thread, the tools' and tests' own threads). It is taken only
    // while an editor's fonts are (re)baked, never in a steady frame and never on the audio thread.
    std::mutex mutex_;
    std::vector<std::shared_ptr<BakedAtlas>> atlases_;
};

AtlasCache& atlas_cache() {
    static AtlasCache cache;
    return cache;
}

}  // namespace

struct FontSet::Impl {
    struct Family {
        std::string name;
        std::span<const std::uint8_t> ttf;
        std::array<ImFont*, rung_count> fonts{};  // baked rungs of the current atlas
        std::bitset<rung_count> wanted;
        [[nodiscard]] bool baked() const {
            return std::any_of(fonts.begin(), fonts.end(), [](ImFont* f) { return f != nullptr; });
        }
    };
    ImGuiContext* context = nullptr;
    std::vector<Family> families;
    std::shared_ptr<BakedAtlas> atlas;  // the context's atlas, shared with other font sets
    float built_scale = 0.0f;
    bool dirty = true;

    Family* find(std::string_view name) {
        for (auto& f : families)
            if (f.name == name) return &f;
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
    if (impl_->find(name) != nullptr) return;
    if (ttf.size() < 12) return;  // not a font file; nothing to bake
    Impl::Family f{std::string(name), ttf, {}, {}};
    for (std::size_t i = 0; i < rung_count; ++i) f.wanted[i] = size_ladder[i] <= eager_limit;
    impl_->families.push_back(std::move(f));
    impl_->dirty = true;
}

bool FontSet::has_family(std::string_view name) const {
    const Impl::Family* f = impl_->find(name);
    return f != nullptr && f->baked();
}

bool FontSet::needs_rebuild(float pixels_per_point) const {
    if (impl_->dirty || valid_scale(pixels_per_point) != impl_->built_scale) return true;
    for (const auto& f : impl_->families)
        for (std::size_t i = 0; i < rung_count; ++i)
            if (f.wanted[i] && f.fonts[i] == nullptr) return true;
    return false;
}

std::span<const float> FontSet::ladder() noexcept { return size_ladder; }

void FontSet::bake_all() {
    for (auto& f : impl_->families) f.wanted.set();
}

void FontSet::rebuild(float pixels_per_point) {
    if (impl_->context == nullptr) return;
    const float ppp = valid_scale(pixels_per_point);
    if (Impl::Family* p = impl_->find(proportional_family)) p->wanted[rung_for(default_size)] = true;
    AtlasKey key;
    key.scale = ppp;
    for (const auto& family : impl_->families) key.families.push_back({family.name, family.ttf, family.wanted});
    std::shared_ptr<BakedAtlas> baked = atlas_cache().get(std::move(key));

    // The context draws from the shared atlas; an atlas of its own (from CreateContext) goes.
    ImGuiContext& context = *impl_->context;
    if (context.IO.Fonts != &baked->atlas) {
        if (context.FontAtlasOwnedByContext && context.IO.Fonts != nullptr) {
            context.IO.Fonts->Locked = false;
            IM_DELETE(context.IO.Fonts);
        }
        context.FontAtlasOwnedByContext = false;
        context.IO.Fonts = &baked->atlas;
    }
    for (std::size_t i = 0; i < impl_->families.size(); ++i) impl_->families[i].fonts = baked->fonts[i];
    impl_->atlas = std::move(baked);
    impl_->built_scale = ppp;
    impl_->dirty = false;
    context.IO.FontDefault = get(proportional_family, default_size).font;
}

FontSet::Sized FontSet::get(std::string_view family, float size) const {
    const float points = std::isfinite(size) ? size : 0.0f;
    const std::size_t want = rung_for(points);
    Impl::Family* f = impl_->find(family);
    if (f == nullptr || !f->baked()) {
        // Unknown, or added but not baked yet: ask for it, draw with the proportional family.
        if (f != nullptr) f->wanted[want] = true;
        f = impl_->find(proportional_family);
    }
    if (f == nullptr) return {nullptr, size};
    f->wanted[want] = true;
    // The rung itself, else the nearest larger baked one, else the nearest smaller one.
    for (std::size_t i = want; i < rung_count; ++i)
        if (f->fonts[i] != nullptr) return {f->fonts[i], size};
    for (std::size_t i = want; i-- > 0;)
        if (f->fonts[i] != nullptr) return {f->fonts[i], size};
    return {nullptr, size};
}

float text_width(std::string_view text, std::string_view family, float size) {
    const FontSet* set = FontSet::current();
    if (set == nullptr || text.empty()) return 0.0f;
    const FontSet::Sized f = set->get(family, size);
    if (f.font == nullptr) return 0.0f;
    return f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

}  // namespace skarnvel::ui
