#include "strip_access.h"

#include <string>

namespace skarnvel::standalone {

namespace {

using ui::a11y::Action;
using ui::a11y::bit;
using ui::a11y::Node;
using ui::a11y::Role;

// Ids of the strip's nodes: fixed, so a reader keeps its place across frames.
constexpr ImGuiID first_id = 0x53545200u;

// What follows `prefix` in `label`, or `label` itself.
std::string after(const std::string& label, const std::string& prefix) {
    return label.compare(0, prefix.size(), prefix) == 0 ? label.substr(prefix.size()) : label;
}

}  // namespace

std::optional<Control> strip_control(ImGuiID id) {
    if (id < first_id || id >= first_id + static_cast<ImGuiID>(control_count)) return std::nullopt;
    return static_cast<Control>(id - first_id);
}

std::vector<Node> strip_nodes(const Strip& strip, const StripRect* rects, std::optional<Control> status_on) {
    std::vector<Node> out;
    for (int i = 0; i < control_count; ++i) {
        const auto control = static_cast<Control>(i);
        const std::string label = strip.label(control);
        Node n;
        n.id = first_id + static_cast<ImGuiID>(i);
        n.role = Role::Button;
        n.text = label;
        n.actions = bit(Action::Focus) | bit(Action::Activate) | bit(Action::Increment) | bit(Action::Decrement);
        // The name stays; the value is the choice as the button words it ("none" until the
        // device runs, when the button shows its bare name).
        switch (control) {
            case Control::Input:
                n.name = "Input";
                n.value_text = after(label, "Input: ");
                break;
            case Control::Output:
                n.name = "Output";
                n.value_text = after(label, "Output: ");
                break;
            case Control::Channel:
                n.name = "Channel";
                n.value_text = label == "Channel" ? "none" : label;
                break;
            case Control::Rate:
                n.name = "Rate";
                n.value_text = label == "Rate" ? "none" : label;
                break;
            case Control::Buffer:
                n.name = "Buffer";
                n.value_text = label == "Buffer" ? "none" : after(label, "Buffer ");
                break;
            case Control::Mute:
                n.role = Role::CheckBox;
                n.text = "Mute";
                n.checked = strip.muted();
                n.actions = bit(Action::Focus) | bit(Action::Activate);
                break;
            case Control::Midi:
                n.name = "MIDI";
                n.value_text = after(label, "MIDI: ");
                break;
            case Control::LearnTarget:
                n.name = "Learn control";
                n.value_text = after(label, "Control: ");
                break;
            case Control::Learn:
                n.role = Role::Button;
                n.text = "Learn";
                // While it waits, readers hear that after its name.
                n.status = label == "Learn" ? "" : "waiting for a controller";
                n.actions = bit(Action::Focus) | bit(Action::Activate);
                break;
            case Control::Mappings:
                n.role = Role::Button;
                n.name = "MIDI controllers";
                n.value_text = label;
                n.actions = bit(Action::Focus) | bit(Action::Activate);
                break;
            case Control::PresetPrevious:
                n.name = "Previous preset";
                n.actions = bit(Action::Focus) | bit(Action::Activate);
                break;
            case Control::Preset:
                n.name = "Preset";
                n.value_text = strip.typing() ? "name: " + strip.typed() : after(label, "Preset: ");
                break;
            case Control::PresetNext:
                n.name = "Next preset";
                n.actions = bit(Action::Focus) | bit(Action::Activate);
                break;
            default:
                // Save, rename, delete (their label is their name: "Replace" while they ask), and
                // a button this table does not know yet: its label, worked by a click.
                n.actions = bit(Action::Focus) | bit(Action::Activate);
                break;
        }
        // The choice is the button's state in words, as the face's footswitch says "engaged":
        // readers speak it after the name and role, and again, alone, when it changes.
        if (!n.value_text.empty()) n.status = std::move(n.value_text);
        n.value_text.clear();
        // The status line ("No sound: ...", a question, a preset saved) is said where it arose.
        if (status_on == control && !strip.status().empty())
            n.status = n.status.empty() ? strip.status() : n.status + ". " + strip.status();
        n.focused = strip.focused() == control;
        const StripRect& r = rects[i];
        n.bounds = {{static_cast<float>(r.x), static_cast<float>(r.y)},
                    {static_cast<float>(r.x + r.w), static_cast<float>(r.y + r.h)}};
        out.push_back(std::move(n));
    }
    return out;
}

bool strip_request(Strip& strip, ImGuiID id, Action action) {
    const auto control = strip_control(id);
    if (!control) return false;
    switch (action) {
        case Action::Focus:
            strip.focus(*control);
            return true;
        case Action::Activate:
            strip.act(*control, 1);
            return false;
        case Action::Increment:
        case Action::Decrement:
            if (*control != Control::Mute) strip.act(*control, action == Action::Increment ? 1 : -1);
            return false;
        case Action::SetValue:
            return false;
    }
    return false;
}

}  // namespace skarnvel::standalone
