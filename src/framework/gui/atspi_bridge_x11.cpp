/*
 * Publishes the plug-in's interface to screen readers over D-Bus, speaking the AT-SPI protocol
 * through libdbus without blocking waits. AtspiBridge::start opens a connection and sends the
 * first calls, and later dispatch() ticks read the replies and move a stage machine on to Ready.
 * From then on incoming calls are answered from the Model, and frame() and window_focus() compare
 * new state with the Model's and send signals for the differences. A failure at any stage ends in
 * shut(), which closes both connections and leaves the bridge Dead, after which dispatch() does
 * nothing.
 */
#include "framework/gui/atspi_bridge.h"

// The bridge's connection and dispatch: finding and opening the accessibility bus, the start-up
// exchange, answering calls against the object model (atspi_model.h) and signalling a frame's
// changes. Messages are written and read through atspi_wire.h.
#include "framework/gui/atspi_bridge.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "framework/gui/atspi_model.h"
#include "framework/gui/atspi_wire.h"
#include "framework/gui/dbus_api.h"

namespace skarnvel::framework::gui {

using namespace atspi;

namespace {

using ui::a11y::Action;
using ui::a11y::Node;
using ui::a11y::Role;
using Clock = std::chrono::steady_clock;

// Start-up (the address, the status, the bus's hello) must be answered within this; a bus that
// does not answer is given up.
constexpr auto start_deadline = std::chrono::seconds(5);
// A peer that stops reading makes our outgoing queue grow: past this the bridge gives up.
constexpr long max_outgoing = 4L << 20;
// Messages handled per tick, so a flood cannot stall the host's main thread.
constexpr int max_messages_per_tick = 64;

// Only plain local sockets: an address can also name a program for libdbus to run
// ("unixexec:", "autolaunch:"), and the root window's property can be set by any client of
// the display. The accessibility bus always listens on a local socket.
bool acceptable_address(std::string_view address) {
    // Without this check an empty string would skip the loop and be accepted. In "unix:path=/a;"
    // the first entry passes, the 13 characters up to and including ';' are removed, and the empty
    // rest ends the loop with true.
    if (address.empty()) return false;
    while (!address.empty()) {
        const auto end = address.find(';');
        const std::string_view entry = address.substr(0, end);
        // One entry of another kind refuses the whole list, because libdbus may try any entry in
        // it. The match is on the prefix with its colon, so "unixexec:" fails at its fifth
        // character. Empty entries are skipped.
        if (!entry.empty() && entry.rfind("unix:", 0) != 0) return false;
        if (end == std::string_view::npos) break;
        address.remove_prefix(end + 1);
    }
    return true;
}

}  // namespace

struct AtspiBridge::Impl {
    // Through the session bus the order is SessionStatus, SessionAddress, Hello, Ready; an address
    // known at the start enters at Hello. Dead is both the value before start() and the final one
    // after shut().
    enum class Stage { SessionStatus, SessionAddress, Hello, Ready, Dead };

    const DbusApi& d;
    Host& host;
    Wire w;
    Model model;
    DBusConnection* session = nullptr;  // only while asking the session bus for the address
    DBusConnection* bus = nullptr;      // the accessibility bus
    Stage stage = Stage::Dead;
    // Zero means that no start-up reply is awaited. One slot is enough because a new call replaces
    // the serial, so only the reply to the latest call advances the stage.
    std::uint32_t awaited = 0;  // the serial of the start-up call waiting for its reply
    // Set when the session bus is opened and again when the accessibility bus is. The status and
    // address questions share one period of five seconds, and Hello gets a fresh one.
    Clock::time_point deadline{};

    Impl(const DbusApi& api, Host& h) : d(api), host(h), w(api), model(h) {}
    ~Impl() { shut(); }

    // ---- connections -------------------------------------------------------------------------

    DBusConnection* open(const std::string& address) {
        // Addresses from the environment, the display and the session bus's reply all pass through
        // here, so the check comes before libdbus sees any of them.
        if (!acceptable_address(address)) return nullptr;
        DBusError error;
        d.dbus_error_init(&error);
        // A private connection belongs to this bridge alone. A shared one could also be in use by
        // other libdbus code in the host process, and close() would then cut that off.
        DBusConnection* c = d.dbus_connection_open_private(address.c_str(), &error);
        d.dbus_error_free(&error);
        // With this flag set, libdbus ends the whole process when the bus disconnects, which would
        // take the host down with the plug-in.
        if (c != nullptr) d.dbus_connection_set_exit_on_disconnect(c, FALSE);
        return c;
    }

    // Takes the pointer by reference so that the member itself becomes null. pump() relies on this
    // to notice that a reply handler closed the connection it is reading from.
    void close(DBusConnection*& c) {
        if (c == nullptr) return;
        // libdbus requires a private connection to be closed before its last reference is dropped,
        // so the order of these two calls matters.
        d.dbus_connection_close(c);
        d.dbus_connection_unref(c);
        c = nullptr;
    }

    // May be called repeatedly and at any stage, since close() ignores a null connection. The
    // destructor, failed replies, lost connections and exceptions caught at the public methods all
    // end here.
    void shut() {
        close(session);
        close(bus);
        stage = Stage::Dead;
    }

    // A start-up call; its reply is expected within the start-up deadline.
    bool call(DBusConnection* c, const char* dest, const char* path, const char* iface, const char* member,
              const char* arg = nullptr) {
        DBusMessage* m = d.dbus_message_new_method_call(dest, path, iface, member);
        if (m == nullptr) return false;
        if (arg != nullptr) {
            Iter it;
            d.dbus_message_iter_init_append(m, &it);
            w.put(&it, arg);
        }
        // A serial of 0 stands for a failed send, as valid D-Bus serials are never zero. Callers
        // then give up the start-up.
        awaited = w.send(c, m);
        return awaited != 0;
    }

    // Used both from start() and from the SessionAddress reply. Hello has to be the first message
    // on a new bus connection; its answer, handled in handle_reply(), makes the bridge Ready.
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
        // The first source that gives an address decides: if that address is refused or cannot be
        // opened, the start fails and the session bus is not tried.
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
        // Overwrites the serial of the Hello call just sent. If Hello had serial 1 and this call
        // has 2, the reply to 1 no longer matches and is ignored, and only the status answer moves
        // the stage on.
        return call(session, "org.a11y.Bus", "/org/a11y/bus", i_properties, "GetAll", "org.a11y.Status");
    }

    // ---- calls -------------------------------------------------------------------------------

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
            // The empty signature means the call must carry no arguments. Any other call on the
            // cache path is answered as an unknown method, so it never reaches the object lookup
            // below.
            if (iface == i_cache && member == "GetItems" && w.has(m, ""))
                return reply(m, [&](Iter* it) { w.container(it, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", [](Iter*) {}); });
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
            std::string xml = "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
                              "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n<node>\n";
            for (const char* i : model.interfaces(o)) xml += std::string("  <interface name=\"") + i + "\"/>\n";
            // These two are handled by this function itself, so they are written out here after
            // the interfaces the model lists.
            xml += "  <interface name=\"org.freedesktop.DBus.Properties\"/>\n"
                   "  <interface name=\"org.freedesktop.DBus.Introspectable\"/>\n</node>\n";
            return reply(m, [&](Iter* it) { w.put(it, xml); });
        }
        // Property calls need their interface named. A bare "Get" without one passes through the
        // handlers below and ends as an unknown method.
        if (iface == i_properties) return handle_properties(m, o, member);
        // Each handler returns true once it has answered, even with an error, and false when the
        // member is not its own. The next one is then tried, so a call gets one reply, and a call
        // without an interface is matched in the order accessible, component, action.
        if (is(i_accessible) && accessible_call(m, o, member)) return;
        if (o.kind != Model::Kind::Root && is(i_component) && component_call(m, o, member)) return;
        // The model is asked even when the interface was named, and the kind is checked first,
        // because action_call() dereferences o.node.
        if (o.kind == Model::Kind::Node && model.implements(o, i_action) && is(i_action) && action_call(m, o, member)) return;
        if (o.kind == Model::Kind::Root && is(i_application) && member == "GetLocale" && w.has(m, "u"))
            return reply(m, [&](Iter* it) { w.put(it, "en_US"); });
        unknown(m);
    }

    template <class Fill>
    void reply(DBusMessage* call, Fill&& fill) {
        // Replies go out on the accessibility bus without a choice of connection, because pump()
        // passes on method calls from that bus alone.
        w.reply(bus, call, std::forward<Fill>(fill));
    }
    void reply_error(DBusMessage* call, const char* error, const char* text) { w.reply_error(bus, call, error, text); }
    void unknown(DBusMessage* m) { reply_error(m, "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method"); }
    void invalid(DBusMessage* m) { reply_error(m, "org.freedesktop.DBus.Error.InvalidArgs", "Invalid arguments"); }

    bool accessible_call(DBusMessage* m, const Model::Object& o, std::string_view member) {
        if (member == "GetChildAtIndex") {
            // The comma expression sends the error and then reports the call as handled; returning
            // false here would make handle_call() send a second answer.
            if (!w.has(m, "i")) return invalid(m), true;
            const auto kids = model.children(o);
            const auto i = w.arg<dbus_int32_t>(m, 0);
            // An index outside the list gives the null reference, not an error. With three
            // children, 2 gives the last one, while 3 and -1 give null. The sign is tested before
            // the cast, which would turn -1 into a huge index.
            const Ref r = i >= 0 && static_cast<std::size_t>(i) < kids.size() ? model.ref_of(kids[static_cast<std::size_t>(i)])
                                                                                : model.null_ref();
            reply(m, [&](Iter* it) { w.put_ref(it, r); });
        } else if (member == "GetChildren") {
            reply(m, [&](Iter* it) {
                w.container(it, DBUS_TYPE_ARRAY, "(so)", [&](Iter* a) {
                    for (const Model::Object& c : model.children(o)) w.put_ref(a, model.ref_of(c));
                });
            });
        } else if (member == "GetIndexInParent") {
            // A node answers with its own index, the panel with 0 and the root with -1.
            reply(m, [&](Iter* it) { w.put_i(it, o.kind == Model::Kind::Node ? o.index : o.kind == Model::Kind::Panel ? 0 : -1); });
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

    // Called for the panel and for nodes; handle_call() keeps the root out.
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
            // The call carries no coordinate argument, so a fixed one is passed and only the width
            // and height of the result are used.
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
                // The right and bottom edges lie outside: with x 10 and width 20, the points 10 to
                // 29 are inside and 30 is not. An object of zero width or height therefore
                // contains no point.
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
            // True tells the client that the request was passed to the host, not that the focus
            // has moved. The move itself is signalled by events() once a frame shows it.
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
                            // The third string is the key binding, left empty to agree with what
                            // GetKeyBinding answers below.
                            w.put(s, "");
                        });
                    }
                });
            });
            return true;
        }
        // Members of other interfaces leave before the argument check. Otherwise they would be
        // answered with InvalidArgs and not reach the unknown-method reply.
        if (member != "GetName" && member != "GetLocalizedName" && member != "GetDescription" &&
            member != "GetKeyBinding" && member != "DoAction")
            return false;
        if (!w.has(m, "i")) return invalid(m), true;
        const auto i = w.arg<dbus_int32_t>(m, 0);
        const bool valid = i >= 0 && static_cast<std::size_t>(i) < list.size();
        if (member == "DoAction") {
            // An index out of range runs nothing and answers false, whereas the text members below
            // answer an empty string for it.
            if (valid) host.request(o.node->id, list[static_cast<std::size_t>(i)].action, std::nullopt);
            reply(m, [&](Iter* it) { w.put_b(it, valid); });
            return true;
        }
        const char* text = "";
        if (valid && member == "GetDescription") text = list[static_cast<std::size_t>(i)].description;
        else if (valid && member != "GetKeyBinding") text = list[static_cast<std::size_t>(i)].name;
        reply(m, [&](Iter* it) { w.put(it, text); });
        return true;
    }

    void handle_properties(DBusMessage* m, const Model::Object& o, std::string_view member) {
        if (member == "Get" && w.has(m, "ss")) {
            const std::string iface = w.string_arg(m, 0), prop = w.string_arg(m, 1);
            // An interface the object does not have and a property without a value both give
            // nullopt, so both are answered as an unknown property.
            const auto v = model.implements(o, iface) ? model.property(o, iface, prop) : std::nullopt;
            if (!v) return reply_error(m, "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property");
            return reply(m, [&](Iter* it) { w.put_value(it, *v); });
        }
        if (member == "GetAll" && w.has(m, "s")) {
            const std::string iface = w.string_arg(m, 0);
            return reply(m, [&](Iter* it) {
                w.container(it, DBUS_TYPE_ARRAY, "{sv}", [&](Iter* a) {
                    // Leaves only this inner lambda, so the client gets an empty dictionary and
                    // not an error.
                    if (!model.implements(o, iface)) return;
                    for (const char* prop : model.property_names(iface)) {
                        const auto v = model.property(o, iface, prop);
                        // A property that has no value for this object is left out of the
                        // dictionary; the remaining ones are still sent.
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
            // The signature "ssv" was checked above, so two steps past the strings land on the
            // variant, whose content type is then tested separately in each branch.
            d.dbus_message_iter_next(&it);
            d.dbus_message_iter_next(&it);
            d.dbus_message_iter_recurse(&it, &variant);
            const int type = d.dbus_message_iter_get_arg_type(&variant);
            if (iface == i_application && prop == "Id" && o.kind == Model::Kind::Root) {
                // The signature check sees only a variant, not what is inside it. Reading a basic
                // value of another type into this 32-bit integer could write past it, so the type
                // is compared first.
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
                // Has to come before the clamp: comparisons with NaN are false, so std::clamp
                // would hand NaN through to the host.
                if (!std::isfinite(v)) return invalid(m);
                // Values beyond the range are limited, not refused: with a range of -24 to 12, a
                // request for 20 becomes 12. A node without bounds is taken as 0 to 1.
                v = std::clamp(v, o.node->min.value_or(0.0), o.node->max.value_or(1.0));
                host.request(o.node->id, Action::SetValue, v);
                return reply(m, [](Iter*) {});
            }
            // Reached when the property cannot be set on this object. The lookup only decides
            // which error fits: read-only if it can be read, unknown if not.
            if (model.implements(o, iface) && model.property(o, iface, prop))
                return reply_error(m, "org.freedesktop.DBus.Error.PropertyReadOnly", "The property is read-only");
            return reply_error(m, "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property");
        }
        // Known members arrive here only when their signature did not match, so the fault lies in
        // the arguments and not in the method name.
        if (member == "Get" || member == "GetAll" || member == "Set") return invalid(m);
        unknown(m);
    }

    // ---- start-up replies --------------------------------------------------------------------

    void handle_reply(DBusConnection* c, DBusMessage* m) {
        // Embed's serial is not kept in awaited, so its answer is recognised by its form: a method
        // return on the accessibility bus, in stage Ready, holding a name and a path. Other
        // replies that nobody waits for are dropped.
        if (awaited == 0 || d.dbus_message_get_reply_serial(m) != awaited) {
            // The answer to Embed: the registry's socket, our root's parent.
            if (c == bus && stage == Stage::Ready && w.has(m, "(so)") &&
                d.dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_RETURN) {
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
            return;
        }
        // Cleared before the switch because the cases may send the next call, which stores a new
        // serial here.
        awaited = 0;
        // An error reply to a start-up call ends the bridge; no step is retried.
        if (d.dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_RETURN) return shut();
        switch (stage) {
            case Stage::SessionStatus: {
                // Accessibility switched off also ends here. The bridge does not watch for it
                // being turned on later.
                if (!w.has(m, "a{sv}") || !status_enabled(m)) return shut();
                stage = Stage::SessionAddress;
                if (!call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")) return shut();
                break;
            }
            case Stage::SessionAddress: {
                if (!w.has(m, "s")) return shut();
                const std::string address = w.string_arg(m, 0);
                // The address has been copied out, so the session connection can go. This makes
                // pump()'s connection reference null while its loop is still running, which the
                // check after each message catches.
                close(session);
                if (!start_bus(address)) return shut();
                break;
            }
            case Stage::Hello: {
                if (!w.has(m, "s")) return shut();
                // The bus's Hello reply holds our unique name. It is stored before the stage
                // becomes Ready, from which point calls are answered and signals sent.
                model.unique = w.string_arg(m, 0);
                stage = Stage::Ready;
                // Registered the way toolkits do: the registry adds our root to the desktop.
                // Its answer (our root's parent) arrives later, or never; both are fine.
                DBusMessage* e = d.dbus_message_new_method_call("org.a11y.atspi.Registry", root_path,
                                                                "org.a11y.atspi.Socket", "Embed");
                // If the message cannot be created, the bridge stays Ready without registering.
                if (e != nullptr) {
                    Iter it;
                    d.dbus_message_iter_init_append(e, &it);
                    w.put_ref(&it, model.root_ref());
                    w.send(bus, e);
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
                // Either key is enough: IsEnabled false with ScreenReaderEnabled true counts as
                // on. Entries with other keys or a value that is not boolean are passed over.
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
        // Messages beyond the 64th stay in libdbus's queue for the next tick.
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
            // A reply handler may have shut the bridge or closed this connection. The loop must
            // not touch it again, and the result is still true if the start-up merely moved on to
            // the other bus.
            if (stage == Stage::Dead || c == nullptr) return stage != Stage::Dead;
        }
        // The limit is 4 << 20, or 4,194,304 bytes. Going over it counts as a lost connection, so
        // dispatch() shuts the bridge.
        return d.dbus_connection_get_outgoing_size(c) <= max_outgoing;
    }

    void dispatch() {
        if (stage == Stage::Dead) return;
        // The session bus comes first: if its reply opens the accessibility bus, that one is
        // already pumped in the same tick. A null connection counts as fine.
        if (!pump(session) || !pump(bus)) return shut();
        // Checked after pumping, so a Hello answer that is already waiting is still accepted when
        // the host calls late. Once Ready, the deadline no longer applies.
        if (stage != Stage::Ready && stage != Stage::Dead && Clock::now() > deadline) shut();
    }

    // ---- events ------------------------------------------------------------------------------

    void signal(const std::string& path, const char* iface, const char* member, const char* detail,
                std::int32_t d1, const PropertyValue& any) {
        // Callers must have checked for stage Ready, since the signal goes out on the
        // accessibility bus. The arguments appended below have the order AT-SPI listeners expect:
        // detail, two integers, a variant and the application's reference.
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

    // The window took or lost the keyboard focus: readers hear the window activated (and then
    // where the focus is inside it) or deactivated.
    void window_focus(bool focused) {
        if (focused == model.active) return;
        // Stored even while the bridge is still starting; only the signals wait for Ready.
        model.active = focused;
        if (stage != Stage::Ready) return;
        const std::string window(panel_path);
        signal(window, i_event_object, "StateChanged", "active", model.active ? 1 : 0, std::int32_t{0});
        signal(window, i_event_window, model.active ? "Activate" : "Deactivate", "", 0, std::string("Skarnvel"));
        if (!model.active || !model.have_frame) return;
        // Uses the nodes of the last stored frame, as the focus inside the window may not have
        // changed and events() would then report nothing.
        for (const Node& n : model.nodes) {
            if (!n.focused) continue;
            state_changed(n, "focused", true);
            signal(node_path(n.id), i_event_focus, "Focus", "", 0, std::int32_t{0});
        }
    }

    void frame(const std::vector<Node>& now) {
        // An unchanged frame costs one comparison and sends nothing. The size test comes first
        // because std::equal with three iterators would read past a shorter stored list.
        if (model.have_frame && now.size() == model.nodes.size() &&
            std::equal(now.begin(), now.end(), model.nodes.begin(), same_node))
            return;
        // Has to run before the stored nodes are replaced, since it compares against them. The
        // first frame, and frames before Ready, are stored without signals, so later calls still
        // see the current tree.
        if (stage == Stage::Ready && model.have_frame) events(now);
        model.nodes = now;
        model.have_frame = true;
    }

    void events(const std::vector<Node>& now) {
        // A linear search by id, run for every node, so the work grows with the square of the node
        // count. It happens only for frames that differ.
        auto find = [](const std::vector<Node>& in, ImGuiID id) -> const Node* {
            for (const Node& n : in)
                if (n.id == id) return &n;
            return nullptr;
        };
        const std::string panel(panel_path);
        for (std::size_t i = 0; i < model.nodes.size(); ++i) {
            // Removals carry the index in the old list and additions the index in the new one.
            // Going from ids 1, 2, 3 to 1, 3, 4 sends remove 1 for id 2 and add 2 for id 4; id 3
            // changes place without a signal.
            if (find(now, model.nodes[i].id) == nullptr)
                signal(panel, i_event_object, "ChildrenChanged", "remove", static_cast<std::int32_t>(i),
                       model.ref(node_path(model.nodes[i].id)));
        }
        // Held back until the loops are done, so that clients hear every loss of focus before the
        // gain. If several nodes gain it in one frame, the last is reported.
        const Node* gained = nullptr;
        for (std::size_t i = 0; i < now.size(); ++i) {
            const Node& n = now[i];
            const Node* before = find(model.nodes, n.id);
            if (before == nullptr) {
                signal(panel, i_event_object, "ChildrenChanged", "add", static_cast<std::int32_t>(i), model.ref(node_path(n.id)));
            } else {
                if (before->text != n.text)
                    signal(node_path(n.id), i_event_object, "PropertyChange", "accessible-name", 0, n.text);
                // Sent only while the node still has a value; one that loses its value altogether
                // is not signalled.
                if (n.value && before->value != n.value)
                    signal(node_path(n.id), i_event_object, "PropertyChange", "accessible-value", 0, *n.value);
                if (before->checked != n.checked && n.checked) state_changed(n, "checked", *n.checked);
                if (before->selected != n.selected) {
                    state_changed(n, "selected", n.selected);
                    // For radio buttons a change of selection is also announced as a change of the
                    // checked state.
                    if (n.role == Role::RadioButton) state_changed(n, "checked", n.selected);
                }
                if (before->focused && !n.focused) state_changed(n, "focused", false);
            }
            if (n.focused && (before == nullptr || !before->focused)) gained = &n;
        }
        // The loop above visits only nodes of the new frame, so a focused node that has vanished
        // is reported here.
        for (const Node& n : model.nodes) {
            if (n.focused && find(now, n.id) == nullptr) state_changed(n, "focused", false);
        }
        if (gained != nullptr) {
            state_changed(*gained, "focused", true);
            // Older listeners follow the focus through its own event.
            signal(node_path(gained->id), i_event_focus, "Focus", "", 0, std::int32_t{0});
        }
    }
};

// Null means that libdbus is unavailable, no address was found or accepted, or the first calls
// could not be sent. A returned bridge is still in its start-up and needs regular dispatch() calls
// to become Ready. It keeps a reference to the host, which must outlive it.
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

// Defined here because destroying impl_ needs the complete Impl type; Impl's destructor closes the
// connections.
AtspiBridge::~AtspiBridge() = default;

void AtspiBridge::dispatch() noexcept {
    try {
        impl_->dispatch();
    } catch (...) {
        // An exception, such as a failed allocation while building a reply, costs the bridge and
        // not the host: it is caught here and the connections are closed. The two methods below do
        // the same.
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

// True during the start-up as well, so it does not tell whether a client can reach the bridge yet.
// Once false it stays false, and a new bridge has to be started.
bool AtspiBridge::alive() const noexcept { return impl_->stage != Impl::Stage::Dead; }

}  // namespace skarnvel::framework::gui
