// Shared records of the widget kit: rectangles, the drawing Skin, edit gestures and the
// interaction response every widget returns.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <imgui.h>

#include "ui/color.h"

namespace skarnvel::ui {

// An axis-aligned rectangle in screen points (min is the top-left corner).
struct Rect {
    ImVec2 min{0.0f, 0.0f};
    ImVec2 max{0.0f, 0.0f};

    [[nodiscard]] float width() const noexcept { return max.x - min.x; }
    [[nodiscard]] float height() const noexcept { return max.y - min.y; }
    [[nodiscard]] ImVec2 center() const noexcept { return {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f}; }
    [[nodiscard]] Rect grown(float by) const noexcept { return {{min.x - by, min.y - by}, {max.x + by, max.y + by}}; }
    // Edges included.
    [[nodiscard]] bool contains(ImVec2 p) const noexcept {
        return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
    }
};

// The drawing record the editor fills each frame. An image slot holds a texture of the
// current context's renderer, or null for none.
struct Skin {
    static constexpr std::size_t knob_art_slot = 0;
    static constexpr std::size_t lamp_lit_slot = 4;
    static constexpr std::size_t lamp_unlit_slot = 5;

    std::array<ImTextureID, 8> images{};
    Color accent = hex(0xEC6A24);
    Color ink = hex(0xF0EAE4);
    Color secondary = hex(0xCCC7C2);
    Color dark = hex(0x040B14);
    Color line = hex(0x462B1C);
    bool high_contrast = false;
    bool reduced_motion = false;

    [[nodiscard]] ImTextureID knob_art() const noexcept { return images[knob_art_slot]; }
    [[nodiscard]] ImTextureID lamp_lit() const noexcept { return images[lamp_lit_slot]; }
    [[nodiscard]] ImTextureID lamp_unlit() const noexcept { return images[lamp_unlit_slot]; }
};

// One step of a host edit: Begin, Set(value), End.
struct GestureEvent {
    enum class Kind : std::uint8_t { Begin, Set, End };
    Kind kind = Kind::Begin;
    float value = 0.0f;  // read for Set only

    [[nodiscard]] static constexpr GestureEvent begin() noexcept { return {Kind::Begin, 0.0f}; }
    [[nodiscard]] static constexpr GestureEvent set(float v) noexcept { return {Kind::Set, v}; }
    [[nodiscard]] static constexpr GestureEvent end() noexcept { return {Kind::End, 0.0f}; }
    friend constexpr bool operator==(const GestureEvent& a, const GestureEvent& b) noexcept {
        return a.kind == b.kind && (a.kind != Kind::Set || a.value == b.value);
    }
};

// Receives the edits of the widgets, synchronously, on the GUI thread; must not block.
class GestureSink {
  public:
    virtual ~GestureSink() = default;
    virtual void gesture(std::uint32_t id, GestureEvent event) = 0;
    // The context menu of parameter `id` was asked for at `point` (screen points of the current
    // context): a secondary click on its control, or the menu key or Shift+F10 while the control
    // has focus. What the menu is, and whether there is one, is for the receiver to decide.
    virtual void context_menu(std::uint32_t /*id*/, ImVec2 /*point*/) {}
};

// What a widget reports about its interactive area in this frame.
struct Response {
    ImGuiID id = 0;
    Rect rect;
    bool hovered = false;    // pointer over the area (and no other item holds the pointer)
    bool focused = false;    // holds the kit's keyboard focus (draw the focus ring)
    bool active = false;     // held by the pointer (a drag or a press in progress)
    bool clicked = false;    // primary click released on the area in this frame
    bool activated = false;  // click, Space/Enter while focused, or an assistive "activate"
    // Where a context menu for this control was asked for in this frame (secondary click while
    // no control holds the pointer; menu key or Shift+F10 while focused: the control's centre).
    std::optional<ImVec2> menu;
};

}  // namespace skarnvel::ui
