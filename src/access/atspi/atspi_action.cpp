// org.a11y.atspi.Action: the actions a node offers, by number, and running them.
#include "access/atspi/atspi_bridge_impl.h"

namespace skarnvel::access {

using namespace atspi;

// The action list is fetched afresh for each call, and a client's number is a position in it, so
// the order actions_of gives is what clients rely on. The node is dereferenced before the member
// is looked at: handle_call only comes here for objects of kind Node.
bool AtspiBridge::Impl::action_call(DBusMessage* m, const Model::Object& o, std::string_view member) {
    const auto list = actions_of(*o.node);
    if (member == "GetActions") {
        reply(m, [&](Iter* it) {
            w.container(it, DBUS_TYPE_ARRAY, "(sss)", [&](Iter* a) {
                for (const auto& info : list) {
                    w.container(a, DBUS_TYPE_STRUCT, nullptr, [&](Iter* s) {
                        w.put(s, info.name);
                        w.put(s, info.description);
                        w.put(s, "");
                    });
                }
            });
        });
        return true;
    }
    // Other members leave before the argument check, so they get false rather than an
    // invalid-argument answer.
    if (member != "GetName" && member != "GetLocalizedName" && member != "GetDescription" &&
        member != "GetKeyBinding" && member != "DoAction")
        return false;
    if (!w.has(m, "i")) return invalid(m), true;
    const auto i = w.arg<dbus_int32_t>(m, 0);
    const bool valid = i >= 0 && static_cast<std::size_t>(i) < list.size();
    if (member == "DoAction") {
        // The reply tells only whether the number was in range: with two actions, 1 requests the
        // second, while 2 requests nothing and answers false.
        if (valid) host.request(o.node->id, list[static_cast<std::size_t>(i)].action, std::nullopt);
        reply(m, [&](Iter* it) { w.put_b(it, valid); });
        return true;
    }
    // Stays empty for GetKeyBinding and for a number out of range.
    const char* text = "";
    if (valid && member == "GetDescription")
        text = list[static_cast<std::size_t>(i)].description;
    else if (valid && member != "GetKeyBinding")
        text = list[static_cast<std::size_t>(i)].name;
    reply(m, [&](Iter* it) { w.put(it, text); });
    return true;
}

}  // namespace skarnvel::access
