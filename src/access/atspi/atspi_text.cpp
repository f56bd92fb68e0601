// org.a11y.atspi.Text, read only: what a combo box shows, which readers take as its value.
#include "access/atspi/atspi_bridge_impl.h"

namespace skarnvel::access {

using namespace atspi;

bool AtspiBridge::Impl::text_call(DBusMessage* m, const Model::Object& o, std::string_view member) {
    const std::string all = model.text(o);
    const auto count = static_cast<std::int32_t>(characters(all));
    if (member == "GetText") {
        if (!w.has(m, "ii")) return invalid(m), true;
        const std::string part = characters_between(all, w.arg<dbus_int32_t>(m, 0), w.arg<dbus_int32_t>(m, 1));
        reply(m, [&](Iter* it) { w.put(it, part); });
    } else if (member == "GetStringAtOffset" || member == "GetTextAtOffset") {
        // The text is one line and one sentence: any granularity gives all of it.
        if (!w.has(m, "iu")) return invalid(m), true;
        const auto at = w.arg<dbus_int32_t>(m, 0);
        const bool inside = at >= 0 && at < count;
        reply(m, [&](Iter* it) {
            w.put(it, inside ? all : std::string());
            w.put_i(it, inside ? 0 : -1);
            w.put_i(it, inside ? count : -1);
        });
    } else if (member == "GetCharacterAtOffset") {
        if (!w.has(m, "i")) return invalid(m), true;
        const std::string c = characters_between(all, w.arg<dbus_int32_t>(m, 0), w.arg<dbus_int32_t>(m, 0) + 1);
        std::int32_t code = 0;
        if (!c.empty()) {
            const auto b0 = static_cast<unsigned char>(c[0]);
            const int extra = b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC0 ? 1 : 0;
            code = extra == 0 ? b0 : b0 & (0x3F >> extra);
            for (std::size_t i = 1; i < c.size(); ++i) code = (code << 6) | (static_cast<unsigned char>(c[i]) & 0x3F);
        }
        reply(m, [&](Iter* it) { w.put_i(it, code); });
    } else if (member == "GetCaretOffset") {
        reply(m, [&](Iter* it) { w.put_i(it, 0); });
    } else if (member == "GetNSelections") {
        reply(m, [&](Iter* it) { w.put_i(it, 0); });
    } else if (member == "GetSelection") {
        // Nothing is selected: readers ask for the first selection all the same.
        if (!w.has(m, "i")) return invalid(m), true;
        reply(m, [&](Iter* it) {
            w.put_i(it, 0);
            w.put_i(it, 0);
        });
    } else {
        return false;
    }
    return true;
}

}  // namespace skarnvel::access
