// IValueProvider: a knob's read-out as the face shows it, a combo box's choice.
#include "access/uia/uia_fragment.h"

namespace skarnvel::access::uia {

// Gives an element's value as read-only text. A write is refused whatever the string holds: with
// invalid_operation while the element's node exists, with element_not_available afterwards.
HRESULT STDMETHODCALLTYPE Element::ValueText::SetValue(LPCWSTR) {
    const HRESULT found = e.with_node([](const Node&) { return S_OK; });
    return FAILED(found) ? found : uia::invalid_operation;
}

HRESULT STDMETHODCALLTYPE Element::ValueText::get_Value(BSTR* out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    // An empty value_text falls back to text, so a node with only the text "Warm" reads "Warm".
    // The caller owns the string and frees it.
    return e.with_node([&](const Node& n) {
        *out = e.impl_->api->string(n.value_text.empty() ? n.text : n.value_text);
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
