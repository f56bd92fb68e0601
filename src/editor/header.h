// Header, preset selector and view options: the pieces tests and tools reach directly.
#pragma once

#include <string>
#include <string_view>

#include <imgui.h>

#include "plugin/factory_presets.h"
#include "ui/color.h"
#include "ui/skin.h"

namespace skarnvel::editor {

// Lays out "SKARNVEL" in the title family at `size` with 0.32 size after every letter; draws
// it at `pos` in `colour` when a painter is given. Returns the laid-out size.
ImVec2 paint_header(ImDrawList* painter, ImVec2 pos, float size, ui::Color colour);

struct PresetRowFlags {
    bool framed = false;
    bool highlighted = false;
    bool chevron = false;
};
void paint_preset_row(ImDrawList* painter, const ui::Rect& rect, std::string_view text, PresetRowFlags flags, float s,
                      const ui::Skin& skin);

// Sixteen complete gestures: Mode first, then the fifteen continuous parameters; Bypass untouched.
void load_preset(ui::GestureSink& sink, const plugin::FactoryPreset& preset);

// 'HIGH CONTRAST  ON' / 'HIGH CONTRAST  OFF' (two spaces).
[[nodiscard]] std::string view_toggle_text(std::string_view label, bool checked);

// One view option in the current window; true when activated in this frame.
bool view_toggle(const ui::Rect& rect, float s, const ui::Skin& skin, std::string_view label, bool checked);

}  // namespace skarnvel::editor
