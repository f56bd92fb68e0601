#include "framework/gui/atspi_bridge.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <variant>

#include "framework/gui/dbus_api.h"
#include "plugin/identity.h"

namespace skarnvel::framework::gui {

namespace {

using ui::a11y::Action;
using ui::a11y::Node;
using ui::a11y::Role;
using Iter = DBusMessageIter;
using Clock = std::chrono::steady_clock;

constexpr const char* root_path = "/org/a11y/atspi/accessible/root";
constexpr const char* panel_path = "/org/a11y/atspi/accessible/editor";
constexpr std::string_view node_prefix = "/org/a11y/atspi/accessible/n";
constexpr const char* null_path = "/org/a11y/atspi/null";

constexpr const char* i_accessible = "org.a11y.atspi.Accessible";
constexpr const char* i_application = "org.a11y.atspi.Application";
constexpr const char* i_component = "org.a11y.atspi.Component";
constexpr const char* i_value = "org.a11y.atspi.Value";
constexpr const char* i_action = "org.a11y.atspi.Action";
constexpr const char* i_properties = "org.freedesktop.DBus.Properties";
constexpr const char* i_introspectable = "org.freedesktop.DBus.Introspectable";
constexpr const char* i_event_object = "org.a11y.atspi.Event.Object";
constexpr const char* i_event_focus = "org.a11y.atspi.Event.Focus";
constexpr const char* i_event_window = "org.a11y.atspi.Event.Window";
constexpr const char* i_cache = "org.a11y.atspi.Cache";
constexpr const char* cache_path = "/org/a11y/atspi/cache";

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
// AtspiComponentLayer and AtspiCoordType.
constexpr std::uint32_t layer_widget = 3;
constexpr std::uint32_t layer_window = 7;
constexpr std::uint32_t coord_screen = 0;

// Start-up (the address, the status, the bus's hello) must be answered within this; a bus that
// does not answer is given up.
constexpr auto start_deadline = std::chrono::seconds(5);
// A peer that stops reading makes our outgoing queue grow: past this the bridge gives up.
constexpr long max_outgoing = 4L << 20;
// Messages handled per tick, so a flood cannot stall the host's main thread.
constexpr int max_messages_per_tick = 64;

struct Ref {
    std::string name;
    std::string path;
};

using PropertyValue = std::variant<std::string, std::int32_t, double, Ref>;

// Only plain local sockets: an address can also name a program for libdbus to run
// ("unixexec:", "autolaunch:"), and the root window's property can be set by any client of
// the display. The accessibility bus always listens on a local socket.
bool acceptable_address(std::string_view address) {
    if (address.empty()) return false;
    while (!address.empty()) {
        const auto end = address.find(';');
        const std::string_view entry = address.substr(0, end);
        if (!entry.empty() && entry.rfind("unix:", 0) != 0) return false;
        if (end == std::string_view::npos) break;
        address.remove_prefix(end + 1);
    }
    return true;
}

std::string node_path(ImGuiID id) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(id));
    return std::string(node_prefix) + buf;
}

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

// The actions a screen reader can run on a node, in the order DoAction numbers them.
struct ActionInfo {
    Action action;
    const char* name;
    const char* description;
};
constexpr std::array<ActionInfo, 3> action_table{{
    {Action::Activate, "click", "Activates the control"},
    {Action::Increment, "increment", "Raises the value by one step"},
    {Action::Decrement, "decrement", "Lowers the value by one step"},
}};

std::vector<ActionInfo> actions_of(const Node& n) {
    std::vector<ActionInfo> out;
    for (const auto& a : action_table)
        if (n.supports(a.action)) out.push_back(a);
    return out;
}

bool same_node(const Node& a, const Node& b) {
    return a.id == b.id && a.role == b.role && a.text == b.text && a.value == b.value && a.min == b.min &&
           a.max == b.max && a.step == b.step && a.checked == b.checked && a.selected == b.selected &&
           a.focused == b.focused && a.actions == b.actions && a.bounds.min.x == b.bounds.min.x &&
           a.bounds.min.y == b.bounds.min.y && a.bounds.max.x == b.bounds.max.x && a.bounds.max.y == b.bounds.max.y;
}

int to_pixels(float points, double scale) { return static_cast<int>(std::lround(static_cast<double>(points) * scale)); }

}  // namespace

struct AtspiBridge::Impl {
    enum class Kind { Root, Panel, Node };
    struct Object {
        Kind kind = Kind::Root;
        const Node* node = nullptr;
        int index = -1;  // the node's index among the panel's children
    };
    struct Extents {
        int x = 0, y = 0, w = 0, h = 0;
    };
    enum class Stage { SessionStatus, SessionAddress, Hello, Ready, Dead };

    const DbusApi& d;
    Host& host;
    DBusConnection* session = nullptr;  // only while asking the session bus for the address
    DBusConnection* bus = nullptr;      // the accessibility bus
    Stage stage = Stage::Dead;
    std::uint32_t awaited = 0;  // the serial of the start-up call waiting for its reply
    Clock::time_point deadline{};
    std::string unique;  // our name on the accessibility bus
    Ref parent;          // the registry's socket, once Embed answered
    std::int32_t app_id = 0;
    std::vector<Node> nodes;  // the last frame's
    bool active = false;      // the editor window has the keyboard focus
    bool have_frame = false;
    bool failed_write = false;  // a message under construction ran out of memory

    Impl(const DbusApi& api, Host& h) : d(api), host(h) {}
    ~Impl() { shut(); }

    // ---- connections -------------------------------------------------------------------------

    DBusConnection* open(const std::string& address) {
        if (!acceptable_address(address)) return nullptr;
        DBusError error;
        d.dbus_error_init(&error);
        DBusConnection* c = d.dbus_connection_open_private(address.c_str(), &error);
        d.dbus_error_free(&error);
        if (c != nullptr) d.dbus_connection_set_exit_on_disconnect(c, FALSE);
        return c;
    }

    void close(DBusConnection*& c) {
        if (c == nullptr) return;
        d.dbus_connection_close(c);
        d.dbus_connection_unref(c);
        c = nullptr;
    }

    void shut() {
        close(session);
        close(bus);
        stage = Stage::Dead;
    }

    // Sends and drops our reference; the serial of the message, or 0 when it could not be sent.
    std::uint32_t send(DBusConnection* c, DBusMessage* m) {
        if (m == nullptr) return 0;
        dbus_uint32_t serial = 0;
        if (c != nullptr && !failed_write && d.dbus_connection_send(c, m, &serial) == 0) serial = 0;
        failed_write = false;
        d.dbus_message_unref(m);
        return serial;
    }

    // A start-up call; its reply is expected within the start-up deadline.
    bool call(DBusConnection* c, const char* dest, const char* path, const char* iface, const char* member,
              const char* arg = nullptr) {
        DBusMessage* m = d.dbus_message_new_method_call(dest, path, iface, member);
        if (m == nullptr) return false;
        if (arg != nullptr) {
            Iter it;
            d.dbus_message_iter_init_append(m, &it);
            put(&it, arg);
        }
        awaited = send(c, m);
        return awaited != 0;
    }

    bool start_bus(const std::string& address) {
        bus = open(address);
        if (bus == nullptr) return false;
        stage = Stage::Hello;
        deadline = Clock::now() + start_deadline;
        return call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
    }

    bool start() {
        // An explicit address always bridges; then the display's; then the session bus's
        // launcher, and only while assistive technology is on.
        if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env != nullptr && *env != '\0')
            return start_bus(env);
        if (const std::string address = host.display_bus_address(); !address.empty()) return start_bus(address);
        const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (env == nullptr || *env == '\0') return false;
        session = open(env);
        if (session == nullptr) return false;
        stage = Stage::SessionStatus;
        deadline = Clock::now() + start_deadline;
        // The bus answers the hello first; the status call may follow at once.
        if (!call(session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello"))
            return false;
        return call(session, "org.a11y.Bus", "/org/a11y/bus", i_properties, "GetAll", "org.a11y.Status");
    }

    // ---- writing -----------------------------------------------------------------------------

    void put(Iter* it, std::string_view text) {
        std::string s(text.substr(0, text.find('\0')));
        // libdbus stops the process on a string that is not UTF-8: anything else becomes '?'.
        if (d.dbus_validate_utf8(s.c_str(), nullptr) == 0) {
            for (char& c : s)
                if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        }
        const char* p = s.c_str();
        if (d.dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p) == 0) failed_write = true;
    }
    void put_path(Iter* it, const std::string& path) {
        const char* p = path.c_str();
        if (d.dbus_message_iter_append_basic(it, DBUS_TYPE_OBJECT_PATH, &p) == 0) failed_write = true;
    }
    template <class T>
    void put_basic(Iter* it, int type, T value) {
        if (d.dbus_message_iter_append_basic(it, type, &value) == 0) failed_write = true;
    }
    void put_i(Iter* it, std::int32_t v) { put_basic<dbus_int32_t>(it, DBUS_TYPE_INT32, v); }
    void put_u(Iter* it, std::uint32_t v) { put_basic<dbus_uint32_t>(it, DBUS_TYPE_UINT32, v); }
    void put_b(Iter* it, bool v) { put_basic<dbus_bool_t>(it, DBUS_TYPE_BOOLEAN, v ? TRUE : FALSE); }
    void put_d(Iter* it, double v) { put_basic<double>(it, DBUS_TYPE_DOUBLE, v); }

    template <class Fill>
    void container(Iter* it, int type, const char* signature, Fill&& fill) {
        if (failed_write) return;
        Iter sub;
        if (d.dbus_message_iter_open_container(it, type, signature, &sub) == 0) {
            failed_write = true;  // the message is dropped; the half-open container with it
            return;
        }
        fill(&sub);
        if (d.dbus_message_iter_close_container(it, &sub) == 0) failed_write = true;
    }

    void put_ref(Iter* it, const Ref& r) {
        container(it, DBUS_TYPE_STRUCT, nullptr, [&](Iter* s) {
            put(s, r.name);
            put_path(s, r.path);
        });
    }

    void put_value(Iter* it, const PropertyValue& v) {
        if (const auto* s = std::get_if<std::string>(&v)) {
            container(it, DBUS_TYPE_VARIANT, "s", [&](Iter* x) { put(x, *s); });
        } else if (const auto* i = std::get_if<std::int32_t>(&v)) {
            container(it, DBUS_TYPE_VARIANT, "i", [&](Iter* x) { put_i(x, *i); });
        } else if (const auto* f = std::get_if<double>(&v)) {
            container(it, DBUS_TYPE_VARIANT, "d", [&](Iter* x) { put_d(x, *f); });
        } else {
            container(it, DBUS_TYPE_VARIANT, "(so)", [&](Iter* x) { put_ref(x, std::get<Ref>(v)); });
        }
    }

    // ---- the object tree ---------------------------------------------------------------------

    Ref ref(const std::string& path) const { return {unique, path}; }
    Ref null_ref() const { return {unique, null_path}; }
    Ref root_ref() const { return ref(root_path); }
    Ref ref_of(const Object& o) const {
        switch (o.kind) {
            case Kind::Root: return ref(root_path);
            case Kind::Panel: return ref(panel_path);
            case Kind::Node: return ref(node_path(o.node->id));
        }
        return null_ref();
    }
    Object node_object(std::size_t i) const { return {Kind::Node, &nodes[i], static_cast<int>(i)}; }

    std::optional<Object> resolve(const char* path) const {
        if (path == nullptr) return std::nullopt;
        const std::string_view p(path);
        if (p == root_path) return Object{Kind::Root};
        if (p == panel_path) return Object{Kind::Panel};
        if (p.size() != node_prefix.size() + 8 || p.substr(0, node_prefix.size()) != node_prefix) return std::nullopt;
        const std::string hex(p.substr(node_prefix.size()));
        char* end = nullptr;
        const unsigned long id = std::strtoul(hex.c_str(), &end, 16);
        if (end == nullptr || *end != '\0') return std::nullopt;
        for (std::size_t i = 0; i < nodes.size(); ++i)
            if (nodes[i].id == static_cast<ImGuiID>(id)) return node_object(i);
        return std::nullopt;  // a control of an earlier frame, gone now
    }

    std::vector<Object> children(const Object& o) const {
        std::vector<Object> out;
        if (o.kind == Kind::Root) out.push_back({Kind::Panel});
        if (o.kind == Kind::Panel)
            for (std::size_t i = 0; i < nodes.size(); ++i) out.push_back(node_object(i));
        return out;
    }

    std::uint32_t role_number(const Object& o) const {
        if (o.kind == Kind::Root) return role::application;
        // The editor is our application's only window: readers follow focus into the window
        // that was activated last, so it is a frame with window events, not a bare panel.
        if (o.kind == Kind::Panel) return role::frame;
        return role_of(o.node->role);
    }

    std::string name(const Object& o) const { return o.kind == Kind::Node ? o.node->text : std::string("Skarnvel"); }

    std::vector<const char*> interfaces(const Object& o) const {
        if (o.kind == Kind::Root) return {i_accessible, i_application};
        std::vector<const char*> out{i_accessible, i_component};
        if (o.kind == Kind::Node) {
            if (!actions_of(*o.node).empty()) out.push_back(i_action);
            if (o.node->value) out.push_back(i_value);
        }
        return out;
    }
    bool implements(const Object& o, std::string_view iface) const {
        for (const char* i : interfaces(o))
            if (iface == i) return true;
        return false;
    }

    std::array<std::uint32_t, 2> states(const Object& o) const {
        std::array<std::uint32_t, 2> bits{};
        auto set = [&](unsigned s) { bits[s / 32] |= 1u << (s % 32); };
        if (o.kind == Kind::Root) return bits;
        for (unsigned s : {state::enabled, state::sensitive}) set(s);
        if (host.shown()) {
            set(state::visible);
            set(state::showing);
        }
        if (o.kind == Kind::Panel) {
            if (active) set(state::active);
            return bits;
        }
        const Node& n = *o.node;
        if (n.supports(Action::Focus)) set(state::focusable);
        if (n.focused) set(state::focused);
        if (n.role == Role::Slider) set(state::horizontal);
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

    Extents extents(const Object& o, std::uint32_t coords) {
        Extents e;
        const double scale = host.pixel_scale();
        if (o.kind == Kind::Node) {
            const Node& n = *o.node;
            e.x = to_pixels(n.bounds.min.x, scale);
            e.y = to_pixels(n.bounds.min.y, scale);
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
            if (host.screen_origin(x, y)) {
                e.x += x;
                e.y += y;
            }
        }
        return e;
    }

    std::optional<PropertyValue> property(const Object& o, std::string_view iface, std::string_view prop) const {
        if (iface == i_accessible) {
            if (prop == "Name") return name(o);
            if (prop == "Description") return std::string();
            if (prop == "Locale") return std::string("en_US");
            if (prop == "ChildCount") return static_cast<std::int32_t>(children(o).size());
            if (prop == "Parent") {
                if (o.kind == Kind::Root) return parent.path.empty() ? null_ref() : parent;
                return o.kind == Kind::Panel ? ref(root_path) : ref(panel_path);
            }
            if (prop == "AccessibleId") {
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

    static std::vector<const char*> property_names(std::string_view iface) {
        if (iface == i_accessible) return {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId"};
        if (iface == i_application) return {"ToolkitName", "Version", "AtspiVersion", "Id"};
        if (iface == i_value) return {"MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text"};
        if (iface == i_action) return {"NActions"};
        return {};
    }

    // ---- calls -------------------------------------------------------------------------------

    void reply_error(DBusMessage* call, const char* error, const char* text) {
        if (d.dbus_message_get_no_reply(call) != 0) return;
        send(bus, d.dbus_message_new_error(call, error, text));
    }

    template <class Fill>
    void reply(DBusMessage* call, Fill&& fill) {
        if (d.dbus_message_get_no_reply(call) != 0) return;
        DBusMessage* m = d.dbus_message_new_method_return(call);
        if (m == nullptr) return;
        Iter it;
        d.dbus_message_iter_init_append(m, &it);
        fill(&it);
        send(bus, m);
    }

    // The arguments of a call whose signature was checked: the basic value at `index`.
    template <class T>
    T arg(DBusMessage* m, int index) {
        Iter it;
        T value{};
        if (d.dbus_message_iter_init(m, &it) == 0) return value;
        for (int i = 0; i < index; ++i) d.dbus_message_iter_next(&it);
        d.dbus_message_iter_get_basic(&it, &value);
        return value;
    }
    std::string string_arg(DBusMessage* m, int index) {
        const char* s = arg<const char*>(m, index);
        return s != nullptr ? s : "";
    }

    bool has(DBusMessage* m, const char* signature) { return d.dbus_message_has_signature(m, signature) != 0; }

    void handle_call(DBusMessage* m) {
        const char* member_c = d.dbus_message_get_member(m);
        const char* iface_c = d.dbus_message_get_interface(m);
        if (member_c == nullptr) return;
        const std::string_view member(member_c);
        const std::string_view iface(iface_c != nullptr ? iface_c : "");
        const char* path = d.dbus_message_get_path(m);
        // Clients ask every new application for its cache of objects first. We keep none (the
        // tree is rebuilt every frame), so the answer is an empty list and clients fall back to
        // asking object by object.
        if (path != nullptr && std::string_view(path) == cache_path) {
            if (iface == i_cache && member == "GetItems" && has(m, ""))
                return reply(m, [&](Iter* it) { container(it, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", [](Iter*) {}); });
            return unknown(m);
        }
        const std::optional<Object> found = resolve(path);
        if (!found) {
            reply_error(m, "org.freedesktop.DBus.Error.UnknownObject", "No such object");
            return;
        }
        const Object& o = *found;
        // A call without an interface is looked up in every interface the object has.
        auto is = [&](const char* name) { return iface.empty() ? implements(o, name) : iface == name; };

        if (iface == i_introspectable || (iface.empty() && member == "Introspect")) {
            if (member != "Introspect") return unknown(m);
            std::string xml = "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";
            for (const char* i : interfaces(o)) xml += std::string("  <interface name=\"") + i + "\"/>\n";
            xml += "  <interface name=\"org.freedesktop.DBus.Properties\"/>\n"
                   "  <interface name=\"org.freedesktop.DBus.Introspectable\"/>\n</node>\n";
            return reply(m, [&](Iter* it) { put(it, xml); });
        }
        if (iface == i_properties) return handle_properties(m, o, member);
        if (is(i_accessible) && accessible_call(m, o, member)) return;
        if (o.kind != Kind::Root && is(i_component) && component_call(m, o, member)) return;
        if (o.kind == Kind::Node && implements(o, i_action) && is(i_action) && action_call(m, o, member)) return;
        if (o.kind == Kind::Root && is(i_application) && member == "GetLocale" && has(m, "u"))
            return reply(m, [&](Iter* it) { put(it, "en_US"); });
        unknown(m);
    }

    void unknown(DBusMessage* m) { reply_error(m, "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method"); }
    void invalid(DBusMessage* m) { reply_error(m, "org.freedesktop.DBus.Error.InvalidArgs", "Invalid arguments"); }

    bool accessible_call(DBusMessage* m, const Object& o, std::string_view member) {
        if (member == "GetChildAtIndex") {
            if (!has(m, "i")) return invalid(m), true;
            const auto kids = children(o);
            const auto i = arg<dbus_int32_t>(m, 0);
            const Ref r = i >= 0 && static_cast<std::size_t>(i) < kids.size() ? ref_of(kids[static_cast<std::size_t>(i)])
                                                                                : null_ref();
            reply(m, [&](Iter* it) { put_ref(it, r); });
        } else if (member == "GetChildren") {
            reply(m, [&](Iter* it) {
                container(it, DBUS_TYPE_ARRAY, "(so)", [&](Iter* a) {
                    for (const Object& c : children(o)) put_ref(a, ref_of(c));
                });
            });
        } else if (member == "GetIndexInParent") {
            reply(m, [&](Iter* it) { put_i(it, o.kind == Kind::Node ? o.index : o.kind == Kind::Panel ? 0 : -1); });
        } else if (member == "GetRelationSet") {
            reply(m, [&](Iter* it) { container(it, DBUS_TYPE_ARRAY, "(ua(so))", [](Iter*) {}); });
        } else if (member == "GetRole") {
            reply(m, [&](Iter* it) { put_u(it, role_number(o)); });
        } else if (member == "GetRoleName" || member == "GetLocalizedRoleName") {
            reply(m, [&](Iter* it) { put(it, role_name(role_number(o))); });
        } else if (member == "GetState") {
            const auto bits = states(o);
            reply(m, [&](Iter* it) {
                container(it, DBUS_TYPE_ARRAY, "u", [&](Iter* a) {
                    for (std::uint32_t b : bits) put_u(a, b);
                });
            });
        } else if (member == "GetAttributes") {
            reply(m, [&](Iter* it) { container(it, DBUS_TYPE_ARRAY, "{ss}", [](Iter*) {}); });
        } else if (member == "GetApplication") {
            reply(m, [&](Iter* it) { put_ref(it, root_ref()); });
        } else if (member == "GetInterfaces") {
            reply(m, [&](Iter* it) {
                container(it, DBUS_TYPE_ARRAY, "s", [&](Iter* a) {
                    for (const char* i : interfaces(o)) put(a, i);
                });
            });
        } else {
            return false;
        }
        return true;
    }

    std::optional<Object> at_point(const Object& o, int x, int y, std::uint32_t coords) {
        if (o.kind != Kind::Panel) return std::nullopt;  // the controls have no children
        const Extents origin = extents(o, coords);
        const double scale = host.pixel_scale();
        const ImVec2 p{static_cast<float>((x - origin.x) / scale), static_cast<float>((y - origin.y) / scale)};
        // The last node drawn is on top (an open menu over the controls under it).
        for (std::size_t i = nodes.size(); i-- > 0;)
            if (nodes[i].bounds.contains(p)) return node_object(i);
        return std::nullopt;
    }

    bool component_call(DBusMessage* m, const Object& o, std::string_view member) {
        if (member == "GetExtents") {
            if (!has(m, "u")) return invalid(m), true;
            const Extents e = extents(o, arg<dbus_uint32_t>(m, 0));
            reply(m, [&](Iter* it) {
                container(it, DBUS_TYPE_STRUCT, nullptr, [&](Iter* s) {
                    put_i(s, e.x);
                    put_i(s, e.y);
                    put_i(s, e.w);
                    put_i(s, e.h);
                });
            });
        } else if (member == "GetPosition") {
            if (!has(m, "u")) return invalid(m), true;
            const Extents e = extents(o, arg<dbus_uint32_t>(m, 0));
            reply(m, [&](Iter* it) {
                put_i(it, e.x);
                put_i(it, e.y);
            });
        } else if (member == "GetSize") {
            const Extents e = extents(o, 1);
            reply(m, [&](Iter* it) {
                put_i(it, e.w);
                put_i(it, e.h);
            });
        } else if (member == "Contains" || member == "GetAccessibleAtPoint") {
            if (!has(m, "iiu")) return invalid(m), true;
            const int x = arg<dbus_int32_t>(m, 0);
            const int y = arg<dbus_int32_t>(m, 1);
            const std::uint32_t coords = arg<dbus_uint32_t>(m, 2);
            if (member == "Contains") {
                const Extents e = extents(o, coords);
                const bool in = x >= e.x && y >= e.y && x < e.x + e.w && y < e.y + e.h;
                reply(m, [&](Iter* it) { put_b(it, in); });
            } else {
                const auto hit = at_point(o, x, y, coords);
                reply(m, [&](Iter* it) { put_ref(it, hit ? ref_of(*hit) : null_ref()); });
            }
        } else if (member == "GetLayer") {
            reply(m, [&](Iter* it) { put_u(it, o.kind == Kind::Panel ? layer_window : layer_widget); });
        } else if (member == "GetMDIZOrder") {
            reply(m, [&](Iter* it) { put_basic<dbus_int16_t>(it, DBUS_TYPE_INT16, 0); });
        } else if (member == "GetAlpha") {
            reply(m, [&](Iter* it) { put_d(it, 1.0); });
        } else if (member == "GrabFocus") {
            const bool can = o.kind == Kind::Node && o.node->supports(Action::Focus);
            if (can) host.request(o.node->id, Action::Focus, std::nullopt);
            reply(m, [&](Iter* it) { put_b(it, can); });
        } else {
            return false;
        }
        return true;
    }

    bool action_call(DBusMessage* m, const Object& o, std::string_view member) {
        const auto list = actions_of(*o.node);
        if (member == "GetActions") {
            reply(m, [&](Iter* it) {
                container(it, DBUS_TYPE_ARRAY, "(sss)", [&](Iter* a) {
                    for (const auto& info : list) {
                        container(a, DBUS_TYPE_STRUCT, nullptr, [&](Iter* s) {
                            put(s, info.name);
                            put(s, info.description);
                            put(s, "");
                        });
                    }
                });
            });
            return true;
        }
        if (member != "GetName" && member != "GetLocalizedName" && member != "GetDescription" &&
            member != "GetKeyBinding" && member != "DoAction")
            return false;
        if (!has(m, "i")) return invalid(m), true;
        const auto i = arg<dbus_int32_t>(m, 0);
        const bool valid = i >= 0 && static_cast<std::size_t>(i) < list.size();
        if (member == "DoAction") {
            if (valid) host.request(o.node->id, list[static_cast<std::size_t>(i)].action, std::nullopt);
            reply(m, [&](Iter* it) { put_b(it, valid); });
            return true;
        }
        const char* text = "";
        if (valid && member == "GetDescription") text = list[static_cast<std::size_t>(i)].description;
        else if (valid && member != "GetKeyBinding") text = list[static_cast<std::size_t>(i)].name;
        reply(m, [&](Iter* it) { put(it, text); });
        return true;
    }

    void handle_properties(DBusMessage* m, const Object& o, std::string_view member) {
        if (member == "Get" && has(m, "ss")) {
            const std::string iface = string_arg(m, 0), prop = string_arg(m, 1);
            const auto v = implements(o, iface) ? property(o, iface, prop) : std::nullopt;
            if (!v) return reply_error(m, "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property");
            return reply(m, [&](Iter* it) { put_value(it, *v); });
        }
        if (member == "GetAll" && has(m, "s")) {
            const std::string iface = string_arg(m, 0);
            return reply(m, [&](Iter* it) {
                container(it, DBUS_TYPE_ARRAY, "{sv}", [&](Iter* a) {
                    if (!implements(o, iface)) return;
                    for (const char* prop : property_names(iface)) {
                        const auto v = property(o, iface, prop);
                        if (!v) continue;
                        container(a, DBUS_TYPE_DICT_ENTRY, nullptr, [&](Iter* e) {
                            put(e, prop);
                            put_value(e, *v);
                        });
                    }
                });
            });
        }
        if (member == "Set" && has(m, "ssv")) {
            const std::string iface = string_arg(m, 0), prop = string_arg(m, 1);
            Iter it, variant;
            d.dbus_message_iter_init(m, &it);
            d.dbus_message_iter_next(&it);
            d.dbus_message_iter_next(&it);
            d.dbus_message_iter_recurse(&it, &variant);
            const int type = d.dbus_message_iter_get_arg_type(&variant);
            if (iface == i_application && prop == "Id" && o.kind == Kind::Root) {
                if (type != DBUS_TYPE_INT32) return invalid(m);
                dbus_int32_t id = 0;
                d.dbus_message_iter_get_basic(&variant, &id);
                app_id = id;
                return reply(m, [](Iter*) {});
            }
            if (iface == i_value && prop == "CurrentValue" && o.kind == Kind::Node && o.node->value &&
                o.node->supports(Action::SetValue)) {
                if (type != DBUS_TYPE_DOUBLE) return invalid(m);
                double v = 0.0;
                d.dbus_message_iter_get_basic(&variant, &v);
                if (!std::isfinite(v)) return invalid(m);
                v = std::clamp(v, o.node->min.value_or(0.0), o.node->max.value_or(1.0));
                host.request(o.node->id, Action::SetValue, v);
                return reply(m, [](Iter*) {});
            }
            if (implements(o, iface) && property(o, iface, prop))
                return reply_error(m, "org.freedesktop.DBus.Error.PropertyReadOnly", "The property is read-only");
            return reply_error(m, "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property");
        }
        if (member == "Get" || member == "GetAll" || member == "Set") return invalid(m);
        unknown(m);
    }

    // ---- start-up replies --------------------------------------------------------------------

    void handle_reply(DBusConnection* c, DBusMessage* m) {
        if (awaited == 0 || d.dbus_message_get_reply_serial(m) != awaited) {
            // The answer to Embed: the registry's socket, our root's parent.
            if (c == bus && stage == Stage::Ready && has(m, "(so)") &&
                d.dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
                Iter it, s;
                d.dbus_message_iter_init(m, &it);
                d.dbus_message_iter_recurse(&it, &s);
                const char* name = nullptr;
                const char* path = nullptr;
                d.dbus_message_iter_get_basic(&s, &name);
                d.dbus_message_iter_next(&s);
                d.dbus_message_iter_get_basic(&s, &path);
                if (name != nullptr && path != nullptr) parent = {name, path};
            }
            return;
        }
        awaited = 0;
        if (d.dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return shut();
        switch (stage) {
            case Stage::SessionStatus: {
                if (!has(m, "a{sv}") || !status_enabled(m)) return shut();
                stage = Stage::SessionAddress;
                if (!call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")) return shut();
                break;
            }
            case Stage::SessionAddress: {
                if (!has(m, "s")) return shut();
                const std::string address = string_arg(m, 0);
                close(session);
                if (!start_bus(address)) return shut();
                break;
            }
            case Stage::Hello: {
                if (!has(m, "s")) return shut();
                unique = string_arg(m, 0);
                stage = Stage::Ready;
                // Registered the way toolkits do: the registry adds our root to the desktop.
                // Its answer (our root's parent) arrives later, or never; both are fine.
                DBusMessage* e = d.dbus_message_new_method_call("org.a11y.atspi.Registry", root_path,
                                                                "org.a11y.atspi.Socket", "Embed");
                if (e != nullptr) {
                    Iter it;
                    d.dbus_message_iter_init_append(e, &it);
                    put_ref(&it, root_ref());
                    send(bus, e);
                }
                break;
            }
            default:
                break;
        }
    }

    // IsEnabled or ScreenReaderEnabled in a GetAll answer of org.a11y.Status.
    bool status_enabled(DBusMessage* m) {
        Iter it, array;
        d.dbus_message_iter_init(m, &it);
        d.dbus_message_iter_recurse(&it, &array);
        bool on = false;
        while (d.dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY) {
            Iter entry, variant;
            d.dbus_message_iter_recurse(&array, &entry);
            const char* key = nullptr;
            d.dbus_message_iter_get_basic(&entry, &key);
            d.dbus_message_iter_next(&entry);
            d.dbus_message_iter_recurse(&entry, &variant);
            if (key != nullptr && (std::strcmp(key, "IsEnabled") == 0 || std::strcmp(key, "ScreenReaderEnabled") == 0) &&
                d.dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
                dbus_bool_t b = FALSE;
                d.dbus_message_iter_get_basic(&variant, &b);
                on = on || b != 0;
            }
            d.dbus_message_iter_next(&array);
        }
        return on;
    }

    // ---- the tick ----------------------------------------------------------------------------

    // Reads and handles what arrived on `c`; false when the connection is gone.
    bool pump(DBusConnection*& c) {
        if (c == nullptr) return true;
        int handled = 0;
        while (handled < max_messages_per_tick) {
            // Reads what is there now and writes what the socket takes; never waits.
            if (d.dbus_connection_read_write(c, 0) == 0 || d.dbus_connection_get_is_connected(c) == 0) return false;
            DBusMessage* m = d.dbus_connection_pop_message(c);
            if (m == nullptr) break;
            const int type = d.dbus_message_get_type(m);
            if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
                handle_reply(c, m);
            } else if (type == DBUS_MESSAGE_TYPE_METHOD_CALL && c == bus && stage == Stage::Ready) {
                handle_call(m);
            }
            d.dbus_message_unref(m);
            ++handled;
            if (stage == Stage::Dead || c == nullptr) return stage != Stage::Dead;
        }
        return d.dbus_connection_get_outgoing_size(c) <= max_outgoing;
    }

    void dispatch() {
        if (stage == Stage::Dead) return;
        if (!pump(session) || !pump(bus)) return shut();
        if (stage != Stage::Ready && stage != Stage::Dead && Clock::now() > deadline) shut();
    }

    // ---- events ------------------------------------------------------------------------------

    void signal(const std::string& path, const char* iface, const char* member, const char* detail,
                std::int32_t d1, const PropertyValue& any) {
        DBusMessage* m = d.dbus_message_new_signal(path.c_str(), iface, member);
        if (m == nullptr) return;
        Iter it;
        d.dbus_message_iter_init_append(m, &it);
        put(&it, detail);
        put_i(&it, d1);
        put_i(&it, 0);
        put_value(&it, any);
        put_ref(&it, root_ref());
        send(bus, m);
    }

    void state_changed(const Node& n, const char* what, bool on) {
        signal(node_path(n.id), i_event_object, "StateChanged", what, on ? 1 : 0, std::int32_t{0});
    }

    // The window took or lost the keyboard focus: readers hear the window activated (and then
    // where the focus is inside it) or deactivated.
    void window_focus(bool focused) {
        if (focused == active) return;
        active = focused;
        if (stage != Stage::Ready) return;
        const std::string window(panel_path);
        signal(window, i_event_object, "StateChanged", "active", active ? 1 : 0, std::int32_t{0});
        signal(window, i_event_window, active ? "Activate" : "Deactivate", "", 0, std::string("Skarnvel"));
        if (!active || !have_frame) return;
        for (const Node& n : nodes) {
            if (!n.focused) continue;
            state_changed(n, "focused", true);
            signal(node_path(n.id), i_event_focus, "Focus", "", 0, std::int32_t{0});
        }
    }

    void frame(const std::vector<Node>& now) {
        if (have_frame && now.size() == nodes.size() &&
            std::equal(now.begin(), now.end(), nodes.begin(), same_node))
            return;
        if (stage == Stage::Ready && have_frame) events(now);
        nodes = now;
        have_frame = true;
    }

    void events(const std::vector<Node>& now) {
        auto find = [](const std::vector<Node>& in, ImGuiID id) -> const Node* {
            for (const Node& n : in)
                if (n.id == id) return &n;
            return nullptr;
        };
        const std::string panel(panel_path);
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (find(now, nodes[i].id) == nullptr)
                signal(panel, i_event_object, "ChildrenChanged", "remove", static_cast<std::int32_t>(i),
                       ref(node_path(nodes[i].id)));
        }
        const Node* gained = nullptr;
        for (std::size_t i = 0; i < now.size(); ++i) {
            const Node& n = now[i];
            const Node* before = find(nodes, n.id);
            if (before == nullptr) {
                signal(panel, i_event_object, "ChildrenChanged", "add", static_cast<std::int32_t>(i), ref(node_path(n.id)));
            } else {
                if (before->text != n.text)
                    signal(node_path(n.id), i_event_object, "PropertyChange", "accessible-name", 0, n.text);
                if (n.value && before->value != n.value)
                    signal(node_path(n.id), i_event_object, "PropertyChange", "accessible-value", 0, *n.value);
                if (before->checked != n.checked && n.checked) state_changed(n, "checked", *n.checked);
                if (before->selected != n.selected) {
                    state_changed(n, "selected", n.selected);
                    if (n.role == Role::RadioButton) state_changed(n, "checked", n.selected);
                }
                if (before->focused && !n.focused) state_changed(n, "focused", false);
            }
            if (n.focused && (before == nullptr || !before->focused)) gained = &n;
        }
        for (const Node& n : nodes) {
            if (n.focused && find(now, n.id) == nullptr) state_changed(n, "focused", false);
        }
        if (gained != nullptr) {
            state_changed(*gained, "focused", true);
            // Older listeners follow the focus through its own event.
            signal(node_path(gained->id), i_event_focus, "Focus", "", 0, std::int32_t{0});
        }
    }
};

std::unique_ptr<AtspiBridge> AtspiBridge::start(Host& host) {
    try {
        const DbusApi* api = dbus_api();
        if (api == nullptr) return nullptr;
        std::unique_ptr<AtspiBridge> bridge(new AtspiBridge());
        bridge->impl_ = std::make_unique<Impl>(*api, host);
        if (!bridge->impl_->start()) return nullptr;
        return bridge;
    } catch (...) {
        return nullptr;
    }
}

AtspiBridge::~AtspiBridge() = default;

void AtspiBridge::dispatch() noexcept {
    try {
        impl_->dispatch();
    } catch (...) {
        impl_->shut();
    }
}

void AtspiBridge::window_focus(bool focused) noexcept {
    try {
        impl_->window_focus(focused);
    } catch (...) {
        impl_->shut();
    }
}

void AtspiBridge::frame(const std::vector<ui::a11y::Node>& nodes) noexcept {
    try {
        impl_->frame(nodes);
    } catch (...) {
        impl_->shut();
    }
}

bool AtspiBridge::alive() const noexcept { return impl_->stage != Impl::Stage::Dead; }

}  // namespace skarnvel::framework::gui
