// ISelectionItemProvider and ISelectionProvider: the voicing segments and the preset rows, one
// of each chosen, in the containers that hold them.
#include "access/uia/uia_fragment.h"

namespace skarnvel::access::uia {

// Tells UI Automation which item of a group is chosen and lets it choose another. An item's state
// comes from its node's selected flag, read under the lock; a container's answers come from its
// entry and that entry's children. Only Select can change anything, by passing Activate to act
// once the lock is free again. A key that no longer resolves gives element_not_available, except
// in selected(), which then returns false.
bool Element::SelectionItem::selected() {
    bool s = false;
    e.with_node([&](const Node& n) {
        s = n.selected;
        return S_OK;
    });
    return s;
}

// Choosing a segment or a row selects it; one of each is selected at a time.
HRESULT STDMETHODCALLTYPE Element::SelectionItem::Select() {
    bool s = false;
    const HRESULT found = e.with_node([&](const Node& n) {
        s = n.selected;
        return S_OK;
    });
    if (FAILED(found)) return found;
    // Select on the chosen item succeeds without sending another Activate.
    return s ? S_OK : e.impl_->act(e.key_, Action::Activate);
}

HRESULT STDMETHODCALLTYPE Element::SelectionItem::AddToSelection() {
    bool s = false;
    const HRESULT found = e.with_node([&](const Node& n) {
        s = n.selected;
        return S_OK;
    });
    if (FAILED(found)) return found;
    return s ? S_OK : uia::invalid_operation;  // a single selection: Select replaces it
}

HRESULT STDMETHODCALLTYPE Element::SelectionItem::RemoveFromSelection() {
    bool s = false;
    const HRESULT found = e.with_node([&](const Node& n) {
        s = n.selected;
        return S_OK;
    });
    if (FAILED(found)) return found;
    return s ? uia::invalid_operation : S_OK;  // something stays selected
}

HRESULT STDMETHODCALLTYPE Element::SelectionItem::get_IsSelected(BOOL* out) {
    if (out == nullptr) return E_INVALIDARG;
    return e.with_node([&](const Node& n) {
        *out = n.selected ? TRUE : FALSE;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE Element::SelectionItem::get_SelectionContainer(IRawElementProviderSimple** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    const std::lock_guard guard(e.impl_->lock);
    const int at = e.impl_->resolve(e.key_);
    if (at < 0) return uia::element_not_available;
    const int parent = e.impl_->entries[static_cast<std::size_t>(at)].parent;
    // An entry with no parent has no container: the call succeeds with a null pointer.
    if (parent < 0) return S_OK;
    Element* g = e.impl_->element(e.impl_->entries[static_cast<std::size_t>(parent)].key);
    // The reference that came with g passes to the caller along with the pointer, so there is no
    // Release here.
    if (g != nullptr) *out = g->simple();
    return g != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE Element::Selection::GetSelection(SAFEARRAY** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    Impl& impl = *e.impl_;
    const std::lock_guard guard(impl.lock);
    const int at = impl.resolve(e.key_);
    if (at < 0) return uia::element_not_available;
    // Each pointer in here carries a reference of its own, which the loop below gives back.
    std::vector<Element*> chosen;
    for (const int c : impl.children_of(at)) {
        const Node* n = impl.node_of(c);
        if (n == nullptr || !n->selected) continue;
        if (Element* el = impl.element({Kind::Node, n->id})) chosen.push_back(el);
    }
    // With nothing chosen this is an array of length 0, returned with S_OK, not a null pointer.
    SAFEARRAY* list = impl.api->array_create(VT_UNKNOWN, 0, static_cast<ULONG>(chosen.size()));
    for (LONG i = 0; i < static_cast<LONG>(chosen.size()); ++i) {
        // The array takes its own reference to each element.
        if (list != nullptr) impl.api->array_put(list, &i, chosen[static_cast<std::size_t>(i)]->simple());
        // Runs even when the array could not be made, so no reference leaks on the way to
        // E_OUTOFMEMORY.
        chosen[static_cast<std::size_t>(i)]->Release();
    }
    if (list == nullptr) return E_OUTOFMEMORY;
    *out = list;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Element::Selection::get_CanSelectMultiple(BOOL* out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = FALSE;
    return present();
}

// A voicing is always chosen; a preset only while the settings are one.
HRESULT STDMETHODCALLTYPE Element::Selection::get_IsSelectionRequired(BOOL* out) {
    if (out == nullptr) return E_INVALIDARG;
    const std::lock_guard guard(e.impl_->lock);
    const int at = e.impl_->resolve(e.key_);
    if (at < 0) return uia::element_not_available;
    *out = e.impl_->entries[static_cast<std::size_t>(at)].role == Role::RadioButton ? TRUE : FALSE;
    return S_OK;
}

// Asks only for an entry, not for a node as with_node does, so a group without a node of its own
// still answers.
HRESULT Element::Selection::present() {
    const std::lock_guard guard(e.impl_->lock);
    return e.impl_->resolve(e.key_) < 0 ? uia::element_not_available : S_OK;
}

}  // namespace skarnvel::access::uia
