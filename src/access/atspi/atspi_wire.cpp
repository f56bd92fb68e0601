/*
 * Builds outgoing D-Bus values from nested writers and hands finished messages to the connection.
 * The writers share failed_, which send() clears, so one message must be finished and sent before
 * another is begun. Incoming strings are copied out.
 */
#include "access/atspi/atspi_wire.h"

namespace skarnvel::access::atspi {

std::uint32_t Wire::send(DBusConnection* c, DBusMessage* m) {
    if (m == nullptr) return 0;
    dbus_uint32_t serial = 0;
    // A failed build skips the send but still reaches the reset and unref below, so the next
    // message starts afresh.
    if (c != nullptr && !failed_ && d.dbus_connection_send(c, m, &serial) == 0) serial = 0;
    failed_ = false;
    d.dbus_message_unref(m);
    return serial;
}

void Wire::put(Iter* it, std::string_view text) {
    std::string s(text.substr(0, text.find('\0')));
    if (d.dbus_validate_utf8(s.c_str(), nullptr) == 0) {
        for (char& c : s)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
    }
    const char* p = s.c_str();
    if (d.dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p) == 0) failed_ = true;
}

void Wire::put_path(Iter* it, const std::string& path) {
    // Unlike put(), nothing is repaired here: the caller must supply a valid object path.
    const char* p = path.c_str();
    if (d.dbus_message_iter_append_basic(it, DBUS_TYPE_OBJECT_PATH, &p) == 0) failed_ = true;
}

void Wire::put_ref(Iter* it, const Ref& r) {
    container(it, DBUS_TYPE_STRUCT, nullptr, [&](Iter* s) {
        put(s, r.name);
        put_path(s, r.path);
    });
}

void Wire::put_value(Iter* it, const PropertyValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) {
        container(it, DBUS_TYPE_VARIANT, "s", [&](Iter* x) { put(x, *s); });
    } else if (const auto* i = std::get_if<std::int32_t>(&v)) {
        container(it, DBUS_TYPE_VARIANT, "i", [&](Iter* x) { put_i(x, *i); });
    } else if (const auto* f = std::get_if<double>(&v)) {
        container(it, DBUS_TYPE_VARIANT, "d", [&](Iter* x) { put_d(x, *f); });
    } else {
        // Ref is the one alternative left, so std::get cannot throw.
        container(it, DBUS_TYPE_VARIANT, "(so)", [&](Iter* x) { put_ref(x, std::get<Ref>(v)); });
    }
}

std::string Wire::string_arg(DBusMessage* m, int index) {
    // The pointer belongs to the message; the returned copy outlives it.
    const char* s = arg<const char*>(m, index);
    return s != nullptr ? s : "";
}

void Wire::reply_error(DBusConnection* c, DBusMessage* call, const char* error, const char* text) {
    if (d.dbus_message_get_no_reply(call) != 0) return;
    send(c, d.dbus_message_new_error(call, error, text));
}

}  // namespace skarnvel::access::atspi
