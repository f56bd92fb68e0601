// org.a11y.atspi.Cache: the objects clients prefetch in one call, and the signals that keep
// their copies in step.
#include "access/atspi/atspi_bridge_impl.h"

#include <cstring>

namespace skarnvel::access {

using namespace atspi;

// GetItems: every object, for the clients that prefetch them.
void AtspiBridge::Impl::cache_call(DBusMessage* m, std::string_view iface, std::string_view member) {
    if (iface == i_cache && member == "GetItems" && w.has(m, ""))
        return reply(m, [&](Iter* it) {
            w.container(it, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", [&](Iter* a) {
                for (const Model::Object& o : model.all()) put_cache_item(a, model.cache_item(o));
            });
        });
    unknown(m);
}

void AtspiBridge::Impl::put_cache_item(Iter* it, const Model::CacheItem& item) {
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
void AtspiBridge::Impl::cache_signal(const char* member, const Model& from, const Model::Object& o) {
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

}  // namespace skarnvel::access
