// The bridge's connection and dispatch: finding and opening the accessibility bus, the start-up
// exchange, and each call routed to the file of the interface it belongs to
// (atspi_bridge_impl.h lists them).
#include "access/atspi/atspi_bridge.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "access/atspi/atspi_bridge_impl.h"

namespace skarnvel::access {

using namespace atspi;

namespace {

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

DBusConnection* AtspiBridge::Impl::open(const std::string& address) {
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

void AtspiBridge::Impl::close(DBusConnection*& c) {
    if (c == nullptr) return;
    d.dbus_connection_close(c);
    d.dbus_connection_unref(c);
    c = nullptr;
    ++generation;
}

// Leaves the accessibility bus: the registry sees our name go and drops our objects. With
// the launcher still listened to, the bridge comes back when the status switches on again.
void AtspiBridge::Impl::drop_bus() {
    close(bus);
    link = Link::None;
    bus_awaited = 0;
    keys_awaited.clear();
    model.unique.clear();
    model.parent = {};
    model.app_id = 0;
}

void AtspiBridge::Impl::shut() {
    close(session);
    launcher = Launcher::None;
    session_awaited = 0;
    drop_bus();
}

// The accessibility bus failed or stopped answering: gone for good unless the launcher
// can tell us of it again.
void AtspiBridge::Impl::lose_bus() {
    drop_bus();
    if (session == nullptr) shut();
}

// Sends a call; its serial (0 when it could not be sent).
std::uint32_t AtspiBridge::Impl::call(DBusConnection* c, const char* dest, const char* path, const char* iface,
                                      const char* member, const char* arg) {
    DBusMessage* m = d.dbus_message_new_method_call(dest, path, iface, member);
    if (m == nullptr) return 0;
    if (arg != nullptr) {
        Iter it;
        d.dbus_message_iter_init_append(m, &it);
        w.put(&it, arg);
    }
    return w.send(c, m);
}

bool AtspiBridge::Impl::start_bus(const std::string& address) {
    bus = open(address);
    if (bus == nullptr) return false;
    link = Link::Hello;
    bus_deadline = Clock::now() + start_deadline;
    bus_turns = 0;
    bus_awaited = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello");
    if (bus_awaited == 0) drop_bus();
    return bus != nullptr;
}

bool AtspiBridge::Impl::ask_launcher(Launcher step) {
    launcher = step;
    session_deadline = Clock::now() + start_deadline;
    session_turns = 0;
    session_awaited = step == Launcher::Status
                          ? call(session, "org.a11y.Bus", "/org/a11y/bus", i_properties, "GetAll", "org.a11y.Status")
                          : call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    return session_awaited != 0;
}

bool AtspiBridge::Impl::start() {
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
             "interface='org.freedesktop.DBus.Properties',member='PropertiesChanged',arg0='org.a11y.Status'") == 0 ||
        !ask_launcher(Launcher::Status)) {
        shut();
        return false;
    }
    return true;
}

// The sockets of the open connections, for the host's fd watch.
std::vector<int> AtspiBridge::Impl::fds() const {
    std::vector<int> out;
    for (DBusConnection* c : {session, bus}) {
        int fd = -1;
        if (c != nullptr && d.dbus_connection_get_unix_fd(c, &fd) != 0 && fd >= 0) out.push_back(fd);
    }
    return out;
}

void AtspiBridge::Impl::handle_call(DBusMessage* m) {
    const char* member_c = d.dbus_message_get_member(m);
    const char* iface_c = d.dbus_message_get_interface(m);
    if (member_c == nullptr) return;
    const std::string_view member(member_c);
    const std::string_view iface(iface_c != nullptr ? iface_c : "");
    const char* path = d.dbus_message_get_path(m);
    // Clients ask every new application for its objects in one go, and then follow the
    // cache's signals.
    if (path != nullptr && std::string_view(path) == cache_path) return cache_call(m, iface, member);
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
    if (iface == i_socket && member == "Embedded" && o.kind == Model::Kind::Panel) return embedded_by(m);
    if (is(i_accessible) && accessible_call(m, o, member)) return;
    if (o.kind != Model::Kind::Root && is(i_component) && component_call(m, o, member)) return;
    if (o.kind == Model::Kind::Node && model.implements(o, i_action) && is(i_action) && action_call(m, o, member))
        return;
    if (o.kind == Model::Kind::Node && model.implements(o, i_text) && is(i_text) && text_call(m, o, member)) return;
    if (o.kind == Model::Kind::Root && is(i_application) && member == "GetLocale" && w.has(m, "u"))
        return reply(m, [&](Iter* it) { w.put(it, "en_US"); });
    unknown(m);
}

void AtspiBridge::Impl::handle_reply(DBusConnection* c, DBusMessage* m) {
    const bool ok = d.dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
    const std::uint32_t serial = d.dbus_message_get_reply_serial(m);
    if (c == session && session_awaited != 0 && serial == session_awaited) {
        session_awaited = 0;
        return launcher_reply(m, ok);
    }
    if (c == bus && key_reply(m, ok)) return;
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
        tell_embedded();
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

void AtspiBridge::Impl::launcher_reply(DBusMessage* m, bool ok) {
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

// Connects when the status is on and there is no bus yet; leaves the bus when it is off.
void AtspiBridge::Impl::follow_status() {
    if (launcher != Launcher::Listening) return;
    if (status_on() && bus == nullptr) {
        if (!ask_launcher(Launcher::Address)) shut();
    } else if (!status_on() && bus != nullptr) {
        drop_bus();
    }
}

// IsEnabled and ScreenReaderEnabled among the entries of an a{sv} (a GetAll answer or the
// changed properties of a signal); other entries are skipped.
void AtspiBridge::Impl::read_status(Iter* array) {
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
void AtspiBridge::Impl::handle_signal(DBusConnection* c, DBusMessage* m) {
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

// Reads and handles what arrived on `c`; false when the connection is gone.
bool AtspiBridge::Impl::pump(DBusConnection* c) {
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

void AtspiBridge::Impl::dispatch() {
    if (!pump(session)) shut();
    if (!pump(bus)) lose_bus();
    const auto now = Clock::now();
    if (session_awaited != 0 && ++session_turns > start_turns && now > session_deadline) shut();
    if (bus_awaited != 0 && ++bus_turns > start_turns && now > bus_deadline) lose_bus();
}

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

std::string AtspiBridge::plug_id() const {
    const Impl& i = *impl_;
    return i.link == Impl::Link::Ready && !i.model.unique.empty() ? i.model.unique + ":" + panel_path : std::string();
}

void AtspiBridge::embed(const std::string& plug_id) noexcept {
    try {
        impl_->embed(plug_id);
    } catch (...) {
        impl_->shut();
    }
}

void AtspiBridge::child_focus(bool inside) noexcept { impl_->model.focus_in_child = inside; }

bool AtspiBridge::alive() const noexcept { return impl_->alive(); }

bool AtspiBridge::wants_keys() const noexcept { return impl_->link == Impl::Link::Ready; }

std::uint32_t AtspiBridge::notify_key(const KeyEvent& key) noexcept {
    try {
        return impl_->notify_key(key);
    } catch (...) {
        impl_->shut();
        return 0;
    }
}

std::vector<int> AtspiBridge::fds() const {
    try {
        return impl_->fds();
    } catch (...) {
        return {};
    }
}

unsigned AtspiBridge::generation() const noexcept { return impl_->generation; }

}  // namespace skarnvel::access
