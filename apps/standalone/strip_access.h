// The settings strip as screen readers see it: one node of the widget kit's accessibility record
// (ui/a11y.h, the vocabulary the access room's bridges speak) per button, and a bridge's
// requests turned into the strip's own actions. The platform files run the bridge of their
// system for the program's window, with the face's own tree embedded in it. Main thread.
#pragma once

#include <optional>
#include <vector>

#include "strip.h"
#include "ui/a11y.h"

namespace skarnvel::standalone {

// A button's place in the window, in pixels.
struct StripRect {
    int x = 0, y = 0, w = 0, h = 0;
};

// The strip's nodes: each button with its name and its value as the strip shows it ("Input",
// "USB Audio"; the presets' "Previous preset", "Preset", "Next preset", and Save, Rename and
// Delete by their labels), a push button whose choice is its state in words (Node::status, a reader's
// description, so the change is heard: readers take a combo box's new text only after typing)
// and a check box for Mute (checked while muted); the focused one while the strip has the
// keyboard. `rects` holds one rectangle
// per control, as last drawn.
// `status_on`: the control that had the focus when the status line last changed (the status
// then follows its state in words, so a reader hears it where it arose, and not again on every
// other control), none for none.
[[nodiscard]] std::vector<ui::a11y::Node> strip_nodes(const Strip& strip, const StripRect* rects,
                                                      std::optional<Control> status_on);

// The control a node of strip_nodes() stands for; none for any other id.
[[nodiscard]] std::optional<Control> strip_control(ImGuiID id);

// A bridge's request on a node: Focus focuses its button, Activate works it as a click does,
// Increment and Decrement step to the next or the previous choice. Returns true when the strip
// took the focus (the platform file then gives its window the keyboard). Anything else is
// ignored.
bool strip_request(Strip& strip, ImGuiID id, ui::a11y::Action action);

}  // namespace skarnvel::standalone
