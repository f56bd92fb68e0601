#include "access/atspi/dbus_api.h"

#include <dlfcn.h>

namespace skarnvel::access {

namespace {

DbusApi load() noexcept {
    DbusApi api;
    // RTLD_LOCAL: nothing of it becomes visible to other libraries through us. A host that uses
    // libdbus itself already has it loaded, and gets the same copy with its state untouched:
    // the bridge only ever makes private connections and never calls dbus_shutdown. The handle
    // is never closed: libdbus keeps process-wide state that must outlive our connections.
    void* const lib = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return api;
    bool complete = true;
#define SKARNVEL_DBUS_LOAD(name)                                        \
    api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib, #name)); \
    complete = complete && api.name != nullptr;
    SKARNVEL_DBUS_FUNCTIONS(SKARNVEL_DBUS_LOAD)
#undef SKARNVEL_DBUS_LOAD
    if (!complete) api.dbus_error_init = nullptr;  // marks the set unusable
    return api;
}

}  // namespace

const DbusApi* dbus_api() noexcept {
    static const DbusApi api = load();
    return api.dbus_error_init != nullptr ? &api : nullptr;
}

}  // namespace skarnvel::access
