// The events UI Automation raises: a frame's changes (access/changes.h) translated into property,
// structure and focus events, and the focus when the window takes it.
#include "access/uia/uia_fragment.h"

#include <vector>

#include "access/changes.h"

namespace skarnvel::access {

using namespace uia;

namespace {

// The Value pattern's value: the read-out or choice alone where the kit gives it.
const std::string& value_of(const Node& n) { return n.value_text.empty() ? n.text : n.value_text; }

}  // namespace

void UiaBridge::window_focus(bool focused) noexcept {
    try {
        Impl& impl = *impl_;
        if (!focused || impl.api == nullptr) return;
        if (!impl.listening_assumed && (impl.api->listening == nullptr || impl.api->listening() == FALSE)) return;
        Element* el = nullptr;
        {
            const std::lock_guard guard(impl.lock);
            if (!impl.connected) return;
            for (const Node& n : impl.nodes) {
                if (!n.focused) continue;
                el = impl.element({Kind::Node, n.id});
                break;
            }
        }
        if (el == nullptr) return;
        if (!impl.listening_assumed && impl.api->raise_event != nullptr)
            impl.api->raise_event(el->simple(), uia::focus_changed_event);
        ++impl.counts.focus;
        el->Release();
    } catch (...) {}
}

void UiaBridge::frame(const std::vector<Node>& now, ui::PixelSize size, double scale, bool shown) noexcept {
    try {
        Impl& impl = *impl_;
        // A client listens only after it asked for the window's provider, which loads the api.
        const bool listening =
            impl.api != nullptr &&
            (impl.listening_assumed || (impl.api->listening != nullptr && impl.api->listening() != FALSE));
        struct Raise {
            Element* el;
            ImGuiID id;
            PROPERTYID property;  // 0: focus; -1: structure
            VARIANT before, after;
        };
        std::vector<Raise> raised;
        {
            const std::lock_guard guard(impl.lock);
            if (!impl.connected) return;
            impl.size = size;
            impl.scale = scale > 0.0 ? scale : 1.0;
            impl.shown = shown;
            if (same_frame(impl.nodes, now)) return;
            const std::vector<Node> before = std::move(impl.nodes);
            impl.nodes = now;
            impl.rebuild();
            if (!listening) return;
            const Api& api = *impl.api;
            auto change = [&](ImGuiID id, PROPERTYID property, VARIANT was, VARIANT is) {
                // Id 0 names no control: the window's own element (structure, or the focus it holds).
                Element* el =
                    property == -1 || id == 0 ? impl.element({Kind::Root, 0}) : impl.element({Kind::Node, id});
                if (el != nullptr)
                    raised.push_back({el, id, property, was, is});
                else {
                    api.variant_clear(&was);
                    api.variant_clear(&is);
                }
            };
            auto text = [&](const std::string& s) {
                VARIANT v;
                v.vt = VT_BSTR;
                v.bstrVal = api.string(s);
                return v;
            };
            auto number = [](double d) {
                VARIANT v;
                v.vt = VT_R8;
                v.dblVal = d;
                return v;
            };
            auto i4 = [](int i) {
                VARIANT v;
                v.vt = VT_I4;
                v.lVal = i;
                return v;
            };
            auto flag = [](bool b) {
                VARIANT v;
                v.vt = VT_BOOL;
                v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
                return v;
            };
            auto state = [](const Node& n) { return n.expanded.value_or(false) ? uia::expanded : uia::collapsed; };
            // The frame's changes (access/changes.h) as UI Automation's events, in the list's
            // order: one structure event for the whole window where the first object went or
            // came, the properties as they come, the focus where it arrives (after every object
            // that went, so a client never follows it to one that is gone).
            bool structure = false;
            for (const Change& c : changes(before, impl.nodes)) {
                const Node* was = c.before;
                const Node* n = c.now;
                switch (c.kind) {
                    case Change::Kind::Removed:
                    case Change::Kind::Added:
                        if (!structure) change(0, -1, VARIANT{}, VARIANT{});
                        structure = true;
                        break;
                    // The element's name is the part of the text that stays; the value, where the
                    // node has one, is the read-out or the choice as the face shows it.
                    case Change::Kind::Name:
                        change(n->id, UIA_NamePropertyId, text(name_of(*was)), text(name_of(*n)));
                        break;
                    // A state apart from the name ("bypassed") is the element's item status.
                    case Change::Kind::Status:
                        change(n->id, UIA_ItemStatusPropertyId, text(was->status), text(n->status));
                        break;
                    case Change::Kind::Text:
                        if (n->value || n->role == Role::ComboBox)
                            change(n->id, UIA_ValueValuePropertyId, text(value_of(*was)), text(value_of(*n)));
                        break;
                    case Change::Kind::Value:
                        change(n->id, UIA_RangeValueValuePropertyId, number(was->value.value_or(0.0)),
                               number(*n->value));
                        break;
                    case Change::Kind::Checked:
                        change(n->id, UIA_ToggleToggleStatePropertyId, i4(was->checked.value_or(false) ? 1 : 0),
                               i4(*n->checked ? 1 : 0));
                        break;
                    case Change::Kind::Selected:
                        change(n->id, UIA_SelectionItemIsSelectedPropertyId, flag(was->selected), flag(n->selected));
                        break;
                    case Change::Kind::Expanded:
                        if (n->role == Role::ComboBox)
                            change(n->id, UIA_ExpandCollapseExpandCollapseStatePropertyId, i4(state(*was)),
                                   i4(state(*n)));
                        break;
                    case Change::Kind::FocusGained:
                        change(n->id, 0, VARIANT{}, VARIANT{});
                        break;
                    case Change::Kind::FocusLost:  // the focus event goes to where it arrives
                        break;
                    // No control holds the focus now: the window does, so the control that takes
                    // it next is announced anew.
                    case Change::Kind::FocusToWindow:
                        change(0, 0, VARIANT{}, VARIANT{});
                        break;
                }
            }
        }
        // Raised outside the lock: UI Automation may call back into the providers at once.
        // A test standing in for a client only counts: it must not depend on the raising
        // functions of whatever UI Automation runs underneath.
        const Api& api = *impl.api;
        const bool raise = !impl.listening_assumed;
        for (Raise& c : raised) {
            if (c.property == 0) {
                if (raise && api.raise_event != nullptr) api.raise_event(c.el->simple(), uia::focus_changed_event);
                ++impl.counts.focus;
            } else if (c.property == -1) {
                // The window's children changed (the preset menu opened or closed).
                if (raise && api.raise_structure != nullptr)
                    api.raise_structure(c.el->simple(), uia::children_invalidated, nullptr, 0);
                ++impl.counts.structure;
            } else {
                if (raise && api.raise_property != nullptr)
                    api.raise_property(c.el->simple(), c.property, c.before, c.after);
                ++impl.counts.property;
            }
            if (!raise) impl.counts.order.push_back({static_cast<long>(c.property), c.id});
            api.variant_clear(&c.before);
            api.variant_clear(&c.after);
            c.el->Release();
        }
    } catch (...) {}
}

}  // namespace skarnvel::access
