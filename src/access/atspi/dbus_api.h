// libdbus, looked up at run time. The plug-in must load in hosts and on systems without it, so
// the library is opened with dlopen on first use and never linked: the module gains no NEEDED
// entry. The headers only give the types and prototypes; every call goes through DbusApi.
// Linux only (the accessibility bridge is the only user).
#pragma once

#include <dbus/dbus.h>

namespace skarnvel::access {

#define SKARNVEL_DBUS_FUNCTIONS(X)            \
    X(dbus_error_init)                        \
    X(dbus_error_free)                        \
    X(dbus_connection_open_private)           \
    X(dbus_connection_close)                  \
    X(dbus_connection_unref)                  \
    X(dbus_connection_set_exit_on_disconnect) \
    X(dbus_connection_get_is_connected)       \
    X(dbus_connection_get_unix_fd)            \
    X(dbus_connection_read_write)             \
    X(dbus_connection_pop_message)            \
    X(dbus_connection_send)                   \
    X(dbus_connection_get_outgoing_size)      \
    X(dbus_message_new_method_call)           \
    X(dbus_message_new_method_return)         \
    X(dbus_message_new_error)                 \
    X(dbus_message_new_signal)                \
    X(dbus_message_unref)                     \
    X(dbus_message_get_type)                  \
    X(dbus_message_get_path)                  \
    X(dbus_message_get_interface)             \
    X(dbus_message_get_member)                \
    X(dbus_message_get_reply_serial)          \
    X(dbus_message_get_error_name)            \
    X(dbus_message_get_sender)                \
    X(dbus_message_get_no_reply)              \
    X(dbus_message_has_signature)             \
    X(dbus_message_iter_init)                 \
    X(dbus_message_iter_init_append)          \
    X(dbus_message_iter_append_basic)         \
    X(dbus_message_iter_open_container)       \
    X(dbus_message_iter_close_container)      \
    X(dbus_message_iter_get_arg_type)         \
    X(dbus_message_iter_get_basic)            \
    X(dbus_message_iter_next)                 \
    X(dbus_message_iter_recurse)              \
    X(dbus_validate_utf8)

// The functions the bridge uses, each named as in libdbus.
struct DbusApi {
// The argument is a function's name, declared and named here; it cannot stand in parentheses.
#define SKARNVEL_DBUS_MEMBER(name) decltype(&::name) name = nullptr;  // NOLINT(bugprone-macro-parentheses)
    SKARNVEL_DBUS_FUNCTIONS(SKARNVEL_DBUS_MEMBER)
#undef SKARNVEL_DBUS_MEMBER
};

// [main-thread] The process's libdbus (the host's own copy when it has one loaded), opened on
// first use and kept for the life of the process. Null when the library or one of the
// functions is missing.
[[nodiscard]] const DbusApi* dbus_api() noexcept;

}  // namespace skarnvel::access
