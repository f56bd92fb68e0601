// One provider object per element of the tree, with a part for each pattern it may offer.
// Its methods live in the file of the interface they serve (uia_bridge_impl.h lists them).
#pragma once

#include <atomic>
#include <memory>
#include <utility>

#include "access/uia/uia_bridge_impl.h"

namespace skarnvel::access::uia {

// COM interfaces have no virtual destructors: objects die through Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// One provider object per element. It holds the bridge's shared state, not the window: once
// the editor is gone it answers UIA_E_ELEMENTNOTAVAILABLE to every call.
class Element final : public IRawElementProviderSimple,
                      public IRawElementProviderFragment,
                      public IRawElementProviderFragmentRoot {
  public:
    using Impl = UiaBridge::Impl;
    Element(std::shared_ptr<Impl> impl, Key key) : impl_(std::move(impl)), key_(key) { ++live_elements; }
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // ---- IUnknown ----------------------------------------------------------------------------
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override;

    // ---- IRawElementProviderSimple -----------------------------------------------------------
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(enum ProviderOptions* out) override;

    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override;

    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override;

    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override;

    // ---- IRawElementProviderFragment ---------------------------------------------------------
    HRESULT STDMETHODCALLTYPE Navigate(enum NavigateDirection direction, IRawElementProviderFragment** out) override;

    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override;

    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(struct UiaRect* out) override;

    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override;

    HRESULT STDMETHODCALLTYPE SetFocus() override;

    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override;

    // ---- IRawElementProviderFragmentRoot -----------------------------------------------------
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override;

    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override;

    [[nodiscard]] const Key& key() const noexcept { return key_; }
    [[nodiscard]] IRawElementProviderSimple* simple() noexcept { return this; }

  private:
    ~Element() { --live_elements; }

    Key key_of(int entry) const;

    // Which patterns an element has (lock held).
    bool has_pattern(int e, PATTERNID pattern) const;

    IUnknown* pattern_for(PATTERNID pattern);
    IUnknown* pattern_object(REFIID iid);

    // Reads the element's node under the lock: `read(node)` runs only while it exists.
    template <class Read>
    HRESULT with_node(Read&& read) {
        const std::lock_guard guard(impl_->lock);
        const Node* n = impl_->node_of(impl_->resolve(key_));
        if (n == nullptr) return uia::element_not_available;
        return read(*n);
    }

    // Each pattern is a part of its element: its IUnknown is the element's.
    template <class Interface>
    struct Part : Interface {
        Element& e;
        explicit Part(Element& owner) : e(owner) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override { return e.QueryInterface(iid, out); }
        ULONG STDMETHODCALLTYPE AddRef() override { return e.AddRef(); }
        ULONG STDMETHODCALLTYPE Release() override { return e.Release(); }
    };

    struct RangeValue final : Part<uia::IRangeValueProvider> {
        using Part::Part;
        HRESULT STDMETHODCALLTYPE SetValue(double v) override;
        HRESULT STDMETHODCALLTYPE get_Value(double* out) override;
        HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override;
        HRESULT STDMETHODCALLTYPE get_Maximum(double* out) override;
        HRESULT STDMETHODCALLTYPE get_Minimum(double* out) override;
        // Page Up and Page Down move a knob by ten of its steps.
        HRESULT STDMETHODCALLTYPE get_LargeChange(double* out) override;
        HRESULT STDMETHODCALLTYPE get_SmallChange(double* out) override;

        template <class F>
        HRESULT get(double* out, F&& f) {
            if (out == nullptr) return E_INVALIDARG;
            return e.with_node([&](const Node& n) {
                *out = f(n);
                return S_OK;
            });
        }
    };

    // A knob's read-out: its text, as the Linux bridge gives it. Values are set as numbers.
    struct ValueText final : Part<uia::IValueProvider> {
        using Part::Part;
        HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR) override;
        HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override;
        HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override;
    };

    struct TogglePart final : Part<uia::IToggleProvider> {
        using Part::Part;
        HRESULT STDMETHODCALLTYPE Toggle() override;
        HRESULT STDMETHODCALLTYPE get_ToggleState(int* out) override;
    };

    struct InvokePart final : Part<uia::IInvokeProvider> {
        using Part::Part;
        HRESULT STDMETHODCALLTYPE Invoke() override;
    };

    // The preset row: expanded while its list is open, as its node says.
    struct ExpandCollapse final : Part<uia::IExpandCollapseProvider> {
        using Part::Part;
        HRESULT flip_to(bool open);
        HRESULT STDMETHODCALLTYPE Expand() override;
        HRESULT STDMETHODCALLTYPE Collapse() override;
        HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(int* out) override;
    };

    struct SelectionItem final : Part<uia::ISelectionItemProvider> {
        using Part::Part;
        bool selected();
        // Choosing a segment or a row selects it; one of each is selected at a time.
        HRESULT STDMETHODCALLTYPE Select() override;
        HRESULT STDMETHODCALLTYPE AddToSelection() override;
        HRESULT STDMETHODCALLTYPE RemoveFromSelection() override;
        HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* out) override;
        HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** out) override;
    };

    struct Selection final : Part<uia::ISelectionProvider> {
        using Part::Part;
        HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) override;
        HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL* out) override;
        // A voicing is always chosen; a preset only while the settings are one.
        HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL* out) override;
        HRESULT present();
    };

    std::shared_ptr<Impl> impl_;
    const Key key_;
    std::atomic<long> refs_{1};
    RangeValue range_{*this};
    ValueText value_{*this};
    TogglePart toggle_{*this};
    InvokePart invoke_{*this};
    ExpandCollapse expand_{*this};
    SelectionItem item_{*this};
    Selection selection_{*this};

    friend struct UiaBridge::Impl;
};

#pragma GCC diagnostic pop

}  // namespace skarnvel::access::uia
