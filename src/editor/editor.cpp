/*
 * Restyles Dear ImGui's dark theme and makes what one editor window needs. apply_theme writes only
 * to the style it is given, and create builds a new Face on each call, so two windows never share
 * one. Neither calls the other, so the theme has to be applied separately.
 */
#include "editor/editor.h"

#include <imgui.h>

#include "editor/face.h"

namespace skarnvel::editor {
namespace {

// Maps 0 to 255 onto 0 to 1 without clamping: 0xEC becomes about 0.925.
ImVec4 colour(int r, int g, int b, int a = 255) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            static_cast<float>(a) / 255.0f};
}

}  // namespace

void apply_theme(ImGuiStyle& style) {
    // Must come first, since it fills in the colour table and would undo the overrides. Colours
    // not set below keep their dark theme values.
    ImGui::StyleColorsDark(&style);
    ImVec4* c = style.Colors;
    const ImVec4 text = colour(0xF0, 0xEA, 0xE4);
    const ImVec4 window = colour(0x06, 0x0D, 0x16);
    const ImVec4 border = colour(0x46, 0x2B, 0x1C);
    const ImVec4 inactive = colour(0x1C, 0x22, 0x28);
    const ImVec4 hovered = colour(0x1A, 0x27, 0x36);
    const ImVec4 active = colour(0x60, 0x2F, 0x14);
    const ImVec4 orange = colour(0xEC, 0x6A, 0x24);

    c[ImGuiCol_Text] = text;
    c[ImGuiCol_WindowBg] = window;
    c[ImGuiCol_PopupBg] = window;
    c[ImGuiCol_Border] = border;
    c[ImGuiCol_ChildBg] = colour(0x07, 0x09, 0x0B);      // panel fill
    c[ImGuiCol_MenuBarBg] = colour(0x08, 0x10, 0x1A);    // faint background
    c[ImGuiCol_ScrollbarBg] = colour(0x04, 0x06, 0x08);  // extreme background
    c[ImGuiCol_FrameBg] = inactive;
    c[ImGuiCol_FrameBgHovered] = hovered;
    c[ImGuiCol_FrameBgActive] = active;
    c[ImGuiCol_Button] = inactive;
    c[ImGuiCol_ButtonHovered] = hovered;
    c[ImGuiCol_ButtonActive] = active;
    c[ImGuiCol_Header] = inactive;
    c[ImGuiCol_HeaderHovered] = hovered;
    c[ImGuiCol_HeaderActive] = active;
    c[ImGuiCol_SliderGrab] = text;
    c[ImGuiCol_SliderGrabActive] = orange;
    c[ImGuiCol_CheckMark] = text;
    c[ImGuiCol_Separator] = colour(0x38, 0x4B, 0x60);
    c[ImGuiCol_SeparatorHovered] = orange;
    c[ImGuiCol_SeparatorActive] = orange;
    // Alpha 115 is about 0.45, so the field's background still shows through a selection.
    c[ImGuiCol_TextSelectedBg] = colour(0xEC, 0x6A, 0x24, 115);
    c[ImGuiCol_NavHighlight] = orange;

    style.WindowBorderSize = 1.0f;
    style.PopupBorderSize = 1.0f;
    style.FrameBorderSize = 1.0f;
    style.FrameRounding = 2.0f;
    style.GrabRounding = 2.0f;
    style.PopupRounding = 2.0f;
    style.TabRounding = 2.0f;
}

// The returned Editor owns the Face. Its header only declares that type, so code that destroys an
// Editor needs the full definition from editor/face.h.
Editor create(plugin::SkarnvelParams& /*params*/) {
    // The face reads and writes parameters through the EditorContext of each frame, so it
    // keeps no reference to the set.
    return Editor{creation_values, std::make_unique<Face>()};
}

}  // namespace skarnvel::editor
