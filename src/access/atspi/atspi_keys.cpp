// Key events for screen readers' own commands. A reader on Linux learns of keys from the
// applications: every toolkit hands each key event to the registry's device-event controller
// before acting on it, the registry passes it to the readers' key listeners, and a listener
// that takes the key as its own command (where-am-I, flat review, stopping speech) consumes it,
// so the application leaves it alone. The editor does the same, without ever waiting: the call
// goes out, and its verdict reaches the window when the reply arrives.
#include <algorithm>
#include <string_view>

#include "access/atspi/atspi_bridge_impl.h"

namespace skarnvel::access {

using namespace atspi;

namespace {

constexpr const char* registry_name = "org.a11y.atspi.Registry";
constexpr const char* controller_path = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr const char* i_controller = "org.a11y.atspi.DeviceEventController";
// The registry's event types for keys.
constexpr std::uint32_t key_pressed_event = 0, key_released_event = 1;
// Replies waited for at most; a registry that stops answering must not grow the list. The
// window gives up on each verdict long before (it bounds its own wait).
constexpr std::size_t max_keys_awaited = 64;

}  // namespace

std::uint32_t AtspiBridge::Impl::notify_key(const KeyEvent& key) {
    if (link != Link::Ready || bus == nullptr) return 0;
    DBusMessage* m =
        d.dbus_message_new_method_call(registry_name, controller_path, i_controller, "NotifyListenersSync");
    if (m == nullptr) return 0;
    Iter it;
    d.dbus_message_iter_init_append(m, &it);
    // The device event: type, key symbol, hardware code, modifiers, time, text, is-text. The
    // registry's own description gives the hardware code and modifiers as unsigned, but the
    // registries in use (at-spi 2.46) read them as signed and refuse unsigned ones; a registry
    // that refuses the signed form is sent the unsigned one from then on.
    w.container(&it, DBUS_TYPE_STRUCT, nullptr, [&](Iter* s) {
        w.put_u(s, key.press ? key_pressed_event : key_released_event);
        w.put_i(s, static_cast<std::int32_t>(key.keysym));
        if (keys_unsigned) {
            w.put_u(s, key.keycode);
            w.put_u(s, key.modifiers);
        } else {
            w.put_i(s, static_cast<std::int32_t>(key.keycode));
            w.put_i(s, static_cast<std::int32_t>(key.modifiers));
        }
        w.put_i(s, static_cast<std::int32_t>(key.time));
        w.put(s, key.text);
        w.put_b(s, key.is_text);
    });
    const std::uint32_t serial = w.send(bus, m);
    if (serial == 0) return 0;
    if (keys_awaited.size() >= max_keys_awaited) keys_awaited.erase(keys_awaited.begin());
    keys_awaited.push_back(serial);
    return serial;
}

bool AtspiBridge::Impl::key_reply(DBusMessage* m, bool ok) {
    const std::uint32_t serial = d.dbus_message_get_reply_serial(m);
    const auto at = std::find(keys_awaited.begin(), keys_awaited.end(), serial);
    if (at == keys_awaited.end()) return false;
    keys_awaited.erase(at);
    // An error (no registry on the bus, a registry without the controller) consumes nothing.
    if (!ok) {
        const char* error = d.dbus_message_get_error_name(m);
        if (error != nullptr && std::string_view(error) == "org.freedesktop.DBus.Error.InvalidArgs")
            keys_unsigned = !keys_unsigned;
    }
    dbus_bool_t consumed = FALSE;
    if (ok && w.has(m, "b")) consumed = w.arg<dbus_bool_t>(m, 0);
    host.key_verdict(serial, consumed != 0);
    return true;
}

}  // namespace skarnvel::access
