/*
 * Presents the editor's drawn controls as a tree of AT-SPI accessible objects: one root, one panel
 * under it, and one object per entry in nodes. A request's path goes through resolve to become an
 * Object, and the other queries take that Object to answer with roles, states, interfaces,
 * properties, children or pixel bounds. The answers combine the node list with the host's
 * visibility, scale and window position. An Object of kind Node is dereferenced without a check,
 * so it must carry a node that is still alive.
 */
#include "framework/gui/atspi_model.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "plugin/identity.h"

namespace skarnvel::framework::gui::atspi {

using ui::a11y::Action;
using ui::a11y::Node;
using ui::a11y::Role;

namespace {

// Role and state numbers of the AT-SPI protocol (AtspiRole and AtspiStateType in at-spi's
// atspi-constants.h). They are wire values, fixed by the protocol, so they are written out here
// rather than taken from a header the build would then need.
namespace role {
constexpr std::uint32_t check_box = 7;
constexpr std::uint32_t combo_box = 11;
constexpr std::uint32_t frame = 23;
constexpr std::uint32_t list_item = 32;
constexpr std::uint32_t panel = 39;
constexpr std::uint32_t push_button = 43;
constexpr std::uint32_t radio_button = 44;
constexpr std::uint32_t slider = 51;
constexpr std::uint32_t application = 75;
}  // namespace role
namespace state {
// These are bit positions, not masks. Model::states spreads them over two 32-bit words, so a
// number from 32 upwards lands in the second word.
constexpr unsigned active = 1;
constexpr unsigned checked = 4;
constexpr unsigned enabled = 8;
constexpr unsigned focusable = 11;
constexpr unsigned focused = 12;
constexpr unsigned horizontal = 14;
constexpr unsigned selectable = 22;
constexpr unsigned selected = 23;
constexpr unsigned sensitive = 24;
constexpr unsigned showing = 25;
constexpr unsigned visible = 30;
constexpr unsigned checkable = 41;
}  // namespace state

// The switch has no default, so a compiler that checks enum switches can point out a Role added
// without a mapping. A value outside the enumerators falls through to push_button.
std::uint32_t role_of(Role r) {
    switch (r) {
        case Role::Slider: return role::slider;
        case Role::RadioButton: return role::radio_button;
        case Role::CheckBox: return role::check_box;
        case Role::ComboBox: return role::combo_box;
        case Role::ListItem: return role::list_item;
        case Role::Button: return role::push_button;
    }
    return role::push_button;
}

// Order matters here: actions_of keeps it, and so sets each action's position in a control's list.
// Focus has no entry because it is reported as the focusable state instead.
constexpr std::array<ActionInfo, 3> action_table{{
    {Action::Activate, "click", "Activates the control"},
    {Action::Increment, "increment", "Raises the value by one step"},
    {Action::Decrement, "decrement", "Lowers the value by one step"},
}};

// lround rounds halves away from zero, so 1.5 becomes 2 and -1.5 becomes -2.
int to_pixels(float points, double scale) { return static_cast<int>(std::lround(static_cast<double>(points) * scale)); }

}  // namespace

// The id is padded to eight lowercase hex digits, for example 0x1a2b gives 00001a2b.
// Model::resolve relies on that fixed width, so the two must change together. Eight digits and the
// terminator fit in the buffer.
std::string node_path(ImGuiID id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(id));
    return std::string(node_prefix) + buf;
}

const char* role_name(std::uint32_t r) {
    switch (r) {
        case role::slider: return "slider";
        case role::radio_button: return "radio button";
        case role::check_box: return "check box";
        case role::combo_box: return "combo box";
        case role::list_item: return "list item";
        case role::frame: return "frame";
        case role::panel: return "panel";
        case role::application: return "application";
        default: return "push button";
    }
}

// Positions in the result are per control, not positions in action_table. A node that supports
// just Increment and Decrement has increment at 0 and decrement at 1.
std::vector<ActionInfo> actions_of(const Node& n) {
    std::vector<ActionInfo> out;
    for (const auto& a : action_table)
        if (n.supports(a.action)) out.push_back(a);
    return out;
}

// Compares contents, so copies of a node taken at different times can be equal. A field left out
// of this list can change without the nodes counting as different, so extend it when Node gains
// something that readers should hear about.
bool same_node(const Node& a, const Node& b) {
    return a.id == b.id && a.role == b.role && a.text == b.text && a.value == b.value && a.min == b.min &&
           a.max == b.max && a.step == b.step && a.checked == b.checked && a.selected == b.selected &&
           a.focused == b.focused && a.actions == b.actions && a.bounds.min.x == b.bounds.min.x &&
           a.bounds.min.y == b.bounds.min.y && a.bounds.max.x == b.bounds.max.x && a.bounds.max.y == b.bounds.max.y;
}

Ref Model::ref_of(const Object& o) const {
    switch (o.kind) {
        case Kind::Root: return ref(root_path);
        case Kind::Panel: return ref(panel_path);
        case Kind::Node: return ref(node_path(o.node->id));
    }
    return null_ref();
}

std::optional<Model::Object> Model::resolve(const char* path) const {
    if (path == nullptr) return std::nullopt;
    const std::string_view p(path);
    if (p == root_path) return Object{Kind::Root};
    if (p == panel_path) return Object{Kind::Panel};
    // The exact length keeps one path per node. Without it strtoul would also take a shortened
    // form such as 1a2b for 00001a2b.
    if (p.size() != node_prefix.size() + 8 || p.substr(0, node_prefix.size()) != node_prefix) return std::nullopt;
    const std::string hex(p.substr(node_prefix.size()));
    char* end = nullptr;
    const unsigned long id = std::strtoul(hex.c_str(), &end, 16);
    if (end == nullptr || *end != '\0') return std::nullopt;
    // Looks the id up in the current node list, so a path keeps working across frames as long as a
    // control with that id is still drawn. If two nodes share an id, the first one wins.
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].id == static_cast<ImGuiID>(id)) return node_object(i);
    return std::nullopt;  // a control of an earlier frame, gone now
}

// Panel children follow the order of nodes, which is also the drawing order that at_point depends
// on. A node yields an empty list.
std::vector<Model::Object> Model::children(const Object& o) const {
    std::vector<Object> out;
    if (o.kind == Kind::Root) out.push_back({Kind::Panel});
    if (o.kind == Kind::Panel)
        for (std::size_t i = 0; i < nodes.size(); ++i) out.push_back(node_object(i));
    return out;
}

std::uint32_t Model::role_number(const Object& o) const {
    if (o.kind == Kind::Root) return role::application;
    // The editor is our application's only window: readers follow focus into the window
    // that was activated last, so it is a frame with window events, not a bare panel.
    if (o.kind == Kind::Panel) return role::frame;
    return role_of(o.node->role);
}

std::string Model::name(const Object& o) const { return o.kind == Kind::Node ? o.node->text : std::string("Skarnvel"); }

// The list depends on the node: the action interface needs at least one entry from actions_of, and
// the value interface needs a value to be present.
std::vector<const char*> Model::interfaces(const Object& o) const {
    if (o.kind == Kind::Root) return {i_accessible, i_application};
    std::vector<const char*> out{i_accessible, i_component};
    if (o.kind == Kind::Node) {
        if (!actions_of(*o.node).empty()) out.push_back(i_action);
        if (o.node->value) out.push_back(i_value);
    }
    return out;
}
bool Model::implements(const Object& o, std::string_view iface) const {
    for (const char* i : interfaces(o))
        if (iface == i) return true;
    return false;
}

std::array<std::uint32_t, 2> Model::states(const Object& o) const {
    std::array<std::uint32_t, 2> bits{};
    // Word s / 32, bit s % 32: focused (12) sets bit 12 of the first word, and checkable (41) sets
    // bit 9 of the second.
    auto set = [&](unsigned s) { bits[s / 32] |= 1u << (s % 32); };
    if (o.kind == Kind::Root) return bits;
    for (unsigned s : {state::enabled, state::sensitive}) set(s);
    if (host.shown()) {
        set(state::visible);
        set(state::showing);
    }
    if (o.kind == Kind::Panel) {
        // The unqualified name is the model's own flag, while state::active is the bit number.
        if (active) set(state::active);
        return bits;
    }
    const Node& n = *o.node;
    if (n.supports(Action::Focus)) set(state::focusable);
    if (n.focused) set(state::focused);
    if (n.role == Role::Slider) set(state::horizontal);
    // Tests whether a checked value exists at all. A present false still makes the control
    // checkable, just not checked.
    if (n.checked) {
        set(state::checkable);
        if (*n.checked) set(state::checked);
    }
    if (n.role == Role::RadioButton) {
        // Radio buttons are announced by their checked state; selection says the same.
        set(state::checkable);
        if (n.selected) set(state::checked);
    }
    if (n.role == Role::RadioButton || n.role == Role::ListItem) {
        set(state::selectable);
        if (n.selected) set(state::selected);
    }
    return bits;
}

Model::Extents Model::extents(const Object& o, std::uint32_t coords) const {
    Extents e;
    const double scale = host.pixel_scale();
    if (o.kind == Kind::Node) {
        const Node& n = *o.node;
        e.x = to_pixels(n.bounds.min.x, scale);
        e.y = to_pixels(n.bounds.min.y, scale);
        // Width is the difference of two rounded edges, so neighbours that share an edge also
        // share it in pixels. At scale 1.5, edges 1 and 2 become 2 and 3, giving width 1. Rounding
        // the width by itself would give 2 and overlap the neighbour starting at 3.
        e.w = to_pixels(n.bounds.max.x, scale) - e.x;
        e.h = to_pixels(n.bounds.max.y, scale) - e.y;
    } else {
        const PixelSize size = host.window_size();
        e.w = static_cast<int>(size.width);
        e.h = static_cast<int>(size.height);
    }
    // Window and parent coordinates are the same here: the panel is the window.
    if (coords == coord_screen) {
        int x = 0, y = 0;
        // When the host can't give a screen origin, the result stays relative to the window.
        if (host.screen_origin(x, y)) {
            e.x += x;
            e.y += y;
        }
    }
    return e;
}

// An empty optional means that this object has no such property on that interface, while an empty
// string is a real answer, as for Description. Names handled here must also be listed in
// property_names.
std::optional<PropertyValue> Model::property(const Object& o, std::string_view iface, std::string_view prop) const {
    if (iface == i_accessible) {
        if (prop == "Name") return name(o);
        if (prop == "Description") return std::string();
        if (prop == "Locale") return std::string("en_US");
        // The cast fixes the integer type that is stored in the PropertyValue.
        if (prop == "ChildCount") return static_cast<std::int32_t>(children(o).size());
        if (prop == "Parent") {
            if (o.kind == Kind::Root) return parent.path.empty() ? null_ref() : parent;
            return o.kind == Kind::Panel ? ref(root_path) : ref(panel_path);
        }
        if (prop == "AccessibleId") {
            // Starts one character before the digits, so the id keeps the last character of
            // node_prefix in front of them.
            if (o.kind == Kind::Node) return node_path(o.node->id).substr(node_prefix.size() - 1);
            return std::string(o.kind == Kind::Root ? "" : "editor");
        }
    } else if (iface == i_application && o.kind == Kind::Root) {
        if (prop == "ToolkitName") return std::string("Skarnvel");
        if (prop == "Version") return std::string(plugin::identity.version);
        if (prop == "AtspiVersion") return std::string("2.1");
        if (prop == "Id") return app_id;
    } else if (iface == i_value && o.kind == Kind::Node && o.node->value) {
        const Node& n = *o.node;
        if (prop == "MinimumValue") return n.min.value_or(0.0);
        if (prop == "MaximumValue") return n.max.value_or(1.0);
        if (prop == "MinimumIncrement") return n.step.value_or(0.0);
        if (prop == "CurrentValue") return *n.value;
        if (prop == "Text") return n.text;
    } else if (iface == i_action && o.kind == Kind::Node) {
        if (prop == "NActions") return static_cast<std::int32_t>(actions_of(*o.node).size());
    }
    return std::nullopt;
}

std::vector<const char*> Model::property_names(std::string_view iface) {
    if (iface == i_accessible) return {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId"};
    if (iface == i_application) return {"ToolkitName", "Version", "AtspiVersion", "Id"};
    if (iface == i_value) return {"MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text"};
    if (iface == i_action) return {"NActions"};
    return {};
}


// Reverses the conversion in extents: subtract the panel's origin in the same coordinate system,
// then divide by the scale to get back to the units of the node bounds. With the panel at screen
// position 100, 50 and scale 2, the point 140, 90 becomes 20, 20. A point outside every node gives
// an empty result, not the panel.
std::optional<Model::Object> Model::at_point(const Object& o, int x, int y, std::uint32_t coords) const {
    if (o.kind != Kind::Panel) return std::nullopt;  // the controls have no children
    const Extents origin = extents(o, coords);
    const double scale = host.pixel_scale();
    const ImVec2 p{static_cast<float>((x - origin.x) / scale), static_cast<float>((y - origin.y) / scale)};
    // The last node drawn is on top (an open menu over the controls under it).
    for (std::size_t i = nodes.size(); i-- > 0;)
        if (nodes[i].bounds.contains(p)) return node_object(i);
    return std::nullopt;
}

}  // namespace skarnvel::framework::gui::atspi
