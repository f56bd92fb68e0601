// org.a11y.atspi.Accessible: the tree, roles, states and what each object implements.
#include "access/atspi/atspi_bridge_impl.h"

namespace skarnvel::access {

using namespace atspi;

// Each branch matches one member name and answers from what the model holds for the object. True
// means the call is dealt with, even if its arguments were refused; false means nothing was sent,
// so handle_call may try the next interface and finally unknown. A branch that replied and then
// returned false would get its call answered twice.
bool AtspiBridge::Impl::accessible_call(DBusMessage* m, const Model::Object& o, std::string_view member) {
    if (member == "GetChildAtIndex") {
        // The comma runs invalid first and then returns true, which stops handle_call from looking
        // further. The type check has to come before the argument is read as an int32.
        if (!w.has(m, "i")) return invalid(m), true;
        const auto kids = model.children(o);
        const auto i = w.arg<dbus_int32_t>(m, 0);
        // With three children, 0 to 2 give a child, while -1 and 3 give the null reference in an
        // ordinary reply.
        const Ref r = i >= 0 && static_cast<std::size_t>(i) < kids.size()
                          ? model.ref_of(kids[static_cast<std::size_t>(i)])
                          : model.null_ref();
        reply(m, [&](Iter* it) { w.put_ref(it, r); });
    } else if (member == "GetChildren") {
        reply(m, [&](Iter* it) {
            w.container(it, DBUS_TYPE_ARRAY, "(so)", [&](Iter* a) {
                for (const Model::Object& c : model.children(o)) w.put_ref(a, model.ref_of(c));
            });
        });
    } else if (member == "GetIndexInParent") {
        reply(m, [&](Iter* it) { w.put_i(it, model.index_in_parent(o)); });
    } else if (member == "GetRelationSet") {
        const auto relations = model.relations(o);
        reply(m, [&](Iter* it) {
            // Each entry pairs a relation type with an array of its targets; an object without
            // relations gets an empty array.
            w.container(it, DBUS_TYPE_ARRAY, "(ua(so))", [&](Iter* a) {
                for (const Model::Relation& r : relations) {
                    // D-Bus wants a contained signature for arrays but none for structs and dict
                    // entries, hence nullptr.
                    w.container(a, DBUS_TYPE_STRUCT, nullptr, [&](Iter* s) {
                        w.put_u(s, r.type);
                        w.container(s, DBUS_TYPE_ARRAY, "(so)", [&](Iter* t) {
                            for (const Model::Object& target : r.targets) w.put_ref(t, model.ref_of(target));
                        });
                    });
                }
            });
        });
    } else if (member == "GetRole") {
        reply(m, [&](Iter* it) { w.put_u(it, model.role_number(o)); });
    } else if (member == "GetRoleName" || member == "GetLocalizedRoleName") {
        // Both members send the same text, derived from the number GetRole reports.
        reply(m, [&](Iter* it) { w.put(it, role_name(model.role_number(o))); });
    } else if (member == "GetState") {
        const auto bits = model.states(o);
        reply(m, [&](Iter* it) {
            w.container(it, DBUS_TYPE_ARRAY, "u", [&](Iter* a) {
                for (std::uint32_t b : bits) w.put_u(a, b);
            });
        });
    } else if (member == "GetAttributes") {
        const auto attributes = model.attributes(o);
        reply(m, [&](Iter* it) {
            w.container(it, DBUS_TYPE_ARRAY, "{ss}", [&](Iter* a) {
                for (const auto& attribute : attributes) {
                    w.container(a, DBUS_TYPE_DICT_ENTRY, nullptr, [&](Iter* e) {
                        w.put(e, attribute.first);
                        w.put(e, attribute.second);
                    });
                }
            });
        });
    } else if (member == "GetApplication") {
        // The answer is the root whatever object was asked, the same reference that Embed hands to
        // the registry.
        reply(m, [&](Iter* it) { w.put_ref(it, model.root_ref()); });
    } else if (member == "GetInterfaces") {
        reply(m, [&](Iter* it) {
            w.container(it, DBUS_TYPE_ARRAY, "s", [&](Iter* a) {
                for (const char* i : model.interfaces(o)) w.put(a, i);
            });
        });
    } else {
        return false;
    }
    return true;
}

}  // namespace skarnvel::access
