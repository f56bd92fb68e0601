// IRawElementProviderSimple and IRawElementProviderFragment: what an element is (its
// properties and patterns), where it is in the tree and on the screen, and the focus asked for.
#include "access/uia/uia_fragment.h"

#include <cstdio>

namespace skarnvel::access::uia {

namespace {

// A container's entry carries the role of its items, so the kind is looked at before the role:
// ListItem in a Group gives a list, the same role in a Node gives a list item. The root's role is
// ignored.
int control_type(Kind kind, Role role) {
    using namespace uia::control;
    if (kind == Kind::Root) return pane;
    if (kind == Kind::Group) return role == Role::ListItem ? list : group;
    switch (role) {
        case Role::Slider:
            return slider;
        case Role::RadioButton:
            return radio_button;
        case Role::CheckBox:
            return check_box;
        case Role::ComboBox:
            return combo_box;
        case Role::ListItem:
            return list_item;
        case Role::Button:
            return button;
        case Role::Group:
            return group;
    }
    return button;
}

// The words the Linux bridge uses for its roles.
const char* control_name(int type) {
    using namespace uia::control;
    switch (type) {
        case slider:
            return "slider";
        case radio_button:
            return "radio button";
        case check_box:
            return "check box";
        case combo_box:
            return "combo box";
        case list_item:
            return "list item";
        case list:
            return "list";
        case group:
            return "group";
        case pane:
            return "pane";
        default:
            return "push button";
    }
}

}  // namespace

// ---- IUnknown ----------------------------------------------------------------------------
HRESULT STDMETHODCALLTYPE Element::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // The element derives from several interfaces, each with its own address inside the object, so
    // the pointer is cast before it is stored. COM needs IUnknown to give the same pointer each
    // time, and here it is the IRawElementProviderSimple one.
    if (IsEqualGUID(iid, uia::iid_unknown) || IsEqualGUID(iid, uia::iid_simple)) {
        *out = static_cast<IRawElementProviderSimple*>(this);
    } else if (IsEqualGUID(iid, uia::iid_fragment)) {
        *out = static_cast<IRawElementProviderFragment*>(this);
    } else if (IsEqualGUID(iid, uia::iid_fragment_root) && key_.kind == Kind::Root) {
        *out = static_cast<IRawElementProviderFragmentRoot*>(this);
    } else if (IUnknown* pattern = pattern_object(iid)) {
        *out = pattern;
    } else {
        return E_NOINTERFACE;
    }
    // The pattern parts are members of the element, so one reference on the element keeps alive
    // whichever pointer was handed out.
    AddRef();
    return S_OK;
}

ULONG STDMETHODCALLTYPE Element::Release() {
    const long left = --refs_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

// ---- IRawElementProviderSimple -----------------------------------------------------------
HRESULT STDMETHODCALLTYPE Element::get_ProviderOptions(enum ProviderOptions* out) {
    if (out == nullptr) return E_INVALIDARG;
    // Called on UI Automation's own threads, answered from the snapshot: no COM threading.
    *out = ProviderOptions_ServerSideProvider;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Element::GetPatternProvider(PATTERNID pattern, IUnknown** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    // An entry's index holds only until the next frame rebuilds the entries, so the lock is kept
    // from resolve to the last use of e. The other methods that call resolve do the same.
    const std::lock_guard guard(impl_->lock);
    const int e = impl_->resolve(key_);
    if (e == -2) return uia::element_not_available;
    if (!has_pattern(e, pattern)) return S_OK;  // null: the element has no such pattern
    *out = pattern_for(pattern);
    if (*out != nullptr) AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Element::GetPropertyValue(PROPERTYID property, VARIANT* out) {
    if (out == nullptr) return E_INVALIDARG;
    // Set before anything can fail, so that the caller finds a valid empty VARIANT on an error and
    // for a property not handled below.
    out->vt = VT_EMPTY;
    const std::lock_guard guard(impl_->lock);
    const int e = impl_->resolve(key_);
    if (e == -2) return uia::element_not_available;
    const Api& api = *impl_->api;
    // Null for the root and for the containers, which stand for no kit node; the status then reads
    // as empty text and both focus properties as false.
    const Node* n = impl_->node_of(e);
    // The root has no entry to take a role from. Button is only a filler, since control_type
    // answers pane for the root whatever the role.
    const Role role = e < 0 ? Role::Button : impl_->entries[static_cast<std::size_t>(e)].role;
    const int type = control_type(key_.kind, role);
    auto text = [&](std::string_view s) {
        out->vt = VT_BSTR;
        out->bstrVal = api.string(s);
        if (out->bstrVal == nullptr) out->vt = VT_EMPTY;
    };
    auto flag = [&](bool b) {
        out->vt = VT_BOOL;
        // VARIANT_TRUE is -1, not 1, so a bool cannot be stored as it is.
        out->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
    };
    auto number = [&](int v) {
        out->vt = VT_I4;
        out->lVal = v;
    };
    switch (property) {
        case UIA_NamePropertyId:
            text(e < 0 ? std::string_view("Skarnvel") : impl_->entries[static_cast<std::size_t>(e)].name);
            break;
        case UIA_ControlTypePropertyId:
            number(type);
            break;
        case UIA_LocalizedControlTypePropertyId:
            text(control_name(type));
            break;
        // The letter keeps a container and a node apart even if their ids were equal. A node with
        // id 0x1a2b reads n00001a2b: nine characters and the terminator, which fit the 16.
        case UIA_AutomationIdPropertyId: {
            char id[16];
            if (e < 0)
                std::snprintf(id, sizeof id, "editor");
            else
                std::snprintf(id, sizeof id, "%c%08x", key_.kind == Kind::Node ? 'n' : 'g',
                              static_cast<unsigned>(key_.id));
            text(id);
            break;
        }
        // A state the name leaves out ("bypassed"), which clients read after it.
        case UIA_ItemStatusPropertyId:
            text(n != nullptr ? std::string_view(n->status) : std::string_view());
            break;
        case UIA_HelpTextPropertyId:
            text("");
            break;  // the kit's nodes carry no description
        case UIA_HasKeyboardFocusPropertyId:
            flag(n != nullptr && n->focused);
            break;
        case UIA_IsKeyboardFocusablePropertyId:
            // The same action that SetFocus queues, so an element is called focusable just where
            // its node offers that action.
            flag(n != nullptr && n->supports(Action::Focus));
            break;
        case UIA_IsEnabledPropertyId:
            flag(true);
            break;
        case UIA_IsOffscreenPropertyId:
            // This speaks for the editor as a whole, hidden or shown; an element's own place in
            // the window plays no part.
            flag(!impl_->visible());
            break;
        case UIA_IsControlElementPropertyId:
        case UIA_IsContentElementPropertyId:
            flag(true);
            break;
        case UIA_FrameworkIdPropertyId:
        case UIA_ProviderDescriptionPropertyId:
            text("Skarnvel");
            break;
        default:
            break;  // VT_EMPTY: UI Automation answers with its default
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Element::get_HostRawElementProvider(IRawElementProviderSimple** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    HWND hwnd = nullptr;
    {
        // Taken only to check the connection and copy the window handle: host_from_hwnd runs UI
        // Automation's own code and is called after the lock is released.
        const std::lock_guard guard(impl_->lock);
        if (!impl_->connected) return uia::element_not_available;
        hwnd = impl_->hwnd;
    }
    // Only the root stands for a window; UI Automation adds the window's own properties.
    return key_.kind == Kind::Root ? impl_->api->host_from_hwnd(hwnd, out) : S_OK;
}

// ---- IRawElementProviderFragment ---------------------------------------------------------
HRESULT STDMETHODCALLTYPE Element::Navigate(enum NavigateDirection direction, IRawElementProviderFragment** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    const std::lock_guard guard(impl_->lock);
    const int e = impl_->resolve(key_);
    if (e == -2) return uia::element_not_available;
    // -2 stands for no such neighbour. It cannot be -1, because that is a real target: the root,
    // reached as the parent of a top-level entry.
    int target = -2;
    const int parent = e < 0 ? -2 : impl_->entries[static_cast<std::size_t>(e)].parent;
    switch (direction) {
        case NavigateDirection_Parent:
            target = parent;
            break;  // the root's parent is the host's
        case NavigateDirection_FirstChild:
        case NavigateDirection_LastChild: {
            const auto& kids = impl_->children_of(e);
            if (!kids.empty()) target = direction == NavigateDirection_FirstChild ? kids.front() : kids.back();
            break;
        }
        case NavigateDirection_NextSibling:
        case NavigateDirection_PreviousSibling: {
            if (e < 0) break;
            const auto& kids = impl_->children_of(parent);
            // With siblings 4, 5, 9 and e at 5, next gives 9 and previous gives 4; from 9, next
            // leaves target at -2. For a top-level entry parent is -1, and children_of then gives
            // the root's own list.
            const auto at = std::find(kids.begin(), kids.end(), e);
            if (at == kids.end()) break;
            if (direction == NavigateDirection_NextSibling && at + 1 != kids.end()) target = *(at + 1);
            if (direction == NavigateDirection_PreviousSibling && at != kids.begin()) target = *(at - 1);
            break;
        }
        default:
            return E_INVALIDARG;
    }
    // S_OK with a null pointer tells the client that the tree ends in this direction.
    if (target == -2) return S_OK;
    // element returns a new reference, which passes to the caller, so there is no AddRef here. It
    // must be called under the lock, since it looks in or adds to the shared list of elements.
    Element* el = impl_->element(key_of(target));
    if (el != nullptr) *out = static_cast<IRawElementProviderFragment*>(el);
    return el != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE Element::GetRuntimeId(SAFEARRAY** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    const std::lock_guard guard(impl_->lock);
    const int e = impl_->resolve(key_);
    if (e == -2) return uia::element_not_available;
    if (e == -1) return S_OK;  // the root's comes from its window
    const Api& api = *impl_->api;
    SAFEARRAY* ids = api.array_create(VT_I4, 0, 2);
    if (ids == nullptr) return E_OUTOFMEMORY;
    // The kit's id, with the group's bit for the containers the bridge adds.
    int values[2] = {uia::append_runtime_id, static_cast<int>(key_.id)};
    // SafeArrayPutElement copies the int it is pointed to, so values may go out of scope. The
    // leading append_runtime_id has UI Automation complete the id with the window's part, which
    // keeps equal kit ids in two editors apart.
    for (LONG i = 0; i < 2; ++i) api.array_put(ids, &i, &values[i]);
    *out = ids;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Element::get_BoundingRectangle(struct UiaRect* out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = {0, 0, 0, 0};
    const std::lock_guard guard(impl_->lock);
    const int e = impl_->resolve(key_);
    if (e == -2) return uia::element_not_available;
    *out = impl_->rect_of(e);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Element::GetEmbeddedFragmentRoots(SAFEARRAY** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    // Null says that no other fragment root is nested in this element; the whole editor is one
    // fragment tree.
    return S_OK;
}

HRESULT STDMETHODCALLTYPE Element::SetFocus() {
    if (key_.kind == Kind::Root) {
        const std::lock_guard guard(impl_->lock);
        return impl_->connected ? S_OK : uia::element_not_available;
    }
    // Success here means queued, not done: the focus can move only after the GUI thread has
    // dispatched the request, and frame raises the focus event once a node reports it.
    return impl_->act(key_, Action::Focus);
}

HRESULT STDMETHODCALLTYPE Element::get_FragmentRoot(IRawElementProviderFragmentRoot** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    const std::lock_guard guard(impl_->lock);
    if (impl_->resolve(key_) == -2) return uia::element_not_available;
    Element* root = impl_->element({Kind::Root, 0});
    if (root == nullptr) return E_OUTOFMEMORY;
    *out = static_cast<IRawElementProviderFragmentRoot*>(root);
    return S_OK;
}

// Lock held. Any negative entry becomes the root, -2 included, so a caller has to sort out -2
// first, as Navigate does.
Key Element::key_of(int entry) const {
    return entry < 0 ? Key{Kind::Root, 0} : impl_->entries[static_cast<std::size_t>(entry)].key;
}

// Which patterns an element has (lock held).
bool Element::has_pattern(int e, PATTERNID pattern) const {
    if (e < 0) return false;
    const Entry& entry = impl_->entries[static_cast<std::size_t>(e)];
    // Answered before nodes is indexed, because a container has no node of its own.
    if (entry.key.kind == Kind::Group) return pattern == UIA_SelectionPatternId;
    const Node& n = impl_->nodes[static_cast<std::size_t>(entry.node)];
    switch (n.role) {
        case Role::Slider:
            return (pattern == UIA_RangeValuePatternId || pattern == UIA_ValuePatternId) && n.value.has_value();
        case Role::RadioButton:
        case Role::ListItem:
            return pattern == UIA_SelectionItemPatternId;
        // The footswitch and the view options: a state that flips, and the flip as a click.
        case Role::CheckBox:
            return pattern == UIA_TogglePatternId || pattern == UIA_InvokePatternId;
        // Its value is the preset it shows, as a combo box's is.
        case Role::ComboBox:
            return pattern == UIA_ExpandCollapsePatternId || pattern == UIA_ValuePatternId;
        case Role::Button:
            return pattern == UIA_InvokePatternId;
        case Role::Group:
            return false;
    }
    return false;
}

// Knows only which part serves which pattern, not whether the element has it: GetPatternProvider
// asks has_pattern first, and adds the reference itself.
IUnknown* Element::pattern_for(PATTERNID pattern) {
    switch (pattern) {
        case UIA_RangeValuePatternId:
            return &range_;
        case UIA_ValuePatternId:
            return &value_;
        case UIA_SelectionItemPatternId:
            return &item_;
        case UIA_SelectionPatternId:
            return &selection_;
        case UIA_TogglePatternId:
            return &toggle_;
        case UIA_InvokePatternId:
            return &invoke_;
        case UIA_ExpandCollapsePatternId:
            return &expand_;
        default:
            return nullptr;
    }
}

// The lookup by interface id, for QueryInterface. It reads the element's key and not the snapshot,
// so it needs no lock and its answer does not change from frame to frame, as COM expects of an
// object.
IUnknown* Element::pattern_object(REFIID iid) {
    if (key_.kind == Kind::Root) return nullptr;
    if (IsEqualGUID(iid, uia::iid_range_value)) return &range_;
    if (IsEqualGUID(iid, uia::iid_value)) return &value_;
    if (IsEqualGUID(iid, uia::iid_selection_item)) return &item_;
    if (IsEqualGUID(iid, uia::iid_selection)) return &selection_;
    if (IsEqualGUID(iid, uia::iid_toggle)) return &toggle_;
    if (IsEqualGUID(iid, uia::iid_invoke)) return &invoke_;
    if (IsEqualGUID(iid, uia::iid_expand_collapse)) return &expand_;
    return nullptr;
}

}  // namespace skarnvel::access::uia
