// The font set: families, the size ladder, pixel scales and atlas size.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "assets/embed.h"
#include "ui/fonts.h"
#include "ui/imgui_fixture.h"

SKARNVEL_EMBEDDED(skarnvel_font_dejavu_sans);

namespace skarnvel::ui {
namespace {

// A context of its own with a fully baked set (the shared test atlas is not rebuilt).
struct OwnContext {
    explicit OwnContext(float ppp) : previous(ImGui::GetCurrentContext()), context(ImGui::CreateContext()) {
        ImGui::SetCurrentContext(context);
        set.install(context);
        set.bake_all();
        set.rebuild(ppp);
        unsigned char* pixels = nullptr;
        context->IO.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ~OwnContext() {
        ImGui::DestroyContext(context);
        ImGui::SetCurrentContext(previous);
    }
    ImGuiContext* previous;
    ImGuiContext* context;
    FontSet set;
    int width = 0;
    int height = 0;
};

TEST(Fonts, NearestBakedSizeAtOrAbove) {
    for (float ppp : {1.0f, 2.0f}) {
        OwnContext own(ppp);
        const FontSet& set = own.set;
        EXPECT_TRUE(set.has_family(proportional_family));
        EXPECT_TRUE(set.has_family(monospace_family));
        EXPECT_FALSE(set.has_family("skarnvel-title"));
        for (float size : {6.0f, 8.0f, 9.5f, 12.0f, 17.25f, 40.0f, 60.0f}) {
            const FontSet::Sized s = set.get(proportional_family, size);
            ASSERT_NE(s.font, nullptr);
            EXPECT_EQ(s.size, size);
            const float px = size * ppp;
            if (px <= 40.0f * ppp) {
                EXPECT_GE(s.font->FontSize, px - 0.01f) << size;
                EXPECT_LE(s.font->FontSize, px * 1.2f + 8.0f * ppp) << size;  // the next rung, not any larger one
            }
        }
        EXPECT_NE(set.get(monospace_family, 10.0f).font, set.get(proportional_family, 10.0f).font);
        // Unknown families fall back to the proportional one.
        EXPECT_EQ(set.get("nope", 10.0f).font, set.get(proportional_family, 10.0f).font);
        // Sizes are in points whatever the pixel scale; widths grow with the size.
        const float w10 = text_width("CHAINSAW MIX", proportional_family, 10.0f);
        const float w20 = text_width("CHAINSAW MIX", proportional_family, 20.0f);
        EXPECT_GT(w10, 40.0f);
        EXPECT_LT(w10, 100.0f);
        EXPECT_NEAR(w20, 2.0f * w10, 0.1f * w10);
        EXPECT_NEAR(text_width("0000", monospace_family, 10.0f), 2.0f * text_width("00", monospace_family, 10.0f),
                    0.01f);
        EXPECT_EQ(text_width("", proportional_family, 10.0f), 0.0f);
        // The default font reports its size in points.
        EXPECT_NEAR(own.context->IO.FontDefault->FontSize * own.context->IO.FontDefault->Scale, 13.5f, 0.01f);
        EXPECT_LE(own.width, 4096);
        EXPECT_LE(own.height, 4096);
    }
}

TEST(Fonts, AddedFamiliesNeedARebuild) {
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGuiContext* ctx = ImGui::CreateContext();
    {
        FontSet set;
        set.install(ctx);
        EXPECT_TRUE(set.needs_rebuild(1.0f));
        set.rebuild(1.0f);
        EXPECT_FALSE(set.needs_rebuild(1.0f));
        EXPECT_TRUE(set.needs_rebuild(1.5f));

        const auto ttf = assets::bytes(skarnvel_font_dejavu_sans, skarnvel_font_dejavu_sans_end);
        set.add_family(proportional_family, ttf);  // exists: nothing changes
        EXPECT_FALSE(set.needs_rebuild(1.0f));
        set.add_family("skarnvel-title", ttf);
        EXPECT_TRUE(set.needs_rebuild(1.0f));
        EXPECT_FALSE(set.has_family("skarnvel-title"));
        set.rebuild(1.0f);
        EXPECT_TRUE(set.has_family("skarnvel-title"));
        EXPECT_NE(set.get("skarnvel-title", 13.0f).font, nullptr);

        // Large rungs are baked once asked for; until then the nearest baked one serves.
        const FontSet::Sized before = set.get(proportional_family, 30.0f);
        ASSERT_NE(before.font, nullptr);
        EXPECT_LT(before.font->FontSize, 30.0f);
        EXPECT_TRUE(set.needs_rebuild(1.0f));
        set.rebuild(1.0f);
        EXPECT_FLOAT_EQ(set.get(proportional_family, 30.0f).font->FontSize, 30.0f);
        EXPECT_FALSE(set.needs_rebuild(1.0f));

        set.add_family("junk", {});  // not a font: ignored
        EXPECT_FALSE(set.needs_rebuild(1.0f));
        // Junk pixel scales bake at 1.
        EXPECT_FALSE(set.needs_rebuild(std::numeric_limits<float>::quiet_NaN()));
        ImGui::SetCurrentContext(ctx);
        EXPECT_EQ(FontSet::current(), &set);
        ImGui::DestroyContext(ctx);
    }
    ImGui::SetCurrentContext(previous);
}

}  // namespace
}  // namespace skarnvel::ui
