// IInvokeProvider: buttons and check boxes clicked.
#include "access/uia/uia_fragment.h"

namespace skarnvel::access::uia {

HRESULT STDMETHODCALLTYPE Element::InvokePart::Invoke() { return e.impl_->act(e.key_, Action::Activate); }

}  // namespace skarnvel::access::uia
