// IToggleProvider: the footswitch and the view options, on or off.
#include "access/uia/uia_fragment.h"

namespace skarnvel::access::uia {

HRESULT STDMETHODCALLTYPE Element::TogglePart::Toggle() { return e.impl_->act(e.key_, Action::Activate); }

HRESULT STDMETHODCALLTYPE Element::TogglePart::get_ToggleState(int* out) {
    if (out == nullptr) return E_INVALIDARG;
    return e.with_node([&](const Node& n) {
        *out = n.checked.value_or(false) ? uia::toggle_on : uia::toggle_off;
        return S_OK;
    });
}

}  // namespace skarnvel::access::uia
