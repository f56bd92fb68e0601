// IRangeValueProvider: a knob's number, its range and its steps, and setting it.
#include "access/uia/uia_fragment.h"

#include <cmath>

namespace skarnvel::access::uia {

// Serves a knob's number to UI Automation, reading the node under the lock for each query and
// taking 0 to 1 as the range where the node names none. Setting copies the limits out first, so
// with_node has let go of the lock before act sends the value on. The finite test is needed
// because NaN compares false with both limits and would pass the range check; with the default
// range, 1.2 is refused.
HRESULT STDMETHODCALLTYPE Element::RangeValue::SetValue(double v) {
    double lo = 0.0, hi = 1.0;
    const HRESULT found = e.with_node([&](const Node& n) {
        lo = n.min.value_or(0.0);
        hi = n.max.value_or(1.0);
        return S_OK;
    });
    if (FAILED(found)) return found;
    if (!std::isfinite(v) || v < lo || v > hi) return E_INVALIDARG;
    return e.impl_->act(e.key_, Action::SetValue, v);
}

HRESULT STDMETHODCALLTYPE Element::RangeValue::get_Value(double* out) {
    return get(out, [](const Node& n) { return n.value.value_or(0.0); });
}

HRESULT STDMETHODCALLTYPE Element::RangeValue::get_IsReadOnly(BOOL* out) {
    if (out == nullptr) return E_INVALIDARG;
    return e.with_node([&](const Node& n) {
        *out = n.supports(Action::SetValue) ? FALSE : TRUE;
        return S_OK;
    });
}

HRESULT STDMETHODCALLTYPE Element::RangeValue::get_Maximum(double* out) {
    return get(out, [](const Node& n) { return n.max.value_or(1.0); });
}

HRESULT STDMETHODCALLTYPE Element::RangeValue::get_Minimum(double* out) {
    return get(out, [](const Node& n) { return n.min.value_or(0.0); });
}

// Page Up and Page Down move a knob by ten of its steps.
HRESULT STDMETHODCALLTYPE Element::RangeValue::get_LargeChange(double* out) {
    // A step of 0.01 gives 0.1 here; a node without a step gives 0.
    return get(out, [](const Node& n) { return 10.0 * n.step.value_or(0.0); });
}

HRESULT STDMETHODCALLTYPE Element::RangeValue::get_SmallChange(double* out) {
    return get(out, [](const Node& n) { return n.step.value_or(0.0); });
}

}  // namespace skarnvel::access::uia
