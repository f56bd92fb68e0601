/*
 * Answers every question about the accessibility tree from `nodes`, the last frame's controls, and
 * keeps no derived data between calls. An Object is a kind plus a pointer into `nodes`, so it
 * holds good only until that vector changes; afterwards it must be resolved again from its path.
 * `resolve` turns a path into an Object, `children` and `parent_of` define the tree from opposite
 * ends, and the index, the full listing and hit testing are built on those two. `property` and
 * `cache_item` gather the single answers into the values that go out on the bus.
 */
#include "access/atspi/atspi_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "access/changes.h"
#include "plugin/identity.h"

namespace skarnvel::access::atspi {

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
constexpr std::uint32_t list = 31;
constexpr std::uint32_t list_item = 32;
constexpr std::uint32_t panel = 39;
constexpr std::uint32_t push_button = 43;
constexpr std::uint32_t radio_button = 44;
constexpr std::uint32_t slider = 51;
constexpr std::uint32_t application = 75;
}  // namespace role
// AtspiRelationType.
namespace relation {
constexpr std::uint32_t member_of = 5;
}  // namespace relation
namespace state {
constexpr unsigned active = 1;
constexpr unsigned checked = 4;
constexpr unsigned editable = 7;
constexpr unsigned enabled = 8;
constexpr unsigned expandable = 9;
constexpr unsigned expanded = 10;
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

// There is no default label, so a compiler that warns about unhandled enumerators can point out a
// new Role. Until it has a case here, such a role reads as a push button.
std::uint32_t role_of(Role r) {
    switch (r) {
        case Role::Slider:
            return role::slider;
        case Role::RadioButton:
            return role::radio_button;
        case Role::CheckBox:
            return role::check_box;
        case Role::ComboBox:
            return role::combo_box;
        case Role::ListItem:
            return role::list_item;
        case Role::Button:
            return role::push_button;
        case Role::Group:
            return role::panel;
    }
    return role::push_button;
}

// The order here fixes the numbers of the actions, counted after filtering: a node that supports
// only Increment and Decrement has increment as 0 and decrement as 1. Focus and SetValue are not
// in the table, because they are reported through states and the Value interface instead.
constexpr std::array<ActionInfo, 3> action_table{{
    {Action::Activate, "click", "Activates the control"},
    {Action::Increment, "increment", "Raises the value by one step"},
    {Action::Decrement, "decrement", "Lowers the value by one step"},
}};

// Rounds to the nearest pixel, with halves away from zero: 3 points at scale 1.5 are 4.5 and
// become 5.
int to_pixels(float points, double scale) { return static_cast<int>(std::lround(static_cast<double>(points) * scale)); }

}  // namespace

// The id is padded to exactly eight lowercase hex digits, the only form `resolve` takes back: 0x2a
// ends in "n0000002a". The buffer has room for the eight digits and the terminator.
std::string node_path(ImGuiID id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(id));
    return std::string(node_prefix) + buf;
}

// The list shares its combo box's id and differs only in the prefix letter, so both paths lead
// back to the same node.
std::string list_path(ImGuiID combo_box) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(combo_box));
    return std::string(list_prefix) + buf;
}

// Covers each number that `role_of` and `Model::role_number` give; push_button is served by the
// default, as is any number not listed.
const char* role_name(std::uint32_t r) {
    switch (r) {
        case role::slider:
            return "slider";
        case role::radio_button:
            return "radio button";
        case role::check_box:
            return "check box";
        case role::combo_box:
            return "combo box";
        case role::list:
            return "list";
        case role::list_item:
            return "list item";
        case role::frame:
            return "frame";
        case role::panel:
            return "panel";
        case role::application:
            return "application";
        default:
            return "push button";
    }
}

// An empty result also decides that the node has no Action interface, see `interfaces`.
std::vector<ActionInfo> actions_of(const Node& n) {
    std::vector<ActionInfo> out;
    for (const auto& a : action_table)
        if (n.supports(a.action)) out.push_back(a);
    return out;
}

// ---- structure -----------------------------------------------------------------------------

std::string Model::path_of(const Object& o) const {
    // Node and List read `o.node`, which must then point to a node; the other kinds leave it null.
    switch (o.kind) {
        case Kind::Root:
            return root_path;
        case Kind::Panel:
            return panel_path;
        case Kind::Node:
            return node_path(o.node->id);
        case Kind::List:
            return list_path(o.node->id);
        case Kind::Embedded:
            return embedded.path;
    }
    return null_path;
}

// The embedded frame lives on another program's connection, so its own bus name has to go with its
// path. `ref` would pair the path with our name.
Ref Model::ref_of(const Object& o) const { return o.kind == Kind::Embedded ? embedded : ref(path_of(o)); }

// The owner may be a combo box or a Group, so callers look at its role. They also compare the
// result by address with nodes of `nodes`, never with copies.
const Node* Model::owner_of(const Node& n) const { return access::owner_of(nodes, n); }

// The reverse of `path_of` for our own objects. The embedded frame's path is not looked up here,
// and a null path gives none.
std::optional<Model::Object> Model::resolve(const char* path) const {
    if (path == nullptr) return std::nullopt;
    const std::string_view p(path);
    if (p == root_path) return Object{Kind::Root};
    if (p == panel_path) return Object{Kind::Panel};
    const bool is_node = p.substr(0, node_prefix.size()) == node_prefix;
    const bool is_list = p.substr(0, list_prefix.size()) == list_prefix;
    // Both prefixes have the same length, so one size test and one offset serve nodes and lists
    // alike.
    if ((!is_node && !is_list) || p.size() != node_prefix.size() + 8) return std::nullopt;
    const std::string hex(p.substr(node_prefix.size()));
    // strtoul alone would also take signs, blanks, "0x" and capitals. Refusing them leaves each
    // object with one spelling of its path, and eight hex digits always fit 32 bits.
    if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) return std::nullopt;
    const auto id = static_cast<ImGuiID>(std::strtoul(hex.c_str(), nullptr, 16));
    for (const Node& n : nodes) {
        if (n.id != id) continue;
        if (is_node) return Object{Kind::Node, &n};
        // A list path counts only while its id belongs to a combo box; for any other control the
        // search ends with none.
        if (n.role == Role::ComboBox) return Object{Kind::List, &n};
    }
    return std::nullopt;  // a control of an earlier frame, gone now
}

// Defines the tree from above. `parent_of` must give the matching answer for each object returned
// here, or `index_in_parent` no longer finds it.
std::vector<Model::Object> Model::children(const Object& o) const {
    std::vector<Object> out;
    switch (o.kind) {
        case Kind::Root:
            out.push_back({Kind::Panel});
            break;
        case Kind::Panel:
            // Only nodes without an owner sit directly under the frame, in the order of `nodes`.
            // The embedded frame is added after them, so its coming and going does not shift their
            // indices.
            for (const Node& n : nodes)
                if (owner_of(n) == nullptr) out.push_back({Kind::Node, &n});
            if (!embedded.path.empty()) out.push_back({Kind::Embedded});
            break;
        case Kind::Node:
            // The list is a child even while the menu is closed; it then has no rows, or hidden
            // ones, and its states say that it is not showing.
            if (o.node->role == Role::ComboBox) out.push_back({Kind::List, o.node});
            if (o.node->role == Role::Group)
                for (const Node& n : nodes)
                    if (owner_of(n) == o.node) out.push_back({Kind::Node, &n});
            break;
        case Kind::List:
            for (const Node& n : nodes)
                if (owner_of(n) == o.node) out.push_back({Kind::Node, &n});
            break;
        case Kind::Embedded:
            break;
    }
    return out;
}

// The root is the only kind without a parent here. The registry's socket and a foreign embedder
// are not Objects, so `property` puts them in for "Parent".
std::optional<Model::Object> Model::parent_of(const Object& o) const {
    switch (o.kind) {
        case Kind::Root:
            return std::nullopt;
        case Kind::Panel:
            return Object{Kind::Root};
        case Kind::Embedded:
            return Object{Kind::Panel};
        case Kind::List:
            return Object{Kind::Node, o.node};
        case Kind::Node:
            // A row's owner is the combo box, but the tree has the list between them, so climbing
            // from a row goes row, list, combo box. A member of a group goes straight to the
            // group's node.
            if (const Node* up = owner_of(*o.node))
                return up->role == Role::ComboBox ? Object{Kind::List, up} : Object{Kind::Node, up};
            return Object{Kind::Panel};
    }
    return std::nullopt;
}

// Gives -1 for the root and for an object its parent does not list. Kind and node are both
// compared, since a combo box and its list share one node pointer.
std::int32_t Model::index_in_parent(const Object& o) const {
    const auto up = parent_of(o);
    if (!up) return -1;
    const auto siblings = children(*up);
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].kind == o.kind && siblings[i].node == o.node) return static_cast<std::int32_t>(i);
    return -1;
}

std::vector<Model::Object> Model::all() const {
    // The result doubles as the work queue: each object's children go on the end while the loop
    // moves forward, which puts parents first. It runs by index because push_back may move the
    // elements and would invalidate iterators.
    std::vector<Object> out{{Kind::Root}};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (const Object& c : children(out[i]))
            if (c.kind != Kind::Embedded) out.push_back(c);
    return out;
}

// ---- what an object is -----------------------------------------------------------------------

std::uint32_t Model::role_number(const Object& o) const {
    switch (o.kind) {
        case Kind::Root:
            return role::application;
        // The editor is our application's only window: readers follow focus into the window
        // that was activated last, so it is a frame with window events, not a bare panel.
        case Kind::Panel:
            return role::frame;
        case Kind::List:
            return role::list;
        case Kind::Node:
            return role_of(o.node->role);
        case Kind::Embedded:
            break;
    }
    return role::panel;
}

std::string Model::name(const Object& o) const {
    switch (o.kind) {
        case Kind::Root:
        case Kind::Panel:
            return "Skarnvel";
        // A list stays nameless, as the combo box above it already carries the name.
        case Kind::List:
        case Kind::Embedded:
            return {};
        case Kind::Node:
            return access::name_of(*o.node);
    }
    return {};
}

const ui::a11y::Node* Model::focused_node() const {
    // Should more than one node be marked as focused, the first in tree order wins, so that every
    // caller gets the same one.
    for (const ui::a11y::Node* n : access::tree_order(nodes))
        if (n->focused) return n;
    return nullptr;
}

std::string Model::description(const Object& o) const { return o.kind == Kind::Node ? o.node->status : std::string(); }

// What is listed here is also what property requests are checked against through `implements`. The
// root has no Component interface, as the application itself takes no place on the screen.
std::vector<const char*> Model::interfaces(const Object& o) const {
    if (o.kind == Kind::Root) return {i_accessible, i_application};
    std::vector<const char*> out{i_accessible, i_component};
    if (o.kind == Kind::Node) {
        if (!actions_of(*o.node).empty()) out.push_back(i_action);
        if (o.node->value) out.push_back(i_value);
        if (o.node->role == Role::ComboBox) out.push_back(i_text);
    }
    return out;
}
bool Model::implements(const Object& o, std::string_view iface) const {
    // Compares the text, not the pointers, so a name read from a message matches the constants.
    for (const char* i : interfaces(o))
        if (iface == i) return true;
    return false;
}

// The states a desktop toolkit gives the same controls: every object enabled and sensitive,
// visible and showing while the window is shown; sliders horizontal and editable (AT-SPI's
// Value contract reads that as writable); check boxes and radio buttons checkable; rows
// selectable; combo boxes expandable, and expanded while their list is open.
std::array<std::uint32_t, 2> Model::states(const Object& o) const {
    std::array<std::uint32_t, 2> bits{};
    // The set is 64 bits in two words, low word first: focused (12) is bit 12 of word 0, checkable
    // (41) is bit 9 of word 1.
    auto set = [&](unsigned s) { bits[s / 32] |= 1u << (s % 32); };
    if (o.kind == Kind::Root) return bits;
    for (unsigned s : {state::enabled, state::sensitive}) set(s);
    // A list needs its combo box open as well as a shown window; a combo box with no `expanded`
    // value counts as closed.
    const bool shown = host.shown() && (o.kind != Kind::List || o.node->expanded.value_or(false));
    if (shown) {
        set(state::visible);
        set(state::showing);
    }
    if (o.kind == Kind::Panel) {
        set(state::focusable);
        if (active) set(state::active);
        // The window holds the focus only when nothing inside it does, neither one of our controls
        // nor the embedded frame. Otherwise two objects would claim the focus at once.
        if (active && focused_node() == nullptr && !focus_in_child) set(state::focused);
        return bits;
    }
    if (o.kind == Kind::List) return bits;
    // From here on the object must be a Node, since the states below are read from `o.node`. An
    // embedded frame has none, and `all` leaves it out.
    const Node& n = *o.node;
    if (n.supports(Action::Focus)) set(state::focusable);
    if (n.focused) set(state::focused);
    if (n.role == Role::Slider) {
        set(state::horizontal);
        if (n.supports(Action::SetValue)) set(state::editable);
    }
    // Having a `checked` value at all makes the control checkable; the value itself says whether
    // it is checked.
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
    if (n.role == Role::ComboBox) {
        set(state::expandable);
        if (n.expanded.value_or(false)) set(state::expanded);
    }
    return bits;
}

// Works in window pixels first and moves the result to the screen at the end, if asked to.
Model::Extents Model::extents(const Object& o, std::uint32_t coords) const {
    Extents e;
    const double scale = host.pixel_scale();
    // Rounds the edges and takes the size from them, so neighbours that share an edge stay flush.
    // From 1 to 4 points at scale 1.5 gives 2 to 6, a width of 4; rounding the width by itself
    // would give 5 and overlap the next control, which starts at 6.
    auto from = [&](const ui::Rect& r) {
        e.x = to_pixels(r.min.x, scale);
        e.y = to_pixels(r.min.y, scale);
        e.w = to_pixels(r.max.x, scale) - e.x;
        e.h = to_pixels(r.max.y, scale) - e.y;
    };
    if (o.kind == Kind::Embedded) {
        return e;  // the other program answers for its own extents
    } else if (o.kind == Kind::Node) {
        from(o.node->bounds);
    } else if (o.kind == Kind::List) {
        // The rows' union; a closed list sits on its combo box with no height.
        ui::Rect r{o.node->bounds.min, {o.node->bounds.max.x, o.node->bounds.min.y}};
        // The first row replaces the starting rectangle instead of joining it; otherwise the combo
        // box's top edge would stretch the list's area.
        bool first = true;
        for (const Object& c : children(o)) {
            const ui::Rect& b = c.node->bounds;
            r = first ? b
                      : ui::Rect{{std::min(r.min.x, b.min.x), std::min(r.min.y, b.min.y)},
                                 {std::max(r.max.x, b.max.x), std::max(r.max.y, b.max.y)}};
            first = false;
        }
        from(r);
    } else {
        // The window size is already in pixels, so it is not scaled again.
        const ui::PixelSize size = host.window_size();
        e.w = static_cast<int>(size.width);
        e.h = static_cast<int>(size.height);
    }
    // Window and parent coordinates are the same here: the panel is the window.
    if (coords == coord_screen) {
        int x = 0, y = 0;
        // When the host cannot tell the window's origin, the result stays relative to the window.
        if (host.screen_origin(x, y)) {
            e.x += x;
            e.y += y;
        }
    }
    return e;
}

// Looks one level down only: the answer is a child of `o`, and a client repeats the question on
// that child to go deeper.
std::optional<Model::Object> Model::at_point(const Object& o, int x, int y, std::uint32_t coords) const {
    if (o.kind == Kind::Root) return std::nullopt;
    auto inside = [&](const Object& c) {
        const Extents e = extents(c, coords);
        // Right and bottom edges are outside, so a point on a shared edge belongs to one control.
        // An area without width or height is never hit, which rules out the embedded frame and a
        // list without rows.
        return x >= e.x && y >= e.y && x < e.x + e.w && y < e.y + e.h;
    };
    if (o.kind == Kind::Panel) {
        // An open list lies over the controls under it: its rows come first, answered by
        // their combo box (the child of the frame) so a client descends from there.
        for (const Node& n : nodes)
            if (const Node* combo = owner_of(n);
                combo != nullptr && combo->role == Role::ComboBox && inside({Kind::Node, &n}))
                return Object{Kind::Node, combo};
    }
    const auto kids = children(o);
    // The last one drawn is on top.
    for (std::size_t i = kids.size(); i-- > 0;)
        if (inside(kids[i])) return kids[i];
    return std::nullopt;
}

// None means that the interface or property does not exist for this object. The C++ type returned
// selects the alternative of PropertyValue, hence the explicit std::string and int32 conversions.
std::optional<PropertyValue> Model::property(const Object& o, std::string_view iface, std::string_view prop) const {
    if (iface == i_accessible) {
        if (prop == "Name") return name(o);
        if (prop == "Description") return description(o);
        if (prop == "Locale") return std::string("en_US");
        if (prop == "ChildCount") return static_cast<std::int32_t>(children(o).size());
        if (prop == "Parent") {
            // An embedder replaces the application root as the parent clients see. `parent_of`
            // still answers with the root, so indices and traversal are not affected.
            if (o.kind == Kind::Panel && !embedder.path.empty()) return embedder;
            if (const auto up = parent_of(o)) return ref_of(*up);
            // Only the root gets here. Until the registry has answered, its parent is the null
            // reference.
            return parent.path.empty() ? null_ref() : parent;
        }
        if (prop == "AccessibleId") {
            // Starting one character before the end of the prefix keeps its letter, so a combo box
            // "n0000002a" and its list "l0000002a" have different ids.
            if (o.kind == Kind::Node || o.kind == Kind::List) return path_of(o).substr(node_prefix.size() - 1);
            return std::string(o.kind == Kind::Root ? "" : "editor");
        }
    } else if (iface == i_application && o.kind == Kind::Root) {
        if (prop == "ToolkitName") return std::string("Skarnvel");
        if (prop == "Version") return std::string(plugin::identity.version);
        if (prop == "AtspiVersion") return std::string("2.1");
        if (prop == "Id") return app_id;
    } else if (iface == i_value && o.kind == Kind::Node && o.node->value) {
        const Node& n = *o.node;
        // A control without limits reads as a range from 0 to 1, and one without a step as an
        // increment of 0.
        if (prop == "MinimumValue") return n.min.value_or(0.0);
        if (prop == "MaximumValue") return n.max.value_or(1.0);
        if (prop == "MinimumIncrement") return n.step.value_or(0.0);
        if (prop == "CurrentValue") return *n.value;
        if (prop == "Text") return n.value_text.empty() ? n.text : n.value_text;
    } else if (iface == i_text && o.kind == Kind::Node && o.node->role == Role::ComboBox) {
        // Counts characters, the same unit in which `characters_between` takes its offsets.
        if (prop == "CharacterCount") return static_cast<std::int32_t>(characters(text(o)));
        if (prop == "CaretOffset") return std::int32_t{0};
    } else if (iface == i_action && o.kind == Kind::Node) {
        if (prop == "NActions") return static_cast<std::int32_t>(actions_of(*o.node).size());
    }
    return std::nullopt;
}

// These names must match those `property` tests for: GetAll walks this list, so a property missing
// here could be read singly but would be left out there.
std::vector<const char*> Model::property_names(std::string_view iface) {
    if (iface == i_accessible) return {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId"};
    if (iface == i_application) return {"ToolkitName", "Version", "AtspiVersion", "Id"};
    if (iface == i_value) return {"MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text"};
    if (iface == i_action) return {"NActions"};
    if (iface == i_text) return {"CharacterCount", "CaretOffset"};
    return {};
}

// A slider's value as its knob shows it: readers speak the `valuetext` attribute where there is
// one, and otherwise a number of their own making from the Value interface's reading.
std::vector<std::pair<std::string, std::string>> Model::attributes(const Object& o) const {
    std::vector<std::pair<std::string, std::string>> out;
    // The numeric value is required too, because a combo box may keep its choice in `value_text`
    // and that is offered through its Text interface.
    if (o.kind == Kind::Node && o.node->value && !o.node->value_text.empty())
        out.emplace_back("valuetext", o.node->value_text);
    return out;
}

// A radio button is a member of its group with the other buttons. Readers say the group's name
// once, as the panel the focus comes into, and only the option while it moves inside; the
// panel is no label of the buttons as well, or they would say the name twice on the way in.
std::vector<Model::Relation> Model::relations(const Object& o) const {
    std::vector<Relation> out;
    if (o.kind != Kind::Node || o.node->role != Role::RadioButton) return out;
    const Node* group = owner_of(*o.node);
    if (group == nullptr || group->role != Role::Group) return out;
    Relation members{relation::member_of, {}};
    // The targets include the button that was asked about, so each button of a group reports the
    // same set.
    for (const Node& n : nodes)
        if (n.role == Role::RadioButton && owner_of(n) == group) members.targets.push_back({Kind::Node, &n});
    out.push_back(std::move(members));
    return out;
}

// What a combo box shows, which readers take as its value: the choice without the label.
std::string Model::text(const Object& o) const {
    if (o.kind != Kind::Node || o.node->role != Role::ComboBox) return {};
    return o.node->value_text.empty() ? o.node->text : o.node->value_text;
}

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), which gives code points: "é"
// is C3 A9 and counts once.
std::size_t characters(std::string_view s) {
    return static_cast<std::size_t>(
        std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string characters_between(std::string_view s, std::int32_t start, std::int32_t end) {
    const auto count = static_cast<std::int32_t>(characters(s));
    if (end < 0 || end > count) end = count;
    // `end` is at least 0 by now, as clamp needs its bounds in order. A start past the end is
    // pulled back to it and gives empty text.
    start = std::clamp(start, std::int32_t{0}, end);
    std::string out;
    std::int32_t at = -1;
    for (const char c : s) {
        // Only the first byte of a character moves the position, so its continuation bytes share
        // its fate and no character is cut. For "aéb" from 1 to 2, both bytes of "é" have position
        // 1 and are kept, while "b" has 2 and is not.
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++at;
        if (at >= start && at < end) out += c;
    }
    return out;
}

Model::CacheItem Model::cache_item(const Object& o) const {
    CacheItem item;
    item.self = ref_of(o);
    item.app = root_ref();
    // "Parent" yields a Ref for every kind of object, which is why the optional and the variant
    // are opened without a test.
    item.parent = std::get<Ref>(*property(o, i_accessible, "Parent"));
    item.index = index_in_parent(o);
    item.child_count = static_cast<std::int32_t>(children(o).size());
    item.interfaces = interfaces(o);
    item.name = name(o);
    item.role = role_number(o);
    item.description = description(o);
    item.states = states(o);
    return item;
}

}  // namespace skarnvel::access::atspi
