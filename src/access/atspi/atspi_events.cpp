// The events clients follow: a frame's changes (access/changes.h) translated into AT-SPI's
// signals, and the window taking or losing the keyboard focus.
#include "access/atspi/atspi_bridge_impl.h"

#include "access/changes.h"

namespace skarnvel::access {

using namespace atspi;
using ui::a11y::Role;

void AtspiBridge::Impl::signal(const std::string& path, const char* iface, const char* member, const char* detail,
                               std::int32_t d1, const PropertyValue& any) {
    DBusMessage* m = d.dbus_message_new_signal(path.c_str(), iface, member);
    if (m == nullptr) return;
    Iter it;
    d.dbus_message_iter_init_append(m, &it);
    w.put(&it, detail);
    w.put_i(&it, d1);
    w.put_i(&it, 0);
    w.put_value(&it, any);
    w.put_ref(&it, model.root_ref());
    w.send(bus, m);
}

void AtspiBridge::Impl::state_changed(const Node& n, const char* what, bool on) {
    signal(node_path(n.id), i_event_object, "StateChanged", what, on ? 1 : 0, std::int32_t{0});
}

// The window took or lost the keyboard focus: readers hear the window activated (and then
// where the focus is inside it) or deactivated.
void AtspiBridge::Impl::window_focus(bool focused) {
    if (focused == model.active) return;
    model.active = focused;
    if (link != Link::Ready) return;
    const std::string window(panel_path);
    signal(window, i_event_object, "StateChanged", "active", model.active ? 1 : 0, std::int32_t{0});
    signal(window, i_event_window, model.active ? "Activate" : "Deactivate", "", 0, std::string("Skarnvel"));
    if (!model.have_frame) return;
    const Node* in_face = model.focused_node();
    if (model.focus_in_child) {
        // The embedded frame has the focus and says so itself.
    } else if (in_face == nullptr) {
        // No control has the focus: the window itself holds it while it is active.
        signal(window, i_event_object, "StateChanged", "focused", model.active ? 1 : 0, std::int32_t{0});
        if (model.active) signal(window, i_event_focus, "Focus", "", 0, std::int32_t{0});
    } else if (model.active) {
        state_changed(*in_face, "focused", true);
        signal(node_path(in_face->id), i_event_focus, "Focus", "", 0, std::int32_t{0});
    }
}

// Embedding (see AtspiBridge::embed): the embedded frame becomes the last child of ours.
void AtspiBridge::Impl::embed(const std::string& plug_id) {
    Ref next;
    // A unique bus name starts with a colon itself (":1.42"): the path starts at the first ":/".
    const auto colon = plug_id.find(":/");
    if (colon != std::string::npos && colon > 0) next = {plug_id.substr(0, colon), plug_id.substr(colon + 1)};
    if (next.name == model.embedded.name && next.path == model.embedded.path) return;
    const std::string window(panel_path);
    const bool ready = link == Link::Ready;
    if (ready && !model.embedded.path.empty())
        signal(window, i_event_object, "ChildrenChanged", "remove",
               static_cast<std::int32_t>(model.children({Model::Kind::Panel}).size()) - 1, model.embedded);
    model.embedded = next;
    if (next.path.empty()) return;
    if (ready)
        signal(window, i_event_object, "ChildrenChanged", "add",
               static_cast<std::int32_t>(model.children({Model::Kind::Panel}).size()) - 1, next);
    tell_embedded();
}

// The embedded side learns its parent from the embedder's call, as toolkits' plugs do.
void AtspiBridge::Impl::tell_embedded() {
    if (link != Link::Ready || model.embedded.path.empty()) return;
    call(bus, model.embedded.name.c_str(), model.embedded.path.c_str(), i_socket, "Embedded", panel_path);
}

// Embedded(s path): the caller's object at `path` holds our frame; it is the frame's parent.
void AtspiBridge::Impl::embedded_by(DBusMessage* m) {
    const char* sender = d.dbus_message_get_sender(m);
    if (!w.has(m, "s") || sender == nullptr) return invalid(m);
    const std::string path = w.string_arg(m, 0);
    if (path.empty() || path[0] != '/') return invalid(m);
    model.embedder = {sender, path};
    reply(m, [](Iter*) {});
    signal(panel_path, i_event_object, "PropertyChange", "accessible-parent", 0, model.embedder);
}

void AtspiBridge::Impl::frame(const std::vector<Node>& now) {
    if (model.have_frame && same_frame(model.nodes, now)) return;
    if (link == Link::Ready && model.have_frame) {
        Model before = model;
        model.nodes = now;
        events(before);
    } else {
        model.nodes = now;
    }
    model.have_frame = true;
}

// An object gone from `before` or new in the model now, as the cache and its parent tell it.
void AtspiBridge::Impl::removed(const Model& before, const Model::Object& o) {
    const auto up = before.parent_of(o);
    signal(up ? before.path_of(*up) : std::string(), i_event_object, "ChildrenChanged", "remove",
           before.index_in_parent(o), before.ref_of(o));
    cache_signal("RemoveAccessible", before, o);
}

void AtspiBridge::Impl::added(const Model::Object& o) {
    cache_signal("AddAccessible", model, o);
    const auto up = model.parent_of(o);
    signal(up ? model.path_of(*up) : std::string(), i_event_object, "ChildrenChanged", "add", model.index_in_parent(o),
           model.ref_of(o));
}

// The frame's changes (access/changes.h) as the events clients follow. A combo box brings
// the list that holds its rows: gone just before it, new just after it.
void AtspiBridge::Impl::events(const Model& before) {
    using Kind = Change::Kind;
    for (const Change& c : changes(before.nodes, model.nodes)) {
        const Node* n = c.now;
        switch (c.kind) {
            case Kind::Removed:
                if (c.before->role == Role::ComboBox) removed(before, {Model::Kind::List, c.before});
                removed(before, {Model::Kind::Node, c.before});
                break;
            case Kind::Added:
                added({Model::Kind::Node, n});
                if (n->role == Role::ComboBox) added({Model::Kind::List, n});
                break;
            // The name a reader announces; a knob's moving value is only its value.
            case Kind::Name:
                signal(node_path(n->id), i_event_object, "PropertyChange", "accessible-name", 0,
                       model.name({Model::Kind::Node, n}));
                break;
            // A state apart from the name ("bypassed"): readers speak the description after it.
            case Kind::Status:
                signal(node_path(n->id), i_event_object, "PropertyChange", "accessible-description", 0,
                       model.description({Model::Kind::Node, n}));
                break;
            case Kind::Value:
                signal(node_path(n->id), i_event_object, "PropertyChange", "accessible-value", 0, *n->value);
                break;
            case Kind::Checked:
                state_changed(*n, "checked", *n->checked);
                break;
            case Kind::Selected:
                state_changed(*n, "selected", n->selected);
                // Radio buttons are announced by their checked state; selection says the same.
                if (n->role == Role::RadioButton) state_changed(*n, "checked", n->selected);
                break;
            case Kind::Expanded:
                state_changed(*n, "expanded", n->expanded.value_or(false));
                break;
            case Kind::FocusLost:
                state_changed(*c.before, "focused", false);
                break;
            case Kind::FocusGained:
                // From the window itself, which held the focus while no control had it.
                if (model.active && before.focused_node() == nullptr)
                    signal(std::string(panel_path), i_event_object, "StateChanged", "focused", 0, std::int32_t{0});
                state_changed(*n, "focused", true);
                // Older listeners follow the focus through its own event.
                signal(node_path(n->id), i_event_focus, "Focus", "", 0, std::int32_t{0});
                break;
            // As a desktop toolkit does when its window keeps the focus but no widget has it: the
            // window is focused, so the control that takes the focus next is announced anew.
            case Kind::FocusToWindow:
                if (!model.active || model.focus_in_child) break;
                signal(std::string(panel_path), i_event_object, "StateChanged", "focused", 1, std::int32_t{0});
                signal(std::string(panel_path), i_event_focus, "Focus", "", 0, std::int32_t{0});
                break;
            case Kind::Text:  // the Value's text follows the number, announced with it
                break;
        }
    }
}

}  // namespace skarnvel::access
