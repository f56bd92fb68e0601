// The kit's accessibility layer. Dear ImGui describes nothing to assistive technology, so the
// kit keeps its own tree per context: every widget adds one node per frame (the tree is
// cleared when the next frame starts, so after a frame it holds exactly that frame's widgets).
// A screen-reader bridge reads nodes() and sends action requests; requests are queued and
// consumed by the addressed widget in the next frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui/skin.h"

namespace skarnvel::ui::a11y {

enum class Role : std::uint8_t {
    Slider,
    RadioButton,
    CheckBox,
    ComboBox,
    ListItem,  // a selectable label (menu row)
    Button,
    Group,  // names the controls that belong to it (the radio buttons of one selector)
};

enum class Action : std::uint8_t { Focus, Activate, Increment, Decrement, SetValue };

[[nodiscard]] constexpr std::uint32_t bit(Action a) noexcept { return 1u << static_cast<unsigned>(a); }

struct Node {
    ImGuiID id = 0;
    Role role = Role::Button;
    std::string text;
    // When `text` carries a value or a state that moves (a knob's label, the footswitch's
    // "engaged", the preset a combo box shows), the part that stays (`name`) and the value alone
    // as the widget shows it (`value_text`, empty where the state is `checked`); both empty when
    // nothing in `text` moves. A radio button's `name` is its option without its group's label.
    std::string name;
    std::string value_text;
    // A state the widget shows that neither its name nor a platform state holds (a knob's
    // "bypassed" while the face is bypassed): readers hear it after the name, as a description
    // or an item status, so the name stays put while it comes and goes. Empty for none.
    std::string status;
    std::optional<double> value;  // sliders: current normalized value
    std::optional<double> min;
    std::optional<double> max;
    std::optional<double> step;
    std::optional<bool> checked;  // check boxes
    bool selected = false;        // radio buttons and list items
    bool focused = false;
    std::optional<bool> expanded;  // combo boxes: whether their list is open
    // The combo box whose open list holds this node, or the group it belongs to; 0 for none.
    ImGuiID owner = 0;
    std::uint32_t actions = 0;  // bits of Action
    Rect bounds;

    [[nodiscard]] bool supports(Action a) const noexcept { return (actions & bit(a)) != 0; }
};

struct Request {
    ImGuiID id = 0;
    Action action = Action::Activate;
    std::optional<double> value;  // SetValue: the number (absent: not numeric, ignored)
};

class Tree {
  public:
    [[nodiscard]] const std::vector<Node>& nodes() const noexcept { return nodes_; }
    [[nodiscard]] const Node* find(ImGuiID id) const noexcept;
    // This frame's node of `id` for a widget to add to; null when there is none.
    [[nodiscard]] Node* edit(ImGuiID id) noexcept;
    // The first node whose text is `text` (tests and bridges look nodes up by their text).
    [[nodiscard]] const Node* find_text(std::string_view text) const noexcept;

    // Widgets: add or update this frame's node of `id`.
    Node& add(ImGuiID id, Role role, std::string text, const Rect& bounds);
    void clear() noexcept { nodes_.clear(); }

  private:
    std::vector<Node> nodes_;
};

// The tree of the current context (created on first use; dies with the context).
[[nodiscard]] Tree& tree();
[[nodiscard]] inline const std::vector<Node>& nodes() { return tree().nodes(); }

// Queues an action for the widget with node `id`; it takes effect in the next frame.
void request(ImGuiID id, Action action, std::optional<double> value = std::nullopt);

// Widgets: the requests of the current frame addressed to `id`, in arrival order.
[[nodiscard]] std::vector<Request> requests_for(ImGuiID id);

}  // namespace skarnvel::ui::a11y
