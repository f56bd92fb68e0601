// IValueProvider: a knob's read-out as text.
#include "access/uia/uia_fragment.h"

namespace skarnvel::access::uia {

HRESULT STDMETHODCALLTYPE Element::ValueText::SetValue(LPCWSTR) {
    const HRESULT found = e.with_node([](const Node&) { return S_OK; });
    return FAILED(found) ? found : uia::invalid_operation;
}

HRESULT STDMETHODCALLTYPE Element::ValueText::get_Value(BSTR* out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    return e.with_node([&](const Node& n) {
        *out = e.impl_->api->string(n.text);
        return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT STDMETHODCALLTYPE Element::ValueText::get_IsReadOnly(BOOL* out) {
    if (out == nullptr) return E_INVALIDARG;
    return e.with_node([&](const Node&) {
        *out = TRUE;
        return S_OK;
    });
}

}  // namespace skarnvel::access::uia
