// The screen reader's side of the editor on a private accessibility bus, for the GUI tests and
// the accessibility benchmark: a private bus (its own dbus-daemon), a client that stands in for
// the registry (answers Embed, collects the editor's events) and for the session bus's
// accessibility launcher, and one accessible object of the editor read through calls, all
// while the editor's host run loop turns.
#pragma once

#include <dbus/dbus.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clap_editor.h"

namespace atspi_client {

using guitest::Editor;

// Plays the registry and screen reader for an editor under test, over a real private message bus.
// A client connects to that bus, and its pump answers the editor's Embed call, which records the
// editor's bus name, and sorts what else arrives into signals, cache changes and replies. Object
// wraps one path and turns accessors into calls sent to that recorded name, so an editor must have
// embedded itself first, usually through open_embedded. Everything runs on one thread: a call
// waits by alternating between pumping the client and turning the editor's run loop, because
// neither side would otherwise get to answer.
inline constexpr const char* root_path = "/org/a11y/atspi/accessible/root";

// A private bus: dbus-daemon on a fresh socket, gone with the test program.
class Bus {
  public:
    // The daemon starts on the first call and is shared by later callers in the process. A failed
    // start leaves the address empty, so this and later calls return null without trying again.
    static Bus* get() {
        static Bus bus;
        return bus.address_.empty() ? nullptr : &bus;
    }
    [[nodiscard]] const std::string& address() const { return address_; }
    ~Bus() { guitest::stop_server(pid_); }

  private:
    Bus() {
        if (access("/usr/bin/dbus-daemon", X_OK) != 0) return;
        // With --nofork the daemon stays in the process that was started, so pid_ is the one the
        // destructor has to stop. The address it prints ends up in address_.
        pid_ = guitest::start_server({"/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile",
                                      std::string("--print-address=") + guitest::fd_placeholder},
                                     address_);
    }
    pid_t pid_ = -1;
    std::string address_;
};

// One event decoded from the "siiv(so)" layout. The second integer and the trailing reference are
// dropped, and text and number keep their defaults unless the variant holds a string or a double.
struct Signal {
    std::string path, iface, member, detail;
    int detail1 = 0;
    std::string text;  // a string in the variant
    double number = 0.0;
};

// The screen reader's side, and the registry: owns org.a11y.atspi.Registry, answers Embed,
// collects the editor's events, and makes calls while the editor's run loop turns.
class Client {
  public:
    // On failure ok_ stays false, so callers check ok() before using the client; the other methods
    // use c_ without testing it.
    explicit Client(const std::string& address) {
        DBusError error;
        dbus_error_init(&error);
        // A private connection is not shared within the process, so two Clients on the same
        // address are two separate peers with their own bus names.
        c_ = dbus_connection_open_private(address.c_str(), &error);
        if (c_ == nullptr || !dbus_bus_register(c_, &error)) {
            dbus_error_free(&error);
            return;
        }
        // With this off, libdbus does not end the whole test process when the bus connection
        // drops.
        dbus_connection_set_exit_on_disconnect(c_, FALSE);
        // If another Client already owns the name, this one is refused instead of queued, so Embed
        // calls keep going to the first. The refusal is a return code and not a DBusError, so it
        // does not clear ok_.
        dbus_bus_request_name(c_, "org.a11y.atspi.Registry", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
        // Broadcast signals reach a connection only if a match rule asks for them. Passing an
        // error makes each call wait for the bus's answer, so the rules are in force when the
        // constructor returns.
        dbus_bus_add_match(c_, "type='signal',interface='org.a11y.atspi.Event.Object'", &error);
        dbus_bus_add_match(c_, "type='signal',interface='org.a11y.atspi.Event.Focus'", &error);
        dbus_bus_add_match(c_, "type='signal',interface='org.a11y.atspi.Event.Window'", &error);
        dbus_bus_add_match(c_, "type='signal',interface='org.a11y.atspi.Cache'", &error);
        ok_ = !dbus_error_is_set(&error);
        dbus_error_free(&error);
    }
    ~Client() {
        // Replies that arrived after their call had given up are still held here and own a
        // reference.
        for (auto& [serial, reply] : replies_) dbus_message_unref(reply);
        if (c_ != nullptr) {
            // libdbus requires a private connection to be closed explicitly before its last
            // reference goes.
            dbus_connection_close(c_);
            dbus_connection_unref(c_);
        }
    }
    [[nodiscard]] bool ok() const { return ok_; }

    // Stands in for the session bus's accessibility launcher: owns org.a11y.Bus and tells
    // whether assistive technology is on and where the accessibility bus is (`address`).
    void be_launcher(bool enabled, std::string address) {
        // From here on pump() also answers GetAll and GetAddress, so the launcher must be pumped
        // while an editor looks for the bus.
        launcher_ = true;
        a11y_on_ = enabled;
        a11y_address_ = std::move(address);
        DBusError error;
        dbus_error_init(&error);
        dbus_bus_request_name(c_, "org.a11y.Bus", DBUS_NAME_FLAG_DO_NOT_QUEUE, &error);
        dbus_error_free(&error);
    }
    // Counts the GetAll calls that pump() has answered as launcher, which shows how often the
    // status was read.
    int status_asked = 0;
    // The launcher's status switches as a property dictionary ({sv}), all set to `on`.
    static void append_switches(DBusMessageIter& it, std::initializer_list<const char*> keys, bool on) {
        DBusMessageIter a, entry, v;
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "{sv}", &a);
        // D-Bus booleans are 32 bits wide and the append reads that many bytes, so a C++ bool
        // could not be passed by address here.
        const dbus_bool_t value = on ? TRUE : FALSE;
        for (const char* key : keys) {
            dbus_message_iter_open_container(&a, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
            dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
            dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, "b", &v);
            dbus_message_iter_append_basic(&v, DBUS_TYPE_BOOLEAN, &value);
            // Containers close from the inside out: the variant, then its dictionary entry, then,
            // after the loop, the array. The parent iterator may not be used while a child is
            // open.
            dbus_message_iter_close_container(&entry, &v);
            dbus_message_iter_close_container(&a, &entry);
        }
        dbus_message_iter_close_container(&it, &a);
    }
    // The launcher's status switches: the PropertiesChanged signal readers' settings cause.
    void switch_status(bool enabled) {
        // Stored before the signal goes out, so that a GetAll answered later agrees with what the
        // signal announced.
        a11y_on_ = enabled;
        DBusMessage* m =
            dbus_message_new_signal("/org/a11y/bus", "org.freedesktop.DBus.Properties", "PropertiesChanged");
        DBusMessageIter it, none;
        dbus_message_iter_init_append(m, &it);
        const char* iface = "org.a11y.Status";
        dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &iface);
        append_switches(it, {"ScreenReaderEnabled"}, enabled);
        // PropertiesChanged carries a third argument, the list of invalidated names. It is empty
        // here but has to be present for the signature to be complete.
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "s", &none);
        dbus_message_iter_close_container(&it, &none);
        dbus_connection_send(c_, m, nullptr);
        // Writes the signal out now instead of leaving it queued until the next pump().
        dbus_connection_flush(c_);
        dbus_message_unref(m);
    }

    // The editor's bus name once it has embedded itself.
    std::string editor;
    int embeds = 0;
    std::vector<Signal> signals;
    // Key events the editor told the registry of (pressed, hardware code), and the answer the
    // registry gives: consumed or not (by default none is, at once, as a registry without key
    // listeners answers), or none at all.
    std::vector<std::pair<bool, unsigned>> key_events;
    std::optional<bool> key_verdict = false;
    std::vector<std::string> cache_added;  // paths of AddAccessible
    int cache_removed = 0;

    void pump() {
        dbus_connection_read_write(c_, 0);
        while (DBusMessage* m = dbus_connection_pop_message(c_)) {
            const int type = dbus_message_get_type(m);
            if (dbus_message_is_method_call(m, "org.a11y.atspi.Socket", "Embed")) {
                const char* name = nullptr;
                const char* path = nullptr;
                DBusMessageIter it, s;
                if (dbus_message_has_signature(m, "(so)")) {
                    dbus_message_iter_init(m, &it);
                    dbus_message_iter_recurse(&it, &s);
                    dbus_message_iter_get_basic(&s, &name);
                    dbus_message_iter_next(&s);
                    dbus_message_iter_get_basic(&s, &path);
                }
                if (name != nullptr && std::strcmp(name, dbus_message_get_sender(m)) == 0 &&
                    std::strcmp(path, root_path) == 0) {
                    editor = name;
                    ++embeds;
                }
                DBusMessage* r = dbus_message_new_method_return(m);
                dbus_message_iter_init_append(r, &it);
                dbus_message_iter_open_container(&it, DBUS_TYPE_STRUCT, nullptr, &s);
                const char* me = dbus_bus_get_unique_name(c_);
                dbus_message_iter_append_basic(&s, DBUS_TYPE_STRING, &me);
                dbus_message_iter_append_basic(&s, DBUS_TYPE_OBJECT_PATH, &root_path);
                dbus_message_iter_close_container(&it, &s);
                dbus_connection_send(c_, r, nullptr);
                dbus_message_unref(r);
            } else if (dbus_message_is_method_call(m, "org.a11y.atspi.DeviceEventController", "NotifyListenersSync")) {
                // A key event for the readers' listeners: (type, keysym, code, modifiers, time,
                // text, is-text). Answered with key_verdict, or never (a registry gone slow).
                DBusMessageIter it, s;
                dbus_uint32_t kind = 0;
                dbus_int32_t code = 0;
                if (dbus_message_has_signature(m, "(uiiiisb)")) {
                    dbus_message_iter_init(m, &it);
                    dbus_message_iter_recurse(&it, &s);
                    dbus_message_iter_get_basic(&s, &kind);
                    dbus_message_iter_next(&s);
                    dbus_message_iter_next(&s);
                    dbus_message_iter_get_basic(&s, &code);
                    key_events.push_back({kind == 0, static_cast<unsigned>(code)});
                }
                if (key_verdict) {
                    DBusMessage* r = dbus_message_new_method_return(m);
                    dbus_bool_t consumed = *key_verdict ? TRUE : FALSE;
                    dbus_message_append_args(r, DBUS_TYPE_BOOLEAN, &consumed, DBUS_TYPE_INVALID);
                    dbus_connection_send(c_, r, nullptr);
                    dbus_message_unref(r);
                }
            } else if (launcher_ && dbus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "GetAll")) {
                ++status_asked;
                DBusMessage* r = dbus_message_new_method_return(m);
                DBusMessageIter it;
                dbus_message_iter_init_append(r, &it);
                append_switches(it, {"IsEnabled", "ScreenReaderEnabled"}, a11y_on_);
                dbus_connection_send(c_, r, nullptr);
                dbus_message_unref(r);
            } else if (launcher_ && dbus_message_is_method_call(m, "org.a11y.Bus", "GetAddress")) {
                DBusMessage* r = dbus_message_new_method_return(m);
                const char* address = a11y_address_.c_str();
                dbus_message_append_args(r, DBUS_TYPE_STRING, &address, DBUS_TYPE_INVALID);
                dbus_connection_send(c_, r, nullptr);
                dbus_message_unref(r);
            } else if (type == DBUS_MESSAGE_TYPE_SIGNAL && dbus_message_has_signature(m, "siiv(so)")) {
                Signal sig;
                sig.path = dbus_message_get_path(m);
                sig.iface = dbus_message_get_interface(m);
                sig.member = dbus_message_get_member(m);
                DBusMessageIter it, v;
                dbus_message_iter_init(m, &it);
                const char* detail = nullptr;
                dbus_message_iter_get_basic(&it, &detail);
                sig.detail = detail;
                dbus_message_iter_next(&it);
                dbus_int32_t d1 = 0;
                dbus_message_iter_get_basic(&it, &d1);
                sig.detail1 = d1;
                dbus_message_iter_next(&it);
                dbus_message_iter_next(&it);
                dbus_message_iter_recurse(&it, &v);
                if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_STRING) {
                    const char* text = nullptr;
                    dbus_message_iter_get_basic(&v, &text);
                    sig.text = text;
                } else if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_DOUBLE) {
                    dbus_message_iter_get_basic(&v, &sig.number);
                }
                signals.push_back(sig);
            } else if (type == DBUS_MESSAGE_TYPE_SIGNAL &&
                       dbus_message_is_signal(m, "org.a11y.atspi.Cache", "AddAccessible")) {
                DBusMessageIter it, s;
                dbus_message_iter_init(m, &it);
                dbus_message_iter_recurse(&it, &s);  // the item
                DBusMessageIter self;
                dbus_message_iter_recurse(&s, &self);
                dbus_message_iter_next(&self);
                const char* path = nullptr;
                dbus_message_iter_get_basic(&self, &path);
                cache_added.emplace_back(path);
            } else if (type == DBUS_MESSAGE_TYPE_SIGNAL &&
                       dbus_message_is_signal(m, "org.a11y.atspi.Cache", "RemoveAccessible")) {
                ++cache_removed;
            } else if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
                replies_[dbus_message_get_reply_serial(m)] = m;
                continue;  // kept
            }
            dbus_message_unref(m);
        }
    }

    // Only the host's socket watch turns in call() (no ticks, so no frames), as for
    // call_through_fds; with tick_ms, the editor also draws a frame every tick_ms, as in a host.
    bool use_fds = false;
    // Read only in call_through_fds(); zero means that no frames are drawn while waiting.
    int tick_ms = 0;

    // Calls the editor while its host's run loop turns; the reply (owned by the caller), or
    // null when none came.
    DBusMessage* call(Editor& e, DBusMessage* m) {
        if (use_fds) return call_through_fds(e, m);
        dbus_uint32_t serial = 0;
        // Sending assigns the serial that the reply will quote. The message is consumed here, so
        // the caller must not use or release it afterwards.
        dbus_connection_send(c_, m, &serial);
        dbus_message_unref(m);
        for (int i = 0; i < 200; ++i) {
            pump();
            // Matching by serial keeps a late reply to an earlier, abandoned call from being taken
            // for this one.
            if (auto it = replies_.find(serial); it != replies_.end()) {
                DBusMessage* r = it->second;
                // The entry goes without a release, because its reference passes to the caller.
                replies_.erase(it);
                return r;
            }
            e.run(1);
            // A closed editor's run loop returns at once: the bus's own answer may take longer.
            dbus_connection_read_write(c_, 5);
        }
        // Gives up after 200 rounds. A reply that comes later is still stored by pump() and
        // released by the destructor.
        return nullptr;
    }

    // The same call with only the host's socket watch turning (no tick, so no frame drawn):
    // the reply, or null when none came within about a second.
    DBusMessage* call_through_fds(Editor& e, DBusMessage* m) {
        dbus_uint32_t serial = 0;
        dbus_connection_send(c_, m, &serial);
        // Puts the request on the socket before the first wait, which watches the host's
        // descriptors and not this connection.
        dbus_connection_flush(c_);
        dbus_message_unref(m);
        for (int i = 0; i < 200; ++i) {
            pump();
            if (auto it = replies_.find(serial); it != replies_.end()) {
                DBusMessage* r = it->second;
                replies_.erase(it);
                return r;
            }
            // next_tick_ starts at the clock's epoch, so the first wait with a tick set draws at
            // once. It is a member, so the spacing carries over from one call to the next.
            if (tick_ms > 0 && std::chrono::steady_clock::now() >= next_tick_) {
                e.run(1);
                next_tick_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(tick_ms);
            }
            e.loop.run_fds(e.plugin.get(), 5);
        }
        return nullptr;
    }

    // Bus names connected now (each editor's bridge holds one while open).
    int bus_names(Editor& e) {
        // The bus daemon itself answers this, so it works with the editor closed as well.
        DBusMessage* r = call(e, dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                              "org.freedesktop.DBus", "ListNames"));
        // A count of -1 means no reply. Otherwise the list mixes unique and well-known names, this
        // client's among them, so compare two counts instead of reading one alone.
        if (r == nullptr) return -1;
        char** names = nullptr;
        int n = 0;
        dbus_message_get_args(r, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &names, &n, DBUS_TYPE_INVALID);
        // String arrays are copied out by dbus_message_get_args and must be freed, unlike the
        // fixed-size arrays read in states().
        dbus_free_string_array(names);
        dbus_message_unref(r);
        return n;
    }

  private:
    DBusConnection* c_ = nullptr;
    bool ok_ = false;
    bool launcher_ = false, a11y_on_ = false;
    std::string a11y_address_;
    // Replies not yet claimed, by call serial; each entry owns one reference.
    std::map<dbus_uint32_t, DBusMessage*> replies_;
    std::chrono::steady_clock::time_point next_tick_{};
};

// One accessible object of the editor, read through calls.
struct Object {
    // Held by reference, so the client and the editor must outlive the object. The references also
    // rule out assignment, though copying works.
    Client& client;
    Editor& e;
    std::string path;

    DBusMessage* make(const char* iface, const char* member) const {
        // The destination is read at the time of the call, so after a new embed the same object
        // addresses the newly embedded editor.
        return dbus_message_new_method_call(client.editor.c_str(), path.c_str(), iface, member);
    }
    // A call with no arguments or one basic argument; the reply (null on error replies).
    template <class... Args>
    DBusMessage* invoke(const char* iface, const char* member, Args... args) const {
        DBusMessage* m = make(iface, member);
        // Arguments come in pairs of a type code and the address of the value, as libdbus expects.
        // For a string that is the address of the char pointer.
        if constexpr (sizeof...(Args) > 0) dbus_message_append_args(m, args..., DBUS_TYPE_INVALID);
        DBusMessage* r = client.call(e, m);
        // Error replies and missing replies both become null, so callers cannot tell them apart
        // and need only one check.
        if (r != nullptr && dbus_message_get_type(r) == DBUS_MESSAGE_TYPE_ERROR) {
            dbus_message_unref(r);
            return nullptr;
        }
        return r;
    }
    unsigned role() const {
        DBusMessage* r = invoke("org.a11y.atspi.Accessible", "GetRole");
        // Stays 0 when the call fails, which is how a test recognises an object that does not
        // exist.
        dbus_uint32_t v = 0;
        if (r != nullptr)
            dbus_message_get_args(r, nullptr, DBUS_TYPE_UINT32, &v, DBUS_TYPE_INVALID), dbus_message_unref(r);
        return v;
    }
    std::vector<std::string> children() const {
        std::vector<std::string> out;
        DBusMessage* r = invoke("org.a11y.atspi.Accessible", "GetChildren");
        if (r == nullptr) return out;
        DBusMessageIter it, a, s;
        dbus_message_iter_init(r, &it);
        dbus_message_iter_recurse(&it, &a);
        // The element type turns invalid past the last entry, so an empty array ends the loop at
        // once.
        while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT) {
            dbus_message_iter_recurse(&a, &s);
            // Steps over the bus name of the (so) reference; only the path is kept.
            dbus_message_iter_next(&s);
            const char* p = nullptr;
            dbus_message_iter_get_basic(&s, &p);
            out.emplace_back(p);
            dbus_message_iter_next(&a);
        }
        dbus_message_unref(r);
        return out;
    }
    std::vector<unsigned> states() const {
        std::vector<unsigned> out;
        DBusMessage* r = invoke("org.a11y.atspi.Accessible", "GetState");
        if (r == nullptr) return out;
        dbus_uint32_t* words = nullptr;
        int n = 0;
        dbus_message_get_args(r, nullptr, DBUS_TYPE_ARRAY, DBUS_TYPE_UINT32, &words, &n, DBUS_TYPE_INVALID);
        // The state set is a bit array over 32-bit words, listed in ascending order: bit 9 of word
        // 1 gives 1 * 32 + 9 = 41. The words lie inside the reply, so they are read before it is
        // released.
        for (int w = 0; w < n; ++w)
            for (unsigned b = 0; b < 32; ++b)
                if ((words[w] >> b) & 1u) out.push_back(static_cast<unsigned>(w) * 32 + b);
        dbus_message_unref(r);
        return out;
    }
    bool has_state(unsigned s) const {
        // Asks the editor anew each time, so the answer reflects the state now and not that of an
        // earlier call.
        const auto all = states();
        return std::find(all.begin(), all.end(), s) != all.end();
    }
    // A property: its string, or its number (ints and doubles).
    std::optional<std::string> text(const char* iface, const char* prop) const {
        return property<std::string>(iface, prop, [](DBusMessageIter& v, std::optional<std::string>& out) {
            // A value of another type leaves the result empty, the same as a failed call.
            if (dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_STRING) return;
            const char* s = nullptr;
            dbus_message_iter_get_basic(&v, &s);
            out = s;
        });
    }
    std::optional<double> number(const char* iface, const char* prop) const {
        return property<double>(iface, prop, [](DBusMessageIter& v, std::optional<double>& out) {
            if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_DOUBLE) {
                double d = 0.0;
                dbus_message_iter_get_basic(&v, &d);
                out = d;
            } else if (dbus_message_iter_get_arg_type(&v) == DBUS_TYPE_INT32) {
                dbus_int32_t i = 0;
                dbus_message_iter_get_basic(&v, &i);
                out = i;
            }
        });
    }
    // Properties.Get, with `read` taking the value out of the reply's variant.
    template <class T, class Read>
    std::optional<T> property(const char* iface, const char* prop, Read read) const {
        // Stays empty when the call fails or when `read` finds a type it does not take.
        std::optional<T> out;
        DBusMessage* r =
            invoke("org.freedesktop.DBus.Properties", "Get", DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop);
        if (r == nullptr) return out;
        DBusMessageIter it, v;
        dbus_message_iter_init(r, &it);
        dbus_message_iter_recurse(&it, &v);
        read(v, out);
        dbus_message_unref(r);
        return out;
    }
    // The placeholder keeps a failed call apart from an object whose name is really empty.
    std::string name() const { return text("org.a11y.atspi.Accessible", "Name").value_or("<none>"); }
    // The path of the Parent property's reference.
    std::string parent() const {
        return property<std::string>("org.a11y.atspi.Accessible", "Parent",
                                     [](DBusMessageIter& v, std::optional<std::string>& out) {
                                         if (dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_STRUCT) return;
                                         DBusMessageIter s;
                                         dbus_message_iter_recurse(&v, &s);
                                         dbus_message_iter_next(&s);
                                         const char* p = nullptr;
                                         dbus_message_iter_get_basic(&s, &p);
                                         out = p;
                                     })
            .value_or("<none>");
    }
    // Properties.Set of one value; true when the editor accepted it.
    template <class T>
    bool set(const char* iface, const char* prop, int type, const char* signature, T value) const {
        // The type code, the signature and T have to agree, for example DBUS_TYPE_DOUBLE, "d" and
        // a double, since the value is read through its address.
        DBusMessage* m = make("org.freedesktop.DBus.Properties", "Set");
        DBusMessageIter it, v;
        dbus_message_iter_init_append(m, &it);
        dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &iface);
        dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &prop);
        dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, signature, &v);
        dbus_message_iter_append_basic(&v, type, &value);
        dbus_message_iter_close_container(&it, &v);
        DBusMessage* r = client.call(e, m);
        // client.call() is used directly because an error reply has to count as a refusal here; no
        // reply at all is false too.
        const bool ok = r != nullptr && dbus_message_get_type(r) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
        if (r != nullptr) dbus_message_unref(r);
        return ok;
    }
    bool call_bool(const char* iface, const char* member, std::optional<dbus_int32_t> arg = std::nullopt) const {
        DBusMessage* r = arg ? invoke(iface, member, DBUS_TYPE_INT32, &*arg) : invoke(iface, member);
        // Remains false if the call fails or the reply holds no boolean, so false does not prove
        // that the editor answered.
        dbus_bool_t b = FALSE;
        if (r != nullptr)
            dbus_message_get_args(r, nullptr, DBUS_TYPE_BOOLEAN, &b, DBUS_TYPE_INVALID), dbus_message_unref(r);
        return b != FALSE;
    }
};

// Opens the editor and turns its run loop until it has embedded itself.
inline bool open_embedded(Editor& e, Client& client) {
    const int before = client.embeds;
    if (!e.open()) return false;
    // Between ticks the host sleeps on the plug-in's sockets, as a DAW's run loop does: an
    // editor at rest draws nothing, so a tick alone no longer lasts long enough for the bus.
    for (int i = 0; i < 100 && client.embeds == before; ++i) {
        e.run(1);
        e.loop.run_fds(e.plugin.get(), 30);
        client.pump();
    }
    return client.embeds > before;
}

}  // namespace atspi_client
