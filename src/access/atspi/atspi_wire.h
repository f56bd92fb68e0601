// Message marshalling for the screen-reader bridge: writing AT-SPI's values into D-Bus
// messages and reading the arguments of calls, over the run-time libdbus of dbus_api.h.
//
// A write that runs out of memory inside libdbus marks the Wire failed: the message under
// construction is then dropped by send() instead of going out half-written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "access/atspi/dbus_api.h"

namespace skarnvel::access::atspi {

using Iter = DBusMessageIter;

// An object reference of the protocol: a bus name and an object path.
struct Ref {
    std::string name;
    std::string path;
};

// The types of value AT-SPI's properties and event payloads use here.
using PropertyValue = std::variant<std::string, std::int32_t, double, Ref>;

class Wire {
  public:
    explicit Wire(const DbusApi& api) : d(api) {}

    const DbusApi& d;

    // Sends and drops our reference; the serial of the message, or 0 when it could not be sent.
    std::uint32_t send(DBusConnection* c, DBusMessage* m);

    // Strings are cut at a NUL and made UTF-8 (libdbus stops the process on anything else).
    void put(Iter* it, std::string_view text);
    void put_path(Iter* it, const std::string& path);
    template <class T>
    void put_basic(Iter* it, int type, T value) {
        if (d.dbus_message_iter_append_basic(it, type, &value) == 0) failed_ = true;
    }
    void put_i(Iter* it, std::int32_t v) { put_basic<dbus_int32_t>(it, DBUS_TYPE_INT32, v); }
    void put_u(Iter* it, std::uint32_t v) { put_basic<dbus_uint32_t>(it, DBUS_TYPE_UINT32, v); }
    void put_b(Iter* it, bool v) { put_basic<dbus_bool_t>(it, DBUS_TYPE_BOOLEAN, v ? TRUE : FALSE); }
    void put_d(Iter* it, double v) { put_basic<double>(it, DBUS_TYPE_DOUBLE, v); }
    void put_ref(Iter* it, const Ref& r);
    void put_value(Iter* it, const PropertyValue& v);  // as a variant

    // A container of `type` filled by fill(Iter*).
    template <class Fill>
    void container(Iter* it, int type, const char* signature, Fill&& fill) {
        if (failed_) return;
        Iter sub;
        if (d.dbus_message_iter_open_container(it, type, signature, &sub) == 0) {
            failed_ = true;  // the message is dropped; the half-open container with it
            return;
        }
        fill(&sub);
        if (d.dbus_message_iter_close_container(it, &sub) == 0) failed_ = true;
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
    std::string string_arg(DBusMessage* m, int index);
    bool has(DBusMessage* m, const char* signature) { return d.dbus_message_has_signature(m, signature) != 0; }

    // Answers to a call (nothing when the caller asked for no reply).
    template <class Fill>
    void reply(DBusConnection* c, DBusMessage* call, Fill&& fill) {
        if (d.dbus_message_get_no_reply(call) != 0) return;
        DBusMessage* m = d.dbus_message_new_method_return(call);
        if (m == nullptr) return;
        Iter it;
        d.dbus_message_iter_init_append(m, &it);
        fill(&it);
        send(c, m);
    }
    void reply_error(DBusConnection* c, DBusMessage* call, const char* error, const char* text);

  private:
    bool failed_ = false;
};

}  // namespace skarnvel::access::atspi
