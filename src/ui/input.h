// How the window host (and the tests) feed keys to a context so that the widgets see them.
// Dear ImGui 1.86 reads keys from io.KeysDown[] through io.KeyMap; the kit maps every
// ImGuiKey_* to its own index (KeyMap[k] = k), so a key is fed by setting KeysDown[k].
// Keys Dear ImGui 1.86 has no name for (the menu key, F10) sit right after ImGuiKey_COUNT in
// io.KeysDown and are fed the same way with the kit's own numbers below.
// Modifiers go to io.KeyCtrl, io.KeyShift, io.KeyAlt and io.KeySuper as usual.
#pragma once

#include <imgui.h>

namespace skarnvel::ui {

// The kit's own key numbers, fed like ImGuiKey_* values.
inline constexpr ImGuiKey key_menu = ImGuiKey_COUNT;      // the context-menu key
inline constexpr ImGuiKey key_f10 = ImGuiKey_COUNT + 1;   // with Shift: the context menu, too
inline constexpr int kit_key_count = ImGuiKey_COUNT + 2;  // every key the kit reads is below this

// Call once after creating a context (idempotent).
inline void map_keys(ImGuiIO& io) noexcept {
    for (int k = 0; k < ImGuiKey_COUNT; ++k) io.KeyMap[k] = k;
}

// Key down/up of one of the ImGuiKey_* keys or the kit's own, before NewFrame. Unknown keys are
// ignored.
inline void feed_key(ImGuiIO& io, ImGuiKey key, bool down) noexcept {
    if (key >= 0 && key < kit_key_count) io.KeysDown[key] = down;
}

// Releases every key and modifier (on focus loss, so no key stays stuck down).
inline void release_keys(ImGuiIO& io) noexcept {
    for (bool& k : io.KeysDown) k = false;
    io.KeyCtrl = io.KeyShift = io.KeyAlt = io.KeySuper = false;
}

// Raw pointer motion in points (positive y downward), added between frames by a host that
// has it. Dear ImGui 1.86 floors the pointer position to whole points, so the pointer delta
// loses sub-point motion (fine drags on high-density screens); when motion was added before a
// frame, knob drags in that frame use it instead of the pointer delta.
void add_pointer_motion(float dx, float dy) noexcept;

// Whether a widget of the kit used a key press in the last frame of the current context
// (arrows, Page keys, Home/End, Space/Enter, Tab moving focus, Escape clearing focus). The host
// passes key events no widget used on to the DAW. Valid after the frame, until the next one.
[[nodiscard]] bool key_consumed() noexcept;

}  // namespace skarnvel::ui
