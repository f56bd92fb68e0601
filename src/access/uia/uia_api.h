// The parts of UI Automation's contract that MinGW-w64's headers leave out: the control-pattern
// provider interfaces, their interface ids, and the control type, event and state numbers. They
// are fixed by Windows' published ABI (UIAutomationCore.idl, UIAutomationClient.idl), so they
// are written out here; the method order of each interface is its vtable and must not change.
#pragma once

// clang-format off
#include <windows.h>
#include <ole2.h>
// uiautomation.h would bring in uiautomationcoreapi.h, whose declarations do not compile as
// C++ (a parameter named `new`): the functions are loaded at run time anyway.
#include <uiautomationclient.h>
#include <uiautomationcore.h>
// clang-format on

namespace skarnvel::access::uia {

// 00000000-0000-0000-c000-000000000046 and the three element interfaces MinGW declares but
// whose ids would need its uuid library.
inline constexpr GUID iid_unknown{0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID iid_simple{0xd6dd68d1, 0x86fd, 0x4332, {0x86, 0x66, 0x9a, 0xbe, 0xde, 0xa2, 0xd2, 0x4c}};
inline constexpr GUID iid_fragment{0xf7063da8, 0x8359, 0x439c, {0x92, 0x97, 0xbb, 0xc5, 0x29, 0x9a, 0x7d, 0x87}};
inline constexpr GUID iid_fragment_root{0x620ce2a5, 0xab8f, 0x40a9, {0x86, 0xcb, 0xde, 0x3c, 0x75, 0x59, 0x9b, 0x58}};
inline constexpr GUID iid_invoke{0x54fcb24b, 0xe18e, 0x47a2, {0xb4, 0xd3, 0xec, 0xcb, 0xe7, 0x75, 0x99, 0xa2}};
inline constexpr GUID iid_selection{0xfb8b03af, 0x3bdf, 0x48d4, {0xbd, 0x36, 0x1a, 0x65, 0x79, 0x3b, 0xe1, 0x68}};
inline constexpr GUID iid_value{0xc7935180, 0x6fb3, 0x4201, {0xb1, 0x74, 0x7d, 0xf7, 0x3a, 0xdb, 0xf6, 0x4a}};
inline constexpr GUID iid_range_value{0x36dc7aef, 0x33e6, 0x4691, {0xaf, 0xe1, 0x2b, 0xe7, 0x27, 0x4b, 0x3d, 0x33}};
inline constexpr GUID iid_expand_collapse{0xd847d3a5, 0xcab0, 0x4a98, {0x8c, 0x32, 0xec, 0xb4, 0x5c, 0x59, 0xad, 0x24}};
inline constexpr GUID iid_selection_item{0x2acad808, 0xb2d4, 0x452d, {0xa4, 0x07, 0x91, 0xff, 0x1a, 0xd1, 0x67, 0xb2}};
inline constexpr GUID iid_toggle{0x56d00bd0, 0xc4f4, 0x433c, {0xa8, 0x36, 0x1a, 0x52, 0xa5, 0x7e, 0x08, 0x92}};

// The interfaces are COM's: no virtual destructors.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct IInvokeProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
struct ISelectionProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL* out) = 0;
};
struct IValueProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) = 0;
};
struct IRangeValueProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(double value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Value(double* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Maximum(double* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Minimum(double* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_LargeChange(double* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SmallChange(double* out) = 0;
};
struct IExpandCollapseProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Expand() = 0;
    virtual HRESULT STDMETHODCALLTYPE Collapse() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(int* out) = 0;
};
struct ISelectionItemProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Select() = 0;
    virtual HRESULT STDMETHODCALLTYPE AddToSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveFromSelection() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** out) = 0;
};
struct IToggleProvider : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Toggle() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ToggleState(int* out) = 0;
};
#pragma GCC diagnostic pop

// Control types (UIA_*ControlTypeId).
namespace control {
constexpr int button = 50000;
constexpr int check_box = 50002;
constexpr int combo_box = 50003;
constexpr int list_item = 50007;
constexpr int list = 50008;
constexpr int radio_button = 50013;
constexpr int slider = 50015;
constexpr int group = 50026;
constexpr int pane = 50033;
}  // namespace control

// Events (UIA_*EventId).
constexpr int structure_changed_event = 20002;
constexpr int focus_changed_event = 20005;
// StructureChangeType_ChildrenInvalidated.
constexpr int children_invalidated = 2;
// ToggleState and ExpandCollapseState values.
constexpr int toggle_off = 0, toggle_on = 1;
constexpr int collapsed = 0, expanded = 1, leaf_node = 3;
// The object id of WM_GETOBJECT that asks for the UI Automation root, and the first runtime id
// part of a fragment inside a window.
constexpr LONG root_object_id = -25;
constexpr int append_runtime_id = 3;
// TreeScope_Children, for clients.
constexpr int scope_children = 2;

// The HRESULTs a client expects (UIAutomationCoreApi.h's values).
constexpr HRESULT element_not_available = static_cast<HRESULT>(0x80040201);
constexpr HRESULT not_supported = static_cast<HRESULT>(0x80040204);
constexpr HRESULT invalid_operation = static_cast<HRESULT>(0x80131509);

}  // namespace skarnvel::access::uia
