// The bridge's connection and dispatch: finding and opening the accessibility bus, the start-up
// exchange, answering calls against the object model (atspi_model.h) and signalling a frame's
// changes. Messages are written and read through atspi_wire.h.
#include "access/atspi/atspi_bridge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "access/atspi/atspi_model.h"
#include "access/atspi/atspi_wire.h"
#include "access/atspi/dbus_api.h"
#include "access/changes.h"

namespace skarnvel::access {

using namespace atspi;

namespace {

using ui::a11y::Action;
using ui::a11y::Node;
using ui::a11y::Role;
using Clock = std::chrono::steady_clock;

// Start-up (the address, the status, the bus's hello) must be answered within this, and within
// a few turns of the run loop (a host busy elsewhere may not turn it for seconds); a bus that
// does not answer is given up.
constexpr auto start_deadline = std::chrono::seconds(5);
constexpr int start_turns = 10;
// A peer that stops reading makes our outgoing queue grow: past this the bridge gives up.
constexpr long max_outgoing = 4L << 20;
// Messages handled per tick, so a flood cannot stall the host's main thread.
constexpr int max_messages_per_tick = 64;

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

}  // namespace

struct AtspiBridge::Impl {
    // Where the accessibility bus came from. Only the session bus's launcher says whether
    // assistive technology is on, so only then does the bridge follow it switching on and off.
    enum class Source { Explicit, Display, Session };
    // The session side: asking the launcher for the status, then for the address, then
    // listening for the status to change.
    enum class Launcher { None, Status, Address, Listening };
    // The accessibility bus: saying hello, then registered and answering.
    enum class Link { None, Hello, Ready };

    const DbusApi& d;
    Host& host;
    Wire w;
    Model model;
    Source source = Source::Explicit;
    DBusConnection* session = nullptr;  // the session bus, while listening to the launcher
    DBusConnection* bus = nullptr;      // the accessibility bus
    Launcher launcher = Launcher::None;
    Link link = Link::None;
    std::uint32_t session_awaited = 0;  // serials of the start-up calls waiting for replies
    std::uint32_t bus_awaited = 0;
    Clock::time_point session_deadline{}, bus_deadline{};
    int session_turns = 0, bus_turns = 0;                    // dispatches since the awaited call went out
    bool is_enabled = false, screen_reader_enabled = false;  // the launcher's status
    unsigned generation = 0;  // counts connections opened and closed, for the host's fd watch

    Impl(const DbusApi& api, Host& h) : d(api), host(h), w(api), model(h) {}
    ~Impl() { shut(); }

    [[nodiscard]] bool alive() const { return session != nullptr || bus != nullptr; }

    // ---- connections -------------------------------------------------------------------------

    DBusConnection* open(const std::string& address) {
        if (!acceptable_address(address)) return nullptr;
        DBusError error;
        d.dbus_error_init(&error);
        DBusConnection* c = d.dbus_connection_open_private(address.c_str(), &error);
        d.dbus_error_free(&error);
        if (c != nullptr) {
            d.dbus_connection_set_exit_on_disconnect(c, FALSE);
            ++generation;
        }
        return c;
    }

    void close(DBusConnection*& c) {
        if (c == nullptr) return;
        d.dbus_connection_close(c);
        d.dbus_connection_unref(c);
        c = nullptr;
        ++generation;
    }

    // Leaves the accessibility bus: the registry sees our name go and drops our objects. With
    // the launcher still listened to, the bridge comes back when the status switches on again.
    void drop_bus() {
        close(bus);
        link = Link::None;
        bus_awaited = 0;
        model.unique.clear();
        model.parent = {};
        model.app_id = 0;
    }

    void shut() {
        close(session);
        launcher = Launcher::None;
        session_awaited = 0;
        drop_bus();
    }

    // The accessibility bus failed or stopped answering: gone for good unless the launcher
    // can tell us of it again.
    void lose_bus() {
        drop_bus();
        if (session == nullptr) shut();
    }

    // Sends a call; its serial (0 when it could not be sent).
    std::uint32_t call(DBusConnection* c, const char* dest, const char* path, const char* iface, const char* member,
                       const char* arg = nullptr) {
        DBusMessage* m = d.dbus_message_new_method_call(dest, path, iface, member);
        if (m == nullptr) return 0;
        if (arg != nullptr) {
            Iter it;
            d.dbus_message_iter_init_append(m, &it);
            w.put(&it, arg);
        }
        return w.send(c, m);
    }

    bool start_bus(const std::string& address) {
        bus = open(address);
        if (bus == nullptr) return false;
        link = Link::Hello;
        bus_deadline = Clock::now() + start_deadline;
        bus_turns = 0;
        bus_awaited = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
        if (bus_awaited == 0) drop_bus();
        return bus != nullptr;
    }

    bool ask_launcher(Launcher step) {
        launcher = step;
        session_deadline = Clock::now() + start_deadline;
        session_turns = 0;
        session_awaited =
            step == Launcher::Status
                ? call(session, "org.a11y.Bus", "/org/a11y/bus", i_properties, "GetAll", "org.a11y.Status")
                : call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
        return session_awaited != 0;
    }

    bool start() {
        // An explicit address always bridges; then the display's; then the session bus's
        // launcher, and only while assistive technology is on.
        if (const char* env = std::getenv("AT_SPI_BUS_ADDRESS"); env != nullptr && *env != '\0') {
            source = Source::Explicit;
            return start_bus(env);
        }
        if (const std::string address = host.display_bus_address(); !address.empty()) {
            source = Source::Display;
            return start_bus(address);
        }
        const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (env == nullptr || *env == '\0') return false;
        source = Source::Session;
        session = open(env);
        if (session == nullptr) return false;
        // The bus answers the hello first; the rest may follow at once. The match asks the
        // bus for the launcher's status changes; its reply is not needed.
        if (call(session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello") == 0 ||
            call(session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch",
                 "type='signal',sender='org.a11y.Bus',path='/org/a11y/bus',"
                 "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='org.a11y.Status'") ==
                0 ||
            !ask_launcher(Launcher::Status)) {
            shut();
            return false;
        }
        return true;
    }

    // The sockets of the open connections, for the host's fd watch.
    std::vector<int> fds() const {
        std::vector<int> out;
        for (DBusConnection* c : {session, bus}) {
            int fd = -1;
            if (c != nullptr && d.dbus_connection_get_unix_fd(c, &fd) != 0 && fd >= 0) out.push_back(fd);
        }
        return out;
    }

    // ---- calls -------------------------------------------------------------------------------

    void handle_call(DBusMessage* m) {
        const char* member_c = d.dbus_message_get_member(m);
        const char* iface_c = d.dbus_message_get_interface(m);
        if (member_c == nullptr) return;
        const std::string_view member(member_c);
        const std::string_view iface(iface_c != nullptr ? iface_c : "");
        const char* path = d.dbus_message_get_path(m);
        // Clients ask every new application for its objects in one go, and then follow the
        // cache's signals.
        if (path != nullptr && std::string_view(path) == cache_path) {
            if (iface == i_cache && member == "GetItems" && w.has(m, ""))
                return reply(m, [&](Iter* it) {
                    w.container(it, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", [&](Iter* a) {
                        for (const Model::Object& o : model.all()) put_cache_item(a, model.cache_item(o));
                    });
                });
            return unknown(m);
        }
        const std::optional<Model::Object> found = model.resolve(path);
        if (!found) {
            reply_error(m, "org.freedesktop.DBus.Error.UnknownObject", "No such object");
            return;
        }
        const Model::Object& o = *found;
        // A call without an interface is looked up in every interface the object has.
        auto is = [&](const char* name) { return iface.empty() ? model.implements(o, name) : iface == name; };

        if (iface == i_introspectable || (iface.empty() && member == "Introspect")) {
            if (member != "Introspect") return unknown(m);
            std::string xml =
                "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";
            for (const char* i : model.interfaces(o)) xml += std::string("  <interface name=\"") + i + "\"/>\n";
            xml +=
                "  <interface name=\"org.freedesktop.DBus.Properties\"/>\n"
                "  <interface name=\"org.freedesktop.DBus.Introspectable\"/>\n</node>\n";
            return reply(m, [&](Iter* it) { w.put(it, xml); });
        }
        if (iface == i_properties) return handle_properties(m, o, member);
        if (is(i_accessible) && accessible_call(m, o, member)) return;
        if (o.kind != Model::Kind::Root && is(i_component) && component_call(m, o, member)) return;
        if (o.kind == Model::Kind::Node && model.implements(o, i_action) && is(i_action) && action_call(m, o, member))
            return;
        if (o.kind == Model::Kind::Root && is(i_application) && member == "GetLocale" && w.has(m, "u"))
            return reply(m, [&](Iter* it) { w.put(it, "en_US"); });
        unknown(m);
    }

    template <class Fill>
    void reply(DBusMessage* call, Fill&& fill) {
        w.reply(bus, call, std::forward<Fill>(fill));
    }
    void reply_error(DBusMessage* call, const char* error, const char* text) { w.reply_error(bus, call, error, text); }
    void unknown(DBusMessage* m) { reply_error(m, "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method"); }
    void invalid(DBusMessage* m) { reply_error(m, "org.freedesktop.DBus.Error.InvalidArgs", "Invalid arguments"); }

    bool accessible_call(DBusMessage* m, const Model::Object& o, std::string_view member) {
        if (member == "GetChildAtIndex") {
            if (!w.has(m, "i")) return invalid(m), true;
            const auto kids = model.children(o);
            const auto i = w.arg<dbus_int32_t>(m, 0);
            const Ref r = i >= 0 && static_cast<std::size_t>(i) < kids.size()
                              ? model.ref_of(kids[static_cast<std::size_t>(i)])
                              : model.null_ref();
            reply(m, [&](Iter* it) { w.put_ref(it, r); });
        } else if (member == "GetChildren") {
            reply(m, [&](Iter* it) {
                w.container(it, DBUS_TYPE_ARRAY, "(so)", [&](Iter* a) {
                    for (const Model::Object& c : model.children(o)) w.put_ref(a, model.ref_of(c));
                });
            });
        } else if (member == "GetIndexInParent") {
            reply(m, [&](Iter* it) { w.put_i(it, model.index_in_parent(o)); });
        } else if (member == "GetRelationSet") {
            reply(m, [&](Iter* it) { w.container(it, DBUS_TYPE_ARRAY, "(ua(so))", [](Iter*) {}); });
        } else if (member == "GetRole") {
            reply(m, [&](Iter* it) { w.put_u(it, model.role_number(o)); });
        } else if (member == "GetRoleName" || member == "GetLocalizedRoleName") {
            reply(m, [&](Iter* it) { w.put(it, role_name(model.role_number(o))); });
        } else if (member == "GetState") {
            const auto bits = model.states(o);
            reply(m, [&](Iter* it) {
                w.container(it, DBUS_TYPE_ARRAY, "u", [&](Iter* a) {
                    for (std::uint32_t b : bits) w.put_u(a, b);
                });
            });
        } else if (member == "GetAttributes") {
            reply(m, [&](Iter* it) { w.container(it, DBUS_TYPE_ARRAY, "{ss}", [](Iter*) {}); });
        } else if (member == "GetApplication") {
            reply(m, [&](Iter* it) { w.put_ref(it, model.root_ref()); });
        } else if (member == "GetInterfaces") {
            reply(m, [&](Iter* it) {
                w.container(it, DBUS_TYPE_ARRAY, "s", [&](Iter* a) {
                    for (const char* i : model.interfaces(o)) w.put(a, i);
                });
            });
        } else {
            return false;
        }
        return true;
    }

    bool component_call(DBusMessage* m, const Model::Object& o, std::string_view member) {
        if (member == "GetExtents") {
            if (!w.has(m, "u")) return invalid(m), true;
            const Model::Extents e = model.extents(o, w.arg<dbus_uint32_t>(m, 0));
            reply(m, [&](Iter* it) {
                w.container(it, DBUS_TYPE_STRUCT, nullptr, [&](Iter* s) {
                    w.put_i(s, e.x);
                    w.put_i(s, e.y);
                    w.put_i(s, e.w);
                    w.put_i(s, e.h);
                });
            });
        } else if (member == "GetPosition") {
            if (!w.has(m, "u")) return invalid(m), true;
            const Model::Extents e = model.extents(o, w.arg<dbus_uint32_t>(m, 0));
            reply(m, [&](Iter* it) {
                w.put_i(it, e.x);
                w.put_i(it, e.y);
            });
        } else if (member == "GetSize") {
            const Model::Extents e = model.extents(o, 1);
            reply(m, [&](Iter* it) {
                w.put_i(it, e.w);
                w.put_i(it, e.h);
            });
        } else if (member == "Contains" || member == "GetAccessibleAtPoint") {
            if (!w.has(m, "iiu")) return invalid(m), true;
            const int x = w.arg<dbus_int32_t>(m, 0);
            const int y = w.arg<dbus_int32_t>(m, 1);
            const std::uint32_t coords = w.arg<dbus_uint32_t>(m, 2);
            if (member == "Contains") {
                const Model::Extents e = model.extents(o, coords);
                const bool in = x >= e.x && y >= e.y && x < e.x + e.w && y < e.y + e.h;
                reply(m, [&](Iter* it) { w.put_b(it, in); });
            } else {
                const auto hit = model.at_point(o, x, y, coords);
                reply(m, [&](Iter* it) { w.put_ref(it, hit ? model.ref_of(*hit) : model.null_ref()); });
            }
        } else if (member == "GetLayer") {
            reply(m, [&](Iter* it) { w.put_u(it, o.kind == Model::Kind::Panel ? layer_window : layer_widget); });
        } else if (member == "GetMDIZOrder") {
            reply(m, [&](Iter* it) { w.put_basic<dbus_int16_t>(it, DBUS_TYPE_INT16, 0); });
        } else if (member == "GetAlpha") {
            reply(m, [&](Iter* it) { w.put_d(it, 1.0); });
        } else if (member == "GrabFocus") {
            const bool can = o.kind == Model::Kind::Node && o.node->supports(Action::Focus);
            if (can) host.request(o.node->id, Action::Focus, std::nullopt);
            reply(m, [&](Iter* it) { w.put_b(it, can); });
        } else {
            return false;
        }
        return true;
    }

    bool action_call(DBusMessage* m, const Model::Object& o, std::string_view member) {
        const auto list = actions_of(*o.node);
        if (member == "GetActions") {
            reply(m, [&](Iter* it) {
                w.container(it, DBUS_TYPE_ARRAY, "(sss)", [&](Iter* a) {
                    for (const auto& info : list) {
                        w.container(a, DBUS_TYPE_STRUCT, nullptr, [&](Iter* s) {
                            w.put(s, info.name);
                            w.put(s, info.description);
                            w.put(s, "");
                        });
                    }
                });
            });
            return true;
        }
        if (member != "GetName" && member != "GetLocalizedName" && member != "GetDescription" &&
            member != "GetKeyBinding" && member != "DoAction")
            return false;
        if (!w.has(m, "i")) return invalid(m), true;
        const auto i = w.arg<dbus_int32_t>(m, 0);
        const bool valid = i >= 0 && static_cast<std::size_t>(i) < list.size();
        if (member == "DoAction") {
            if (valid) host.request(o.node->id, list[static_cast<std::size_t>(i)].action, std::nullopt);
            reply(m, [&](Iter* it) { w.put_b(it, valid); });
            return true;
        }
        const char* text = "";
        if (valid && member == "GetDescription")
            text = list[static_cast<std::size_t>(i)].description;
        else if (valid && member != "GetKeyBinding")
            text = list[static_cast<std::size_t>(i)].name;
        reply(m, [&](Iter* it) { w.put(it, text); });
        return true;
    }

    void handle_properties(DBusMessage* m, const Model::Object& o, std::string_view member) {
        if (member == "Get" && w.has(m, "ss")) {
            const std::string iface = w.string_arg(m, 0), prop = w.string_arg(m, 1);
            const auto v = model.implements(o, iface) ? model.property(o, iface, prop) : std::nullopt;
            if (!v) return reply_error(m, "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property");
            return reply(m, [&](Iter* it) { w.put_value(it, *v); });
        }
        if (member == "GetAll" && w.has(m, "s")) {
            const std::string iface = w.string_arg(m, 0);
            return reply(m, [&](Iter* it) {
                w.container(it, DBUS_TYPE_ARRAY, "{sv}", [&](Iter* a) {
                    if (!model.implements(o, iface)) return;
                    for (const char* prop : model.property_names(iface)) {
                        const auto v = model.property(o, iface, prop);
                        if (!v) continue;
                        w.container(a, DBUS_TYPE_DICT_ENTRY, nullptr, [&](Iter* e) {
                            w.put(e, prop);
                            w.put_value(e, *v);
                        });
                    }
                });
            });
        }
        if (member == "Set" && w.has(m, "ssv")) {
            const std::string iface = w.string_arg(m, 0), prop = w.string_arg(m, 1);
            Iter it, variant;
            d.dbus_message_iter_init(m, &it);
            d.dbus_message_iter_next(&it);
            d.dbus_message_iter_next(&it);
            d.dbus_message_iter_recurse(&it, &variant);
            const int type = d.dbus_message_iter_get_arg_type(&variant);
            if (iface == i_application && prop == "Id" && o.kind == Model::Kind::Root) {
                if (type != DBUS_TYPE_INT32) return invalid(m);
                dbus_int32_t id = 0;
                d.dbus_message_iter_get_basic(&variant, &id);
                model.app_id = id;
                return reply(m, [](Iter*) {});
            }
            if (iface == i_value && prop == "CurrentValue" && o.kind == Model::Kind::Node && o.node->value &&
                o.node->supports(Action::SetValue)) {
                if (type != DBUS_TYPE_DOUBLE) return invalid(m);
                double v = 0.0;
                d.dbus_message_iter_get_basic(&variant, &v);
                // As desktop toolkits answer: a number out of range is clamped, one that is no
                // number at all is ignored, and either way the call succeeds (clients treat an
                // error here as a broken application).
                if (std::isfinite(v)) {
                    v = std::clamp(v, o.node->min.value_or(0.0), o.node->max.value_or(1.0));
                    host.request(o.node->id, Action::SetValue, v);
                }
                return reply(m, [](Iter*) {});
            }
            if (model.implements(o, iface) && model.property(o, iface, prop))
                return reply_error(m, "org.freedesktop.DBus.Error.PropertyReadOnly", "The property is read-only");
            return reply_error(m, "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property");
        }
        if (member == "Get" || member == "GetAll" || member == "Set") return invalid(m);
        unknown(m);
    }

    // ---- start-up replies and the launcher's status -------------------------------------------

    void handle_reply(DBusConnection* c, DBusMessage* m) {
        const bool ok = d.dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        const std::uint32_t serial = d.dbus_message_get_reply_serial(m);
        if (c == session && session_awaited != 0 && serial == session_awaited) {
            session_awaited = 0;
            return launcher_reply(m, ok);
        }
        if (c == bus && bus_awaited != 0 && serial == bus_awaited) {
            bus_awaited = 0;
            if (!ok || !w.has(m, "s")) return lose_bus();
            model.unique = w.string_arg(m, 0);
            link = Link::Ready;
            // Registered the way toolkits do: the registry adds our root to the desktop. Its
            // answer (our root's parent) arrives later, or never; both are fine.
            DBusMessage* e =
                d.dbus_message_new_method_call("org.a11y.atspi.Registry", root_path, "org.a11y.atspi.Socket", "Embed");
            if (e != nullptr) {
                Iter it;
                d.dbus_message_iter_init_append(e, &it);
                w.put_ref(&it, model.root_ref());
                w.send(bus, e);
            }
            return;
        }
        // The answer to Embed: the registry's socket, our root's parent.
        if (c == bus && link == Link::Ready && ok && w.has(m, "(so)")) {
            Iter it, s;
            d.dbus_message_iter_init(m, &it);
            d.dbus_message_iter_recurse(&it, &s);
            const char* name = nullptr;
            const char* path = nullptr;
            d.dbus_message_iter_get_basic(&s, &name);
            d.dbus_message_iter_next(&s);
            d.dbus_message_iter_get_basic(&s, &path);
            if (name != nullptr && path != nullptr) model.parent = {name, path};
        }
    }

    void launcher_reply(DBusMessage* m, bool ok) {
        if (launcher == Launcher::Status) {
            // No launcher yet, or accessibility off: listen for it switching on.
            if (ok && w.has(m, "a{sv}")) {
                Iter it, array;
                d.dbus_message_iter_init(m, &it);
                d.dbus_message_iter_recurse(&it, &array);
                read_status(&array);
            }
            launcher = Launcher::Listening;
            follow_status();
        } else if (launcher == Launcher::Address) {
            launcher = Launcher::Listening;
            if (ok && w.has(m, "s") && status_on() && bus == nullptr) start_bus(w.string_arg(m, 0));
        }
    }

    [[nodiscard]] bool status_on() const { return is_enabled || screen_reader_enabled; }

    // Connects when the status is on and there is no bus yet; leaves the bus when it is off.
    void follow_status() {
        if (launcher != Launcher::Listening) return;
        if (status_on() && bus == nullptr) {
            if (!ask_launcher(Launcher::Address)) shut();
        } else if (!status_on() && bus != nullptr) {
            drop_bus();
        }
    }

    // IsEnabled and ScreenReaderEnabled among the entries of an a{sv} (a GetAll answer or the
    // changed properties of a signal); other entries are skipped.
    void read_status(Iter* array) {
        while (d.dbus_message_iter_get_arg_type(array) == DBUS_TYPE_DICT_ENTRY) {
            Iter entry, variant;
            d.dbus_message_iter_recurse(array, &entry);
            const char* key = nullptr;
            d.dbus_message_iter_get_basic(&entry, &key);
            d.dbus_message_iter_next(&entry);
            d.dbus_message_iter_recurse(&entry, &variant);
            if (key != nullptr && d.dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BOOLEAN) {
                dbus_bool_t b = FALSE;
                d.dbus_message_iter_get_basic(&variant, &b);
                if (std::strcmp(key, "IsEnabled") == 0) is_enabled = b != 0;
                if (std::strcmp(key, "ScreenReaderEnabled") == 0) screen_reader_enabled = b != 0;
            }
            d.dbus_message_iter_next(array);
        }
    }

    // PropertiesChanged of org.a11y.Status on the session bus (the match asked for nothing else,
    // but the bus may deliver other signals, such as NameAcquired).
    void handle_signal(DBusConnection* c, DBusMessage* m) {
        if (c != session || launcher == Launcher::None || !w.has(m, "sa{sv}as")) return;
        const char* member = d.dbus_message_get_member(m);
        const char* path = d.dbus_message_get_path(m);
        if (member == nullptr || path == nullptr || std::strcmp(member, "PropertiesChanged") != 0 ||
            std::strcmp(path, "/org/a11y/bus") != 0 || w.string_arg(m, 0) != "org.a11y.Status")
            return;
        Iter it, array;
        d.dbus_message_iter_init(m, &it);
        d.dbus_message_iter_next(&it);
        d.dbus_message_iter_recurse(&it, &array);
        read_status(&array);
        follow_status();
    }

    // ---- reading what arrived ----------------------------------------------------------------

    // Reads and handles what arrived on `c`; false when the connection is gone.
    bool pump(DBusConnection* c) {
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
            } else if (type == DBUS_MESSAGE_TYPE_METHOD_CALL && c == bus && link == Link::Ready) {
                handle_call(m);
            } else if (type == DBUS_MESSAGE_TYPE_SIGNAL) {
                handle_signal(c, m);
            }
            d.dbus_message_unref(m);
            ++handled;
            // The message may have closed this connection.
            if (c != session && c != bus) return true;
        }
        // libdbus writes each answer as it is sent, as far as the socket takes it; what stays
        // queued goes out on the next turn. No read here: a message read now but left in the
        // queue would wait for a tick, as its socket would not signal again.
        return d.dbus_connection_get_outgoing_size(c) <= max_outgoing;
    }

    void dispatch() {
        if (!pump(session)) shut();
        if (!pump(bus)) lose_bus();
        const auto now = Clock::now();
        if (session_awaited != 0 && ++session_turns > start_turns && now > session_deadline) shut();
        if (bus_awaited != 0 && ++bus_turns > start_turns && now > bus_deadline) lose_bus();
    }

    // ---- events ------------------------------------------------------------------------------

    void signal(const std::string& path, const char* iface, const char* member, const char* detail, std::int32_t d1,
                const PropertyValue& any) {
        DBusMessage* m = d.dbus_message_new_signal(path.c_str(), iface, member);
        if (m == nullptr) return;
        Iter it;
        d.dbus_message_iter_init_append(m, &it);
        w.put(&it, detail);
        w.put_i(&it, d1);
        w.put_i(&it, 0);
        w.put_value(&it, any);
        w.put_ref(&it, model.root_ref());
        w.send(bus, m);
    }

    void state_changed(const Node& n, const char* what, bool on) {
        signal(node_path(n.id), i_event_object, "StateChanged", what, on ? 1 : 0, std::int32_t{0});
    }

    void put_cache_item(Iter* it, const Model::CacheItem& item) {
        w.container(it, DBUS_TYPE_STRUCT, nullptr, [&](Iter* s) {
            w.put_ref(s, item.self);
            w.put_ref(s, item.app);
            w.put_ref(s, item.parent);
            w.put_i(s, item.index);
            w.put_i(s, item.child_count);
            w.container(s, DBUS_TYPE_ARRAY, "s", [&](Iter* a) {
                for (const char* i : item.interfaces) w.put(a, i);
            });
            w.put(s, item.name);
            w.put_u(s, item.role);
            w.put(s, item.description);
            w.container(s, DBUS_TYPE_ARRAY, "u", [&](Iter* a) {
                for (std::uint32_t b : item.states) w.put_u(a, b);
            });
        });
    }

    // The cache's signals: an object added (with all a client caches of it) or removed.
    void cache_signal(const char* member, const Model& from, const Model::Object& o) {
        DBusMessage* m = d.dbus_message_new_signal(cache_path, i_cache, member);
        if (m == nullptr) return;
        Iter it;
        d.dbus_message_iter_init_append(m, &it);
        if (std::strcmp(member, "AddAccessible") == 0)
            put_cache_item(&it, from.cache_item(o));
        else
            w.put_ref(&it, from.ref_of(o));
        w.send(bus, m);
    }

    // The window took or lost the keyboard focus: readers hear the window activated (and then
    // where the focus is inside it) or deactivated.
    void window_focus(bool focused) {
        if (focused == model.active) return;
        model.active = focused;
        if (link != Link::Ready) return;
        const std::string window(panel_path);
        signal(window, i_event_object, "StateChanged", "active", model.active ? 1 : 0, std::int32_t{0});
        signal(window, i_event_window, model.active ? "Activate" : "Deactivate", "", 0, std::string("Skarnvel"));
        if (!model.active || !model.have_frame) return;
        for (const Node& n : model.nodes) {
            if (!n.focused) continue;
            state_changed(n, "focused", true);
            signal(node_path(n.id), i_event_focus, "Focus", "", 0, std::int32_t{0});
        }
    }

    void frame(const std::vector<Node>& now) {
        if (model.have_frame && same_frame(model.nodes, now)) return;
        if (link == Link::Ready && model.have_frame) {
            Model before = model;
            model.nodes = now;
            events(before);
        } else {
            model.nodes = now;
        }
        model.have_frame = true;
    }

    // An object gone from `before` or new in the model now, as the cache and its parent tell it.
    void removed(const Model& before, const Model::Object& o) {
        const auto up = before.parent_of(o);
        signal(up ? before.path_of(*up) : std::string(), i_event_object, "ChildrenChanged", "remove",
               before.index_in_parent(o), before.ref_of(o));
        cache_signal("RemoveAccessible", before, o);
    }
    void added(const Model::Object& o) {
        cache_signal("AddAccessible", model, o);
        const auto up = model.parent_of(o);
        signal(up ? model.path_of(*up) : std::string(), i_event_object, "ChildrenChanged", "add",
               model.index_in_parent(o), model.ref_of(o));
    }

    // The frame's changes (access/changes.h) as the events clients follow. A combo box brings
    // the list that holds its rows: gone just before it, new just after it.
    void events(const Model& before) {
        using Kind = Change::Kind;
        for (const Change& c : changes(before.nodes, model.nodes)) {
            const Node* n = c.now;
            switch (c.kind) {
                case Kind::Removed:
                    if (c.before->role == Role::ComboBox) removed(before, {Model::Kind::List, c.before});
                    removed(before, {Model::Kind::Node, c.before});
                    break;
                case Kind::Added:
                    added({Model::Kind::Node, n});
                    if (n->role == Role::ComboBox) added({Model::Kind::List, n});
                    break;
                // The name a reader announces; a knob's moving value is only its value.
                case Kind::Name:
                    signal(node_path(n->id), i_event_object, "PropertyChange", "accessible-name", 0,
                           model.name({Model::Kind::Node, n}));
                    break;
                case Kind::Value:
                    signal(node_path(n->id), i_event_object, "PropertyChange", "accessible-value", 0, *n->value);
                    break;
                case Kind::Checked:
                    state_changed(*n, "checked", *n->checked);
                    break;
                case Kind::Selected:
                    state_changed(*n, "selected", n->selected);
                    // Radio buttons are announced by their checked state; selection says the same.
                    if (n->role == Role::RadioButton) state_changed(*n, "checked", n->selected);
                    break;
                case Kind::Expanded:
                    state_changed(*n, "expanded", n->expanded.value_or(false));
                    break;
                case Kind::FocusLost:
                    state_changed(*c.before, "focused", false);
                    break;
                case Kind::FocusGained:
                    state_changed(*n, "focused", true);
                    // Older listeners follow the focus through its own event.
                    signal(node_path(n->id), i_event_focus, "Focus", "", 0, std::int32_t{0});
                    break;
                case Kind::Text:  // the Value's text follows the number, announced with it
                    break;
            }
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

bool AtspiBridge::alive() const noexcept { return impl_->alive(); }

std::vector<int> AtspiBridge::fds() const {
    try {
        return impl_->fds();
    } catch (...) {
        return {};
    }
}

unsigned AtspiBridge::generation() const noexcept { return impl_->generation; }

}  // namespace skarnvel::access
