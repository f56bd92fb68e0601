// org.a11y.atspi.Component: where objects are on the screen, which one is under a point, and
// the keyboard focus asked for.
#include "access/atspi/atspi_bridge_impl.h"

namespace skarnvel::access {

using namespace atspi;
using ui::a11y::Action;

// Each branch answers the message once and returns true, even when the answer is an error. False
// means nothing was sent, so the caller still owes the client a reply.
bool AtspiBridge::Impl::component_call(DBusMessage* m, const Model::Object& o, std::string_view member) {
    if (member == "GetExtents") {
        // The comma sends the error first and then yields true, so a call with bad arguments still
        // counts as answered. The signature is checked before any argument is read.
        if (!w.has(m, "u")) return invalid(m), true;
        const Model::Extents e = model.extents(o, w.arg<dbus_uint32_t>(m, 0));
        reply(m, [&](Iter* it) {
            w.container(it, DBUS_TYPE_STRUCT, nullptr, [&](Iter* s) {
                w.put_i(s, e.x);
                w.put_i(s, e.y);
                w.put_i(s, e.w);
                w.put_i(s, e.h);
            });
        });
    } else if (member == "GetPosition") {
        if (!w.has(m, "u")) return invalid(m), true;
        const Model::Extents e = model.extents(o, w.arg<dbus_uint32_t>(m, 0));
        reply(m, [&](Iter* it) {
            w.put_i(it, e.x);
            w.put_i(it, e.y);
        });
    } else if (member == "GetSize") {
        // The call brings no coordinate type, so a fixed one is passed; only the width and height
        // are used.
        const Model::Extents e = model.extents(o, 1);
        reply(m, [&](Iter* it) {
            w.put_i(it, e.w);
            w.put_i(it, e.h);
        });
    } else if (member == "Contains" || member == "GetAccessibleAtPoint") {
        if (!w.has(m, "iiu")) return invalid(m), true;
        const int x = w.arg<dbus_int32_t>(m, 0);
        const int y = w.arg<dbus_int32_t>(m, 1);
        const std::uint32_t coords = w.arg<dbus_uint32_t>(m, 2);
        if (member == "Contains") {
            const Model::Extents e = model.extents(o, coords);
            // The right and bottom edges are outside: with x 10 and width 20, 10 to 29 are in and
            // 30 is not. A zero width or height contains nothing.
            const bool in = x >= e.x && y >= e.y && x < e.x + e.w && y < e.y + e.h;
            reply(m, [&](Iter* it) { w.put_b(it, in); });
        } else {
            const auto hit = model.at_point(o, x, y, coords);
            // A miss is a normal answer, the null reference, not an error.
            reply(m, [&](Iter* it) { w.put_ref(it, hit ? model.ref_of(*hit) : model.null_ref()); });
        }
    } else if (member == "GetLayer") {
        reply(m, [&](Iter* it) { w.put_u(it, o.kind == Model::Kind::Panel ? layer_window : layer_widget); });
    } else if (member == "GetMDIZOrder") {
        reply(m, [&](Iter* it) { w.put_basic<dbus_int16_t>(it, DBUS_TYPE_INT16, 0); });
    } else if (member == "GetAlpha") {
        reply(m, [&](Iter* it) { w.put_d(it, 1.0); });
    } else if (member == "GrabFocus") {
        // The kind is tested before the node is read. A combo box's List object is refused here,
        // though it carries a node too.
        const bool can = o.kind == Model::Kind::Node && o.node->supports(Action::Focus);
        // The action is only queued for the next frame, so the true sent back means the request
        // was accepted, not that the focus has moved.
        if (can) host.request(o.node->id, Action::Focus, std::nullopt);
        reply(m, [&](Iter* it) { w.put_b(it, can); });
    } else {
        return false;
    }
    return true;
}

}  // namespace skarnvel::access
