// org.freedesktop.DBus.Properties: every interface's properties read one by one or all at
// once, and the two a client may write.
#include "access/atspi/atspi_bridge_impl.h"

namespace skarnvel::access {

using namespace atspi;
using ui::a11y::Action;

// Handles Get, GetAll and Set for one object. Each signature is checked before its arguments are
// read, and each path ends in one reply or error.
void AtspiBridge::Impl::handle_properties(DBusMessage* m, const Model::Object& o, std::string_view member) {
    if (member == "Get" && w.has(m, "ss")) {
        const std::string iface = w.string_arg(m, 0), prop = w.string_arg(m, 1);
        // `implements` has to be asked first: `property` alone would report NActions as 0 for a
        // node that has no Action interface.
        const auto v = model.implements(o, iface) ? model.property(o, iface, prop) : std::nullopt;
        if (!v) return reply_error(m, "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property");
        return reply(m, [&](Iter* it) { w.put_value(it, *v); });
    }
    if (member == "GetAll" && w.has(m, "s")) {
        const std::string iface = w.string_arg(m, 0);
        return reply(m, [&](Iter* it) {
            w.container(it, DBUS_TYPE_ARRAY, "{sv}", [&](Iter* a) {
                // An interface the object lacks gives an empty dictionary, not an error.
                if (!model.implements(o, iface)) return;
                for (const char* prop : model.property_names(iface)) {
                    const auto v = model.property(o, iface, prop);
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
        // Steps over the two strings to reach the variant; the signature check has made sure that
        // all three are there.
        d.dbus_message_iter_init(m, &it);
        d.dbus_message_iter_next(&it);
        d.dbus_message_iter_next(&it);
        d.dbus_message_iter_recurse(&it, &variant);
        const int type = d.dbus_message_iter_get_arg_type(&variant);
        // The id must be an int32; it is stored so that a later Get returns it.
        if (iface == i_application && prop == "Id" && o.kind == Model::Kind::Root) {
            if (type != DBUS_TYPE_INT32) return invalid(m);
            dbus_int32_t id = 0;
            d.dbus_message_iter_get_basic(&variant, &id);
            model.app_id = id;
            return reply(m, [](Iter*) {});
        }
        if (iface == i_value && prop == "CurrentValue" && o.kind == Model::Kind::Node && o.node->value &&
            o.node->supports(Action::SetValue))
            return value_set(m, *o.node, type, &variant);
        // Tells a property that exists but cannot be written from one the object does not have.
        if (model.implements(o, iface) && model.property(o, iface, prop))
            return reply_error(m, "org.freedesktop.DBus.Error.PropertyReadOnly", "The property is read-only");
        return reply_error(m, "org.freedesktop.DBus.Error.UnknownProperty", "Unknown property");
    }
    // A known method that gets this far had the wrong arguments; any other name is unknown.
    if (member == "Get" || member == "GetAll" || member == "Set") return invalid(m);
    unknown(m);
}

}  // namespace skarnvel::access
