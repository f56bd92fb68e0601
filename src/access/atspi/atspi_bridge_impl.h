// The bridge's inside, shared by its files: each file serves one interface of the protocol.
//
//   atspi_bridge.cpp      connections, start-up, the launcher's status, reading and dispatch
//   atspi_accessible.cpp  org.a11y.atspi.Accessible
//   atspi_component.cpp   org.a11y.atspi.Component
//   atspi_action.cpp      org.a11y.atspi.Action
//   atspi_value.cpp       org.a11y.atspi.Value (its setter; its readings are the model's)
//   atspi_text.cpp        org.a11y.atspi.Text (read only: a combo box's choice)
//   atspi_properties.cpp  org.freedesktop.DBus.Properties, for every interface
//   atspi_cache.cpp       org.a11y.atspi.Cache and its signals
//   atspi_events.cpp      the signals of a frame's changes and of the window's focus
//   atspi_keys.cpp        key events to the registry's device-event controller
//
// The objects and their properties are the model's (atspi_model.h); messages are written and
// read through atspi_wire.h. Everything here runs on the main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "access/atspi/atspi_bridge.h"
#include "access/atspi/atspi_model.h"
#include "access/atspi/atspi_wire.h"
#include "access/atspi/dbus_api.h"

namespace skarnvel::access {

struct AtspiBridge::Impl {
    using Model = atspi::Model;
    using Wire = atspi::Wire;
    using Iter = atspi::Iter;
    using PropertyValue = atspi::PropertyValue;
    using Node = ui::a11y::Node;
    using Clock = std::chrono::steady_clock;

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
    unsigned generation = 0;                  // counts connections opened and closed, for the host's fd watch
    std::vector<std::uint32_t> keys_awaited;  // serials of key events sent, oldest first
    bool keys_unsigned = false;               // the registry refused signed codes (atspi_keys.cpp)

    Impl(const DbusApi& api, Host& h) : d(api), host(h), w(api), model(h) {}
    ~Impl() { shut(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    [[nodiscard]] bool alive() const { return session != nullptr || bus != nullptr; }

    // ---- connections and start-up (atspi_bridge.cpp) ------------------------------------------
    DBusConnection* open(const std::string& address);
    void close(DBusConnection*& c);
    void drop_bus();
    void shut();
    void lose_bus();
    std::uint32_t call(DBusConnection* c, const char* dest, const char* path, const char* iface, const char* member,
                       const char* arg = nullptr);
    bool start_bus(const std::string& address);
    bool ask_launcher(Launcher step);
    bool start();
    [[nodiscard]] std::vector<int> fds() const;
    void handle_reply(DBusConnection* c, DBusMessage* m);
    void launcher_reply(DBusMessage* m, bool ok);
    [[nodiscard]] bool status_on() const { return is_enabled || screen_reader_enabled; }
    void follow_status();
    void read_status(Iter* array);
    void handle_signal(DBusConnection* c, DBusMessage* m);
    bool pump(DBusConnection* c);
    void dispatch();

    // ---- calls: routed by atspi_bridge.cpp to the file of their interface ----------------------
    void handle_call(DBusMessage* m);
    template <class Fill>
    void reply(DBusMessage* call, Fill&& fill) {
        w.reply(bus, call, std::forward<Fill>(fill));
    }
    void reply_error(DBusMessage* call, const char* error, const char* text) { w.reply_error(bus, call, error, text); }
    void unknown(DBusMessage* m) { reply_error(m, "org.freedesktop.DBus.Error.UnknownMethod", "Unknown method"); }
    void invalid(DBusMessage* m) { reply_error(m, "org.freedesktop.DBus.Error.InvalidArgs", "Invalid arguments"); }
    // Each answers `member` and returns true, or returns false for a member it does not have.
    bool accessible_call(DBusMessage* m, const Model::Object& o, std::string_view member);
    bool component_call(DBusMessage* m, const Model::Object& o, std::string_view member);
    bool action_call(DBusMessage* m, const Model::Object& o, std::string_view member);
    bool text_call(DBusMessage* m, const Model::Object& o, std::string_view member);
    void value_set(DBusMessage* m, const Node& n, int type, Iter* variant);
    void handle_properties(DBusMessage* m, const Model::Object& o, std::string_view member);
    void cache_call(DBusMessage* m, std::string_view iface, std::string_view member);

    // ---- signals (atspi_events.cpp, atspi_cache.cpp) ------------------------------------------
    void signal(const std::string& path, const char* iface, const char* member, const char* detail, std::int32_t d1,
                const PropertyValue& any);
    void state_changed(const Node& n, const char* what, bool on);
    void put_cache_item(Iter* it, const Model::CacheItem& item);
    void cache_signal(const char* member, const Model& from, const Model::Object& o);
    void window_focus(bool focused);
    void embed(const std::string& plug_id);
    void tell_embedded();
    void embedded_by(DBusMessage* m);
    void frame(const std::vector<Node>& now);
    void removed(const Model& before, const Model::Object& o);
    void added(const Model::Object& o);
    void events(const Model& before);

    // ---- key events (atspi_keys.cpp) ----------------------------------------------------------
    std::uint32_t notify_key(const KeyEvent& key);
    // A reply to a key event sent: the verdict goes to the host (true when it was one).
    bool key_reply(DBusMessage* m, bool ok);
};

}  // namespace skarnvel::access
