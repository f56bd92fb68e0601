// IRawElementProviderFragmentRoot: the editor window's element, asked which element is under a
// point and which has the keyboard focus.
#include "access/uia/uia_fragment.h"

#include <cmath>

namespace skarnvel::access::uia {

// ---- IRawElementProviderFragmentRoot -----------------------------------------------------
HRESULT STDMETHODCALLTYPE Element::ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    if (!std::isfinite(x) || !std::isfinite(y)) return E_INVALIDARG;
    const std::lock_guard guard(impl_->lock);
    if (!impl_->connected) return uia::element_not_available;
    const POINT o = impl_->origin();
    const ImVec2 p{static_cast<float>((x - o.x) / impl_->scale), static_cast<float>((y - o.y) / impl_->scale)};
    // The last node drawn is on top (an open menu over the controls under it).
    for (std::size_t i = impl_->nodes.size(); i-- > 0;) {
        if (!impl_->nodes[i].bounds.contains(p)) continue;
        Element* el = impl_->element({Kind::Node, impl_->nodes[i].id});
        if (el != nullptr) *out = static_cast<IRawElementProviderFragment*>(el);
        return el != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    return S_OK;  // null: the point is on the window itself
}

HRESULT STDMETHODCALLTYPE Element::GetFocus(IRawElementProviderFragment** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    const std::lock_guard guard(impl_->lock);
    if (!impl_->connected) return uia::element_not_available;
    for (const Node& n : impl_->nodes) {
        if (!n.focused) continue;
        Element* el = impl_->element({Kind::Node, n.id});
        if (el != nullptr) *out = static_cast<IRawElementProviderFragment*>(el);
        return el != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    return S_OK;
}

}  // namespace skarnvel::access::uia
