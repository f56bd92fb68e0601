// IExpandCollapseProvider: the preset selector's list, opened and closed.
#include "access/uia/uia_fragment.h"

namespace skarnvel::access::uia {

// Expand and Collapse share this. Activate is the one action queued for either direction, so the
// state is read from the snapshot first: Expand on a list already open returns S_OK and queues
// nothing.
HRESULT Element::ExpandCollapse::flip_to(bool open) {
    bool now = false;
    const HRESULT found = e.with_node([&](const Node& n) {
        now = n.expanded.value_or(false);
        return S_OK;
    });
    if (FAILED(found)) return found;
    return now == open ? S_OK : e.impl_->act(e.key_, Action::Activate);
}

HRESULT STDMETHODCALLTYPE Element::ExpandCollapse::Expand() { return flip_to(true); }

HRESULT STDMETHODCALLTYPE Element::ExpandCollapse::Collapse() { return flip_to(false); }

HRESULT STDMETHODCALLTYPE Element::ExpandCollapse::get_ExpandCollapseState(int* out) {
    if (out == nullptr) return E_INVALIDARG;
    // A node that carries no expanded state reads as collapsed.
    return e.with_node([&](const Node& n) {
        *out = n.expanded.value_or(false) ? uia::expanded : uia::collapsed;
        return S_OK;
    });
}

}  // namespace skarnvel::access::uia
