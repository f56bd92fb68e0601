// The object model the screen-reader bridge shows on the accessibility bus: which objects
// exist, their paths, roles, states, interfaces, properties and extents, all read from the
// last frame's kit nodes (ui/a11y.h). No D-Bus here beyond the value types of atspi_wire.h.
//
// Objects: the application root at /org/a11y/atspi/accessible/root, one frame for the editor
// window (/org/a11y/atspi/accessible/editor) and one object per kit node, at a path made from
// its ImGuiID, so a control keeps its path from frame to frame. A combo box holds a list
// (its path made from the combo box's ImGuiID) whose children are the rows of its open menu,
// as desktop toolkits present a drop-down; every other node is a child of the frame.
//
// Where the kit's texts go: a node's name is its stable text (a knob's label without the
// value, `Node::name`) or else its text, and a knob's Value text and `valuetext` attribute are
// the value alone (`Node::value_text`); a combo box's Text is the choice it shows. A
// selector's group is a panel holding its radio buttons, each a member of it with the others.
// A value that moves therefore changes only the value: one event, and a reader speaks the
// value once. A knob's full text (name and value together) goes nowhere: as the description it
// would be spoken after the value on every focus, and a description that follows the value
// either goes stale in the clients' caches or, signalled, makes readers speak the value a
// second time on every change. A description holds only a state the name leaves out and no
// platform state carries (a knob's "bypassed" while the face is bypassed), which Orca speaks
// after the name and role; it changes with that state alone, signalled once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/atspi/atspi_bridge.h"
#include "access/atspi/atspi_wire.h"

namespace skarnvel::access::atspi {

inline constexpr const char* root_path = "/org/a11y/atspi/accessible/root";
inline constexpr const char* panel_path = "/org/a11y/atspi/accessible/editor";
inline constexpr std::string_view node_prefix = "/org/a11y/atspi/accessible/n";
inline constexpr std::string_view list_prefix = "/org/a11y/atspi/accessible/l";
inline constexpr const char* null_path = "/org/a11y/atspi/null";
inline constexpr const char* cache_path = "/org/a11y/atspi/cache";

inline constexpr const char* i_accessible = "org.a11y.atspi.Accessible";
inline constexpr const char* i_application = "org.a11y.atspi.Application";
inline constexpr const char* i_component = "org.a11y.atspi.Component";
inline constexpr const char* i_value = "org.a11y.atspi.Value";
inline constexpr const char* i_action = "org.a11y.atspi.Action";
inline constexpr const char* i_text = "org.a11y.atspi.Text";
inline constexpr const char* i_properties = "org.freedesktop.DBus.Properties";
inline constexpr const char* i_introspectable = "org.freedesktop.DBus.Introspectable";
inline constexpr const char* i_event_object = "org.a11y.atspi.Event.Object";
inline constexpr const char* i_event_focus = "org.a11y.atspi.Event.Focus";
inline constexpr const char* i_event_window = "org.a11y.atspi.Event.Window";
inline constexpr const char* i_cache = "org.a11y.atspi.Cache";
inline constexpr const char* i_socket = "org.a11y.atspi.Socket";

// AtspiComponentLayer and AtspiCoordType.
inline constexpr std::uint32_t layer_widget = 3;
inline constexpr std::uint32_t layer_window = 7;
inline constexpr std::uint32_t coord_screen = 0;
inline constexpr std::uint32_t coord_window = 1;

// The actions a screen reader can run on a node, in the order DoAction numbers them.
struct ActionInfo {
    ui::a11y::Action action;
    const char* name;
    const char* description;
};
[[nodiscard]] std::vector<ActionInfo> actions_of(const ui::a11y::Node& n);

[[nodiscard]] std::string node_path(ImGuiID id);
[[nodiscard]] const char* role_name(std::uint32_t role);
[[nodiscard]] std::string list_path(ImGuiID combo_box);
// Characters (not bytes) of UTF-8 text, and those from `start` to `end` (-1: to the end).
[[nodiscard]] std::size_t characters(std::string_view s);
[[nodiscard]] std::string characters_between(std::string_view s, std::int32_t start, std::int32_t end);

class Model {
  public:
    // Embedded: another program's frame held as the panel's last child (see AtspiBridge::embed).
    enum class Kind { Root, Panel, Node, List, Embedded };
    struct Object {
        Kind kind = Kind::Root;
        const ui::a11y::Node* node = nullptr;  // Node: the node; List: its combo box
    };
    struct Extents {
        int x = 0, y = 0, w = 0, h = 0;
    };
    // One entry of the cache clients prefetch (org.a11y.atspi.Cache).
    struct CacheItem {
        Ref self, app, parent;
        std::int32_t index = -1, child_count = 0;
        std::vector<const char*> interfaces;
        std::string name;
        std::uint32_t role = 0;
        std::string description;
        std::array<std::uint32_t, 2> states{};
    };

    struct Relation {
        std::uint32_t type = 0;  // AtspiRelationType
        std::vector<Object> targets;
    };

    explicit Model(AtspiBridge::Host& h) : host(h) {}

    AtspiBridge::Host& host;
    std::string unique;  // our name on the accessibility bus
    Ref parent;          // the registry's socket, once Embed answered
    std::int32_t app_id = 0;
    std::vector<ui::a11y::Node> nodes;  // the last frame's
    bool active = false;                // the editor window has the keyboard focus
    bool have_frame = false;
    Ref embedded;                 // the embedded frame (empty path: none)
    Ref embedder;                 // the object that embeds our frame (empty path: none)
    bool focus_in_child = false;  // the keyboard focus is inside the embedded frame

    // The control in the tree that has the keyboard focus; null when none has it (the window
    // itself then holds it while active).
    [[nodiscard]] const ui::a11y::Node* focused_node() const;

    [[nodiscard]] Ref ref(const std::string& path) const { return {unique, path}; }
    [[nodiscard]] Ref null_ref() const { return {unique, null_path}; }
    [[nodiscard]] Ref root_ref() const { return ref(root_path); }
    [[nodiscard]] Ref ref_of(const Object& o) const;
    [[nodiscard]] std::string path_of(const Object& o) const;

    // The object at `path`; none for paths of no object (or of a control gone since).
    [[nodiscard]] std::optional<Object> resolve(const char* path) const;
    [[nodiscard]] std::vector<Object> children(const Object& o) const;
    [[nodiscard]] std::optional<Object> parent_of(const Object& o) const;  // none for the root
    [[nodiscard]] std::int32_t index_in_parent(const Object& o) const;
    // Every object of ours, parents before their children (the embedded frame is the other
    // program's).
    [[nodiscard]] std::vector<Object> all() const;
    // The combo box whose list holds `n`; null when `n` is a child of the frame.
    [[nodiscard]] const ui::a11y::Node* owner_of(const ui::a11y::Node& n) const;

    [[nodiscard]] std::uint32_t role_number(const Object& o) const;
    [[nodiscard]] std::string name(const Object& o) const;
    // A node's state apart from its name (a knob's "bypassed"); empty for every other object.
    [[nodiscard]] std::string description(const Object& o) const;
    [[nodiscard]] std::vector<const char*> interfaces(const Object& o) const;
    [[nodiscard]] bool implements(const Object& o, std::string_view iface) const;
    [[nodiscard]] std::array<std::uint32_t, 2> states(const Object& o) const;
    [[nodiscard]] Extents extents(const Object& o, std::uint32_t coords) const;
    [[nodiscard]] std::optional<Object> at_point(const Object& o, int x, int y, std::uint32_t coords) const;
    [[nodiscard]] std::optional<PropertyValue> property(const Object& o, std::string_view iface,
                                                        std::string_view prop) const;
    [[nodiscard]] static std::vector<const char*> property_names(std::string_view iface);
    [[nodiscard]] CacheItem cache_item(const Object& o) const;
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> attributes(const Object& o) const;
    [[nodiscard]] std::vector<Relation> relations(const Object& o) const;
    // The Text interface's text (combo boxes: the choice they show).
    [[nodiscard]] std::string text(const Object& o) const;
};

}  // namespace skarnvel::access::atspi
