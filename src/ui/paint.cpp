/*
 * Turns the kit's colours and rectangles into Dear ImGui draw list calls. Shapes and text pass
 * their colour through im, so the style's opacity fades them alike. measure and centred_text both
 * take their font from font_for, so a measured width belongs to the font and size that are drawn.
 * Shapes are appended in call order, so a later one covers an earlier one.
 */
#include "ui/paint.h"

#include <imgui_internal.h>

#include <algorithm>
#include <array>

#include "ui/fonts.h"
#include "ui/knob.h"

namespace skarnvel::ui {

void arc(ImDrawList* draw, ImVec2 c, float r, float a, float b, int count, Color color, float width) {
    const ImU32 col = im(color);
    if ((col & IM_COL32_A_MASK) == 0) return;
    std::array<ImVec2, 64> pts{};
    // The cap keeps the writes inside pts, and the floor of 2 keeps count - 1 from being a zero
    // divisor. With 41 points from 0 to 1, neighbours lie 0.025 apart.
    count = std::clamp(count, 2, static_cast<int>(pts.size()));
    for (int i = 0; i < count; ++i) {
        const float v = a + (b - a) * static_cast<float>(i) / static_cast<float>(count - 1);
        pts[static_cast<std::size_t>(i)] = angle_point(c, value_angle(v), r);
    }
    draw->AddPolyline(pts.data(), count, col, ImDrawFlags_None, width);
}

// The stroke is centred on its path, so the path moves inward by half the width and its rounding
// shrinks as much: rounding 4 with width 2 gives a path rounding of 3.
void stroke_inside(ImDrawList* draw, const Rect& rect, float rounding, Color color, float w) {
    const float h = w * 0.5f;
    draw->AddRect({rect.min.x + h, rect.min.y + h}, {rect.max.x - h, rect.max.y - h}, im(color),
                  std::max(rounding - h, 0.0f), ImDrawFlags_None, w);
}

// A rounding of 0 stays 0 instead of growing with the path, so square corners stay sharp.
void stroke_outside(ImDrawList* draw, const Rect& rect, float rounding, Color color, float w) {
    const float h = w * 0.5f;
    draw->AddRect({rect.min.x - h, rect.min.y - h}, {rect.max.x + h, rect.max.y + h}, im(color),
                  rounding > 0.0f ? rounding + h : 0.0f, ImDrawFlags_None, w);
}

void fill_rect(ImDrawList* draw, const Rect& rect, float rounding, Color color) {
    draw->AddRectFilled(rect.min, rect.max, im(color), rounding);
}

void fill_gradient(ImDrawList* draw, const Rect& rect, Color top, Color bottom) {
    const ImVec2 corners[4] = {rect.min, ImVec2{rect.max.x, rect.min.y}, rect.max, ImVec2{rect.min.x, rect.max.y}};
    const ImU32 colours[4] = {im(top), im(top), im(bottom), im(bottom)};
    const ImVec2 uv = draw->_Data->TexUvWhitePixel;
    draw->PrimReserve(6, 4);
    // Read after PrimReserve, which may restart the index count at a new vertex offset, and before
    // PrimWriteVtx, which advances it. The reserved counts must match the six indices and four
    // vertices written here.
    const auto base = static_cast<ImDrawIdx>(draw->_VtxCurrentIdx);
    for (int i : {0, 1, 2, 0, 2, 3}) draw->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
    for (int i = 0; i < 4; ++i) draw->PrimWriteVtx(corners[i], uv, colours[i]);
}

void disc(ImDrawList* draw, ImVec2 c, float r, Color color) {
    // Segment count 0 lets Dear ImGui choose one from the radius; the test also drops a NaN
    // radius.
    if (r > 0.0f) draw->AddCircleFilled(c, r, im(color), 0);
}

void ring(ImDrawList* draw, ImVec2 c, float r, Color color, float w) {
    if (r > 0.0f) draw->AddCircle(c, r, im(color), 0, w);
}

namespace {

FontSet::Sized font_for(std::string_view family, float size) {
    if (const FontSet* set = FontSet::current()) {
        const FontSet::Sized f = set->get(family, size);
        if (f.font != nullptr) return f;
    }
    return {ImGui::GetFont(), size};
}

}  // namespace

float measure(std::string_view family, float size, std::string_view text) {
    const FontSet::Sized f = font_for(family, size);
    if (f.font == nullptr || text.empty()) return 0.0f;
    return f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, text.data(), text.data() + text.size()).x;
}

void centred_text(ImDrawList* draw, std::string_view family, float size, ImVec2 centre, Color color,
                  std::string_view text, float tracking) {
    const FontSet::Sized f = font_for(family, size);
    if (f.font == nullptr || text.empty()) return;
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImU32 col = im(color);
    const float height = f.size;
    // Written as a negation so that a NaN tracking also takes the plain path.
    if (!(tracking > 0.0f)) {
        const ImVec2 sz = f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, begin, end);
        draw->AddText(f.font, f.size, {centre.x - sz.x * 0.5f, centre.y - height * 0.5f}, col, begin, end);
        return;
    }
    // Letter by letter, each followed by the tracking; the block is centred without the last gap.
    float width = 0.0f;
    int letters = 0;
    for (const char* p = begin; p < end;) {
        unsigned int cp = 0;
        const int n = ImTextCharFromUtf8(&cp, p, end);
        width += f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, p, p + n).x;
        ++letters;
        p += n > 0 ? n : 1;
    }
    width += tracking * static_cast<float>(std::max(letters - 1, 0));
    // Three letters 6 wide with tracking 2 give 18 + 4 = 22, so they start at -11, -3 and 5 from
    // the centre.
    float x = centre.x - width * 0.5f;
    for (const char* p = begin; p < end;) {
        unsigned int cp = 0;
        int n = ImTextCharFromUtf8(&cp, p, end);
        n = n > 0 ? n : 1;
        draw->AddText(f.font, f.size, {x, centre.y - height * 0.5f}, col, p, p + n);
        x += f.font->CalcTextSizeA(f.size, FLT_MAX, 0.0f, p, p + n).x + tracking;
        p += n;
    }
}

}  // namespace skarnvel::ui
