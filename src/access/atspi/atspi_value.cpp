// org.a11y.atspi.Value: a client setting a slider's value.
#include "access/atspi/atspi_bridge_impl.h"

#include <algorithm>
#include <cmath>

namespace skarnvel::access {

using namespace atspi;
using ui::a11y::Action;

// org.a11y.atspi.Value: the one property a client writes, CurrentValue (its readings are the
// model's). `variant` holds the new value, of D-Bus type `type`.
void AtspiBridge::Impl::value_set(DBusMessage* m, const Node& n, int type, Iter* variant) {
    if (type != DBUS_TYPE_DOUBLE) return invalid(m);
    double v = 0.0;
    d.dbus_message_iter_get_basic(variant, &v);
    // As desktop toolkits answer: a number out of range is clamped, one that is no
    // number at all is ignored, and either way the call succeeds (clients treat an
    // error here as a broken application).
    if (std::isfinite(v)) {
        v = std::clamp(v, n.min.value_or(0.0), n.max.value_or(1.0));
        host.request(n.id, Action::SetValue, v);
    }
    reply(m, [](Iter*) {});
}

}  // namespace skarnvel::access
