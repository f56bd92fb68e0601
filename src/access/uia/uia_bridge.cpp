#include "access/uia/uia_bridge.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "access/changes.h"
#include "access/uia/uia_api.h"

namespace skarnvel::access {

namespace {

using ui::a11y::Action;
using ui::a11y::Node;
using ui::a11y::Role;

std::atomic<long> live_elements{0};

// The window property that leads from the editor's window to its bridge.
constexpr const wchar_t* bridge_property = L"SkarnvelUiaBridge";

// UIAutomationCore and OLE Automation (strings, arrays), opened at run time: only a client
// asking for the window's provider brings them in, and the plug-in's import table stays the
// same. Both are system DLLs of every Windows; they are loaded by full path from the system
// folder, never through the search path.
struct Api {
    HMODULE core = nullptr;
    HMODULE oleaut = nullptr;
    LRESULT(WINAPI* return_raw)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*) = nullptr;
    HRESULT(WINAPI* host_from_hwnd)(HWND, IRawElementProviderSimple**) = nullptr;
    BOOL(WINAPI* listening)() = nullptr;
    HRESULT(WINAPI* raise_event)(IRawElementProviderSimple*, EVENTID) = nullptr;
    HRESULT(WINAPI* raise_property)(IRawElementProviderSimple*, PROPERTYID, VARIANT, VARIANT) = nullptr;
    HRESULT(WINAPI* raise_structure)(IRawElementProviderSimple*, int, int*, int) = nullptr;
    HRESULT(WINAPI* disconnect)(IRawElementProviderSimple*) = nullptr;  // Windows 8 and later
    BSTR(WINAPI* alloc_string)(const OLECHAR*, UINT) = nullptr;
    void(WINAPI* free_string)(BSTR) = nullptr;
    SAFEARRAY*(WINAPI* array_create)(VARTYPE, LONG, ULONG) = nullptr;
    HRESULT(WINAPI* array_put)(SAFEARRAY*, LONG*, void*) = nullptr;
    HRESULT(WINAPI* array_destroy)(SAFEARRAY*) = nullptr;
    HRESULT(WINAPI* variant_clear)(VARIANT*) = nullptr;

    // Once loaded, both stay for the life of the process (pinned): a provider's last reference
    // may be let go inside UIAutomationCore's own code, on one of its threads, and unloading the
    // library from under it would pull that code away.
    static HMODULE open(const wchar_t* name) {
        wchar_t dir[MAX_PATH];
        const UINT n = GetSystemDirectoryW(dir, MAX_PATH);
        if (n == 0 || n >= MAX_PATH) return nullptr;
        std::wstring path(dir, n);
        path += L'\\';
        path += name;
        HMODULE module = LoadLibraryW(path.c_str());
        HMODULE pinned = nullptr;
        if (module != nullptr) GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, path.c_str(), &pinned);
        return module;
    }

    template <class F>
    static bool find(HMODULE module, const char* name, F& out) {
        // GetProcAddress hands back a generic function pointer; the declared type is the
        // function's documented signature.
        out = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        return out != nullptr;
    }

    static std::unique_ptr<Api> load() {
        auto api = std::make_unique<Api>();
        api->core = open(L"uiautomationcore.dll");
        api->oleaut = open(L"oleaut32.dll");
        if (api->core == nullptr || api->oleaut == nullptr) return nullptr;
        HMODULE c = api->core, o = api->oleaut;
        const bool required =
            find(c, "UiaReturnRawElementProvider", api->return_raw) &&
            find(c, "UiaHostProviderFromHwnd", api->host_from_hwnd) &&
            find(o, "SysAllocStringLen", api->alloc_string) && find(o, "SysFreeString", api->free_string) &&
            find(o, "SafeArrayCreateVector", api->array_create) && find(o, "SafeArrayPutElement", api->array_put) &&
            find(o, "SafeArrayDestroy", api->array_destroy) && find(o, "VariantClear", api->variant_clear);
        if (!required) return nullptr;
        // Without these the bridge still answers; it raises no events or cannot disconnect.
        find(c, "UiaClientsAreListening", api->listening);
        find(c, "UiaRaiseAutomationEvent", api->raise_event);
        find(c, "UiaRaiseAutomationPropertyChangedEvent", api->raise_property);
        find(c, "UiaRaiseStructureChangedEvent", api->raise_structure);
        find(c, "UiaDisconnectProvider", api->disconnect);
        return api;
    }

    [[nodiscard]] BSTR string(std::string_view utf8) const {
        if (utf8.empty()) return alloc_string(L"", 0);
        const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
        if (n <= 0) return alloc_string(L"", 0);
        std::wstring w(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
        return alloc_string(w.c_str(), static_cast<UINT>(n));
    }
};

// An element of the tree: the editor window (the fragment root), a kit node, or a selection
// container the bridge adds around the voicing segments and around the preset menu's rows.
enum class Kind : std::uint8_t { Root, Node, Group };

struct Key {
    Kind kind = Kind::Root;
    ImGuiID id = 0;
    friend bool operator==(const Key& a, const Key& b) noexcept { return a.kind == b.kind && a.id == b.id; }
};

// The tree of one frame, built on the GUI thread and read by UI Automation's threads.
struct Entry {
    Key key;
    int node = -1;    // index into the snapshot's nodes
    int parent = -1;  // index into the entries; -1 is the root
    std::string name;
    Role role = Role::Button;  // a group's: the role of its items
    std::vector<int> children;
};

std::uint32_t hash(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// The name of a voicing segment's selector: "Voicing: Swedish" is a segment of "Voicing".
std::string_view group_label(const Node& n) {
    const std::string_view t(n.text);
    const auto at = t.find(": ");
    return at == std::string_view::npos ? t : t.substr(0, at);
}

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

class Element;

}  // namespace

// COM interfaces have no virtual destructors: objects die through Release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

struct UiaBridge::Impl : std::enable_shared_from_this<Impl> {
    UiaBridge* owner = nullptr;
    Host* host = nullptr;  // GUI thread only
    HWND hwnd = nullptr;
    WNDPROC old_proc = nullptr;
    // Set once, on the GUI thread, before the first element is made; freed with the last one.
    std::unique_ptr<Api> api;
    bool listening_assumed = false;
    EventCounts counts;

    // Guards everything below. The editor's one lock between threads, against the rule that
    // threads meet through atomics and queues: UI Automation calls providers on threads of its
    // own choosing, any number at once, and a provider must answer from the frame's tree there
    // and then, so no single-producer queue fits. The GUI thread takes it only to swap in a
    // frame's snapshot and to collect queued actions; the audio thread never comes near it.
    mutable std::mutex lock;
    bool connected = true;
    std::vector<Node> nodes;
    std::vector<Entry> entries;
    std::vector<int> top;  // the root's children
    window::PixelSize size{};
    double scale = 1.0;
    bool shown = false;
    std::vector<ui::a11y::Request> pending;  // actions for the GUI thread
    // Every element handed out, one per key, so a client sees the same object for the same
    // control and every one of them is disconnected when the editor closes.
    std::vector<std::pair<Key, Element*>> elements;

    ~Impl();

    // ---- the snapshot (lock held) -------------------------------------------------------------

    void rebuild() {
        entries.clear();
        top.clear();
        auto group_of = [&](Key key, std::string name, Role role) {
            for (std::size_t i = 0; i < entries.size(); ++i)
                if (entries[i].key == key) return static_cast<int>(i);
            Entry g;
            g.key = key;
            g.name = std::move(name);
            g.role = role;
            entries.push_back(std::move(g));
            const int at = static_cast<int>(entries.size() - 1);
            top.push_back(at);
            return at;
        };
        std::string list_name = "Preset";
        for (const Node& n : nodes) {
            if (n.role == Role::ComboBox) list_name = std::string(n.text.substr(0, n.text.find(", ")));
        }
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            const Node& n = nodes[i];
            int parent = -1;
            if (n.role == Role::RadioButton) {
                const std::string label(group_label(n));
                parent = group_of({Kind::Group, hash("group:" + label)}, label, Role::RadioButton);
            } else if (n.role == Role::ListItem) {
                parent = group_of({Kind::Group, hash("list:" + list_name)}, list_name, Role::ListItem);
            }
            Entry e;
            e.key = {Kind::Node, n.id};
            e.node = static_cast<int>(i);
            e.parent = parent;
            e.name = n.text;
            e.role = n.role;
            entries.push_back(std::move(e));
            const int at = static_cast<int>(entries.size() - 1);
            if (parent < 0)
                top.push_back(at);
            else
                entries[static_cast<std::size_t>(parent)].children.push_back(at);
        }
    }

    // The entry of `key` in this frame: -1 for the root, -2 when it is gone (or the editor is).
    [[nodiscard]] int resolve(const Key& key) const {
        if (!connected) return -2;
        if (key.kind == Kind::Root) return -1;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].key == key) return static_cast<int>(i);
        return -2;
    }
    [[nodiscard]] const Node* node_of(int entry) const {
        if (entry < 0) return nullptr;
        const int n = entries[static_cast<std::size_t>(entry)].node;
        return n < 0 ? nullptr : &nodes[static_cast<std::size_t>(n)];
    }
    [[nodiscard]] const std::vector<int>& children_of(int entry) const {
        return entry < 0 ? top : entries[static_cast<std::size_t>(entry)].children;
    }
    [[nodiscard]] bool visible() const { return shown && IsWindowVisible(hwnd) != 0; }

    // The window's client area on the screen, live: it follows the host moving the window.
    [[nodiscard]] POINT origin() const {
        POINT p{0, 0};
        ClientToScreen(hwnd, &p);
        return p;
    }
    [[nodiscard]] UiaRect rect_of(int entry) const {
        const POINT o = origin();
        if (entry < 0)
            return {static_cast<double>(o.x), static_cast<double>(o.y), static_cast<double>(size.width),
                    static_cast<double>(size.height)};
        if (!visible()) return {0, 0, 0, 0};  // off-screen elements have no place on the screen
        float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool any = false;
        auto add = [&](const Node& n) {
            if (!any) {
                x0 = n.bounds.min.x, y0 = n.bounds.min.y, x1 = n.bounds.max.x, y1 = n.bounds.max.y;
                any = true;
                return;
            }
            x0 = std::min(x0, n.bounds.min.x), y0 = std::min(y0, n.bounds.min.y);
            x1 = std::max(x1, n.bounds.max.x), y1 = std::max(y1, n.bounds.max.y);
        };
        if (const Node* n = node_of(entry)) add(*n);
        for (const int c : children_of(entry))
            if (const Node* n = node_of(c)) add(*n);
        const double l = std::round(static_cast<double>(x0) * scale), t = std::round(static_cast<double>(y0) * scale);
        return {o.x + l, o.y + t, std::round(static_cast<double>(x1) * scale) - l,
                std::round(static_cast<double>(y1) * scale) - t};
    }

    // Queues an action for the GUI thread: the answer a client gets.
    HRESULT act(const Key& key, Action action, std::optional<double> value = std::nullopt) {
        const std::lock_guard guard(lock);
        const int e = resolve(key);
        const Node* n = node_of(e);
        if (n == nullptr) return e == -1 ? uia::not_supported : uia::element_not_available;
        if (!n->supports(action)) return uia::not_supported;
        if (!visible()) return uia::invalid_operation;  // a hidden editor draws no frame to take it
        pending.push_back({n->id, action, value});
        return S_OK;
    }

    // The element of `key`, made on first use (lock held). A new reference.
    Element* element(const Key& key);

    void disconnect();
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
};

namespace {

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
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) return E_POINTER;
        *out = nullptr;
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
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --refs_;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    // ---- IRawElementProviderSimple -----------------------------------------------------------
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(enum ProviderOptions* out) override {
        if (out == nullptr) return E_INVALIDARG;
        // Called on UI Automation's own threads, answered from the snapshot: no COM threading.
        *out = ProviderOptions_ServerSideProvider;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID pattern, IUnknown** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        const std::lock_guard guard(impl_->lock);
        const int e = impl_->resolve(key_);
        if (e == -2) return uia::element_not_available;
        if (!has_pattern(e, pattern)) return S_OK;  // null: the element has no such pattern
        *out = pattern_for(pattern);
        if (*out != nullptr) AddRef();
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* out) override {
        if (out == nullptr) return E_INVALIDARG;
        out->vt = VT_EMPTY;
        const std::lock_guard guard(impl_->lock);
        const int e = impl_->resolve(key_);
        if (e == -2) return uia::element_not_available;
        const Api& api = *impl_->api;
        const Node* n = impl_->node_of(e);
        const Role role = e < 0 ? Role::Button : impl_->entries[static_cast<std::size_t>(e)].role;
        const int type = control_type(key_.kind, role);
        auto text = [&](std::string_view s) {
            out->vt = VT_BSTR;
            out->bstrVal = api.string(s);
            if (out->bstrVal == nullptr) out->vt = VT_EMPTY;
        };
        auto flag = [&](bool b) {
            out->vt = VT_BOOL;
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
            case UIA_HelpTextPropertyId:
                text("");
                break;  // the kit's nodes carry no description
            case UIA_HasKeyboardFocusPropertyId:
                flag(n != nullptr && n->focused);
                break;
            case UIA_IsKeyboardFocusablePropertyId:
                flag(n != nullptr && n->supports(Action::Focus));
                break;
            case UIA_IsEnabledPropertyId:
                flag(true);
                break;
            case UIA_IsOffscreenPropertyId:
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

    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        HWND hwnd = nullptr;
        {
            const std::lock_guard guard(impl_->lock);
            if (!impl_->connected) return uia::element_not_available;
            hwnd = impl_->hwnd;
        }
        // Only the root stands for a window; UI Automation adds the window's own properties.
        return key_.kind == Kind::Root ? impl_->api->host_from_hwnd(hwnd, out) : S_OK;
    }

    // ---- IRawElementProviderFragment ---------------------------------------------------------
    HRESULT STDMETHODCALLTYPE Navigate(enum NavigateDirection direction, IRawElementProviderFragment** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        const std::lock_guard guard(impl_->lock);
        const int e = impl_->resolve(key_);
        if (e == -2) return uia::element_not_available;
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
                const auto at = std::find(kids.begin(), kids.end(), e);
                if (at == kids.end()) break;
                if (direction == NavigateDirection_NextSibling && at + 1 != kids.end()) target = *(at + 1);
                if (direction == NavigateDirection_PreviousSibling && at != kids.begin()) target = *(at - 1);
                break;
            }
            default:
                return E_INVALIDARG;
        }
        if (target == -2) return S_OK;
        Element* el = impl_->element(key_of(target));
        if (el != nullptr) *out = static_cast<IRawElementProviderFragment*>(el);
        return el != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) override {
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
        for (LONG i = 0; i < 2; ++i) api.array_put(ids, &i, &values[i]);
        *out = ids;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(struct UiaRect* out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = {0, 0, 0, 0};
        const std::lock_guard guard(impl_->lock);
        const int e = impl_->resolve(key_);
        if (e == -2) return uia::element_not_available;
        *out = impl_->rect_of(e);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE SetFocus() override {
        if (key_.kind == Kind::Root) {
            const std::lock_guard guard(impl_->lock);
            return impl_->connected ? S_OK : uia::element_not_available;
        }
        return impl_->act(key_, Action::Focus);
    }

    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** out) override {
        if (out == nullptr) return E_INVALIDARG;
        *out = nullptr;
        const std::lock_guard guard(impl_->lock);
        if (impl_->resolve(key_) == -2) return uia::element_not_available;
        Element* root = impl_->element({Kind::Root, 0});
        if (root == nullptr) return E_OUTOFMEMORY;
        *out = static_cast<IRawElementProviderFragmentRoot*>(root);
        return S_OK;
    }

    // ---- IRawElementProviderFragmentRoot -----------------------------------------------------
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double x, double y, IRawElementProviderFragment** out) override {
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

    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** out) override {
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

    [[nodiscard]] const Key& key() const noexcept { return key_; }
    [[nodiscard]] IRawElementProviderSimple* simple() noexcept { return this; }

  private:
    ~Element() { --live_elements; }

    Key key_of(int entry) const {
        return entry < 0 ? Key{Kind::Root, 0} : impl_->entries[static_cast<std::size_t>(entry)].key;
    }

    // Which patterns an element has (lock held).
    bool has_pattern(int e, PATTERNID pattern) const {
        if (e < 0) return false;
        const Entry& entry = impl_->entries[static_cast<std::size_t>(e)];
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
            case Role::ComboBox:
                return pattern == UIA_ExpandCollapsePatternId;
            case Role::Button:
                return pattern == UIA_InvokePatternId;
        }
        return false;
    }

    IUnknown* pattern_for(PATTERNID pattern) {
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
    IUnknown* pattern_object(REFIID iid) {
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
        HRESULT STDMETHODCALLTYPE SetValue(double v) override {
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
        HRESULT STDMETHODCALLTYPE get_Value(double* out) override {
            return get(out, [](const Node& n) { return n.value.value_or(0.0); });
        }
        HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
            if (out == nullptr) return E_INVALIDARG;
            return e.with_node([&](const Node& n) {
                *out = n.supports(Action::SetValue) ? FALSE : TRUE;
                return S_OK;
            });
        }
        HRESULT STDMETHODCALLTYPE get_Maximum(double* out) override {
            return get(out, [](const Node& n) { return n.max.value_or(1.0); });
        }
        HRESULT STDMETHODCALLTYPE get_Minimum(double* out) override {
            return get(out, [](const Node& n) { return n.min.value_or(0.0); });
        }
        // Page Up and Page Down move a knob by ten of its steps.
        HRESULT STDMETHODCALLTYPE get_LargeChange(double* out) override {
            return get(out, [](const Node& n) { return 10.0 * n.step.value_or(0.0); });
        }
        HRESULT STDMETHODCALLTYPE get_SmallChange(double* out) override {
            return get(out, [](const Node& n) { return n.step.value_or(0.0); });
        }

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
        HRESULT STDMETHODCALLTYPE SetValue(LPCWSTR) override {
            const HRESULT found = e.with_node([](const Node&) { return S_OK; });
            return FAILED(found) ? found : uia::invalid_operation;
        }
        HRESULT STDMETHODCALLTYPE get_Value(BSTR* out) override {
            if (out == nullptr) return E_INVALIDARG;
            *out = nullptr;
            return e.with_node([&](const Node& n) {
                *out = e.impl_->api->string(n.text);
                return *out != nullptr ? S_OK : E_OUTOFMEMORY;
            });
        }
        HRESULT STDMETHODCALLTYPE get_IsReadOnly(BOOL* out) override {
            if (out == nullptr) return E_INVALIDARG;
            return e.with_node([&](const Node&) {
                *out = TRUE;
                return S_OK;
            });
        }
    };

    struct TogglePart final : Part<uia::IToggleProvider> {
        using Part::Part;
        HRESULT STDMETHODCALLTYPE Toggle() override { return e.impl_->act(e.key_, Action::Activate); }
        HRESULT STDMETHODCALLTYPE get_ToggleState(int* out) override {
            if (out == nullptr) return E_INVALIDARG;
            return e.with_node([&](const Node& n) {
                *out = n.checked.value_or(false) ? uia::toggle_on : uia::toggle_off;
                return S_OK;
            });
        }
    };

    struct InvokePart final : Part<uia::IInvokeProvider> {
        using Part::Part;
        HRESULT STDMETHODCALLTYPE Invoke() override { return e.impl_->act(e.key_, Action::Activate); }
    };

    // The preset row: expanded while its list is open, as its node says.
    struct ExpandCollapse final : Part<uia::IExpandCollapseProvider> {
        using Part::Part;
        HRESULT flip_to(bool open) {
            bool now = false;
            const HRESULT found = e.with_node([&](const Node& n) {
                now = n.expanded.value_or(false);
                return S_OK;
            });
            if (FAILED(found)) return found;
            return now == open ? S_OK : e.impl_->act(e.key_, Action::Activate);
        }
        HRESULT STDMETHODCALLTYPE Expand() override { return flip_to(true); }
        HRESULT STDMETHODCALLTYPE Collapse() override { return flip_to(false); }
        HRESULT STDMETHODCALLTYPE get_ExpandCollapseState(int* out) override {
            if (out == nullptr) return E_INVALIDARG;
            return e.with_node([&](const Node& n) {
                *out = n.expanded.value_or(false) ? uia::expanded : uia::collapsed;
                return S_OK;
            });
        }
    };

    struct SelectionItem final : Part<uia::ISelectionItemProvider> {
        using Part::Part;
        bool selected() {
            bool s = false;
            e.with_node([&](const Node& n) {
                s = n.selected;
                return S_OK;
            });
            return s;
        }
        // Choosing a segment or a row selects it; one of each is selected at a time.
        HRESULT STDMETHODCALLTYPE Select() override {
            bool s = false;
            const HRESULT found = e.with_node([&](const Node& n) {
                s = n.selected;
                return S_OK;
            });
            if (FAILED(found)) return found;
            return s ? S_OK : e.impl_->act(e.key_, Action::Activate);
        }
        HRESULT STDMETHODCALLTYPE AddToSelection() override {
            bool s = false;
            const HRESULT found = e.with_node([&](const Node& n) {
                s = n.selected;
                return S_OK;
            });
            if (FAILED(found)) return found;
            return s ? S_OK : uia::invalid_operation;  // a single selection: Select replaces it
        }
        HRESULT STDMETHODCALLTYPE RemoveFromSelection() override {
            bool s = false;
            const HRESULT found = e.with_node([&](const Node& n) {
                s = n.selected;
                return S_OK;
            });
            if (FAILED(found)) return found;
            return s ? uia::invalid_operation : S_OK;  // something stays selected
        }
        HRESULT STDMETHODCALLTYPE get_IsSelected(BOOL* out) override {
            if (out == nullptr) return E_INVALIDARG;
            return e.with_node([&](const Node& n) {
                *out = n.selected ? TRUE : FALSE;
                return S_OK;
            });
        }
        HRESULT STDMETHODCALLTYPE get_SelectionContainer(IRawElementProviderSimple** out) override {
            if (out == nullptr) return E_INVALIDARG;
            *out = nullptr;
            const std::lock_guard guard(e.impl_->lock);
            const int at = e.impl_->resolve(e.key_);
            if (at < 0) return uia::element_not_available;
            const int parent = e.impl_->entries[static_cast<std::size_t>(at)].parent;
            if (parent < 0) return S_OK;
            Element* g = e.impl_->element(e.impl_->entries[static_cast<std::size_t>(parent)].key);
            if (g != nullptr) *out = g->simple();
            return g != nullptr ? S_OK : E_OUTOFMEMORY;
        }
    };

    struct Selection final : Part<uia::ISelectionProvider> {
        using Part::Part;
        HRESULT STDMETHODCALLTYPE GetSelection(SAFEARRAY** out) override {
            if (out == nullptr) return E_INVALIDARG;
            *out = nullptr;
            Impl& impl = *e.impl_;
            const std::lock_guard guard(impl.lock);
            const int at = impl.resolve(e.key_);
            if (at < 0) return uia::element_not_available;
            std::vector<Element*> chosen;
            for (const int c : impl.children_of(at)) {
                const Node* n = impl.node_of(c);
                if (n == nullptr || !n->selected) continue;
                if (Element* el = impl.element({Kind::Node, n->id})) chosen.push_back(el);
            }
            SAFEARRAY* list = impl.api->array_create(VT_UNKNOWN, 0, static_cast<ULONG>(chosen.size()));
            for (LONG i = 0; i < static_cast<LONG>(chosen.size()); ++i) {
                // The array takes its own reference to each element.
                if (list != nullptr) impl.api->array_put(list, &i, chosen[static_cast<std::size_t>(i)]->simple());
                chosen[static_cast<std::size_t>(i)]->Release();
            }
            if (list == nullptr) return E_OUTOFMEMORY;
            *out = list;
            return S_OK;
        }
        HRESULT STDMETHODCALLTYPE get_CanSelectMultiple(BOOL* out) override {
            if (out == nullptr) return E_INVALIDARG;
            *out = FALSE;
            return present();
        }
        // A voicing is always chosen; a preset only while the settings are one.
        HRESULT STDMETHODCALLTYPE get_IsSelectionRequired(BOOL* out) override {
            if (out == nullptr) return E_INVALIDARG;
            const std::lock_guard guard(e.impl_->lock);
            const int at = e.impl_->resolve(e.key_);
            if (at < 0) return uia::element_not_available;
            *out = e.impl_->entries[static_cast<std::size_t>(at)].role == Role::RadioButton ? TRUE : FALSE;
            return S_OK;
        }
        HRESULT present() {
            const std::lock_guard guard(e.impl_->lock);
            return e.impl_->resolve(e.key_) < 0 ? uia::element_not_available : S_OK;
        }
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

}  // namespace

#pragma GCC diagnostic pop

Element* UiaBridge::Impl::element(const Key& key) {
    for (auto& [k, el] : elements) {
        if (k == key) {
            el->AddRef();
            return el;
        }
    }
    auto* el = new (std::nothrow) Element(shared_from_this(), key);
    if (el == nullptr) return nullptr;
    elements.emplace_back(key, el);  // the list keeps the first reference
    el->AddRef();
    return el;
}

UiaBridge::Impl::~Impl() = default;

// Every provider handed out is cut off from UI Automation, which releases what it holds; a
// client that keeps one gets UIA_E_ELEMENTNOTAVAILABLE from it from now on.
void UiaBridge::Impl::disconnect() {
    std::vector<std::pair<Key, Element*>> handed_out;
    HWND window = nullptr;
    {
        const std::lock_guard guard(lock);
        if (!connected) return;
        connected = false;
        pending.clear();
        handed_out.swap(elements);
        window = hwnd;
    }
    if (api != nullptr) {
        for (auto& [key, el] : handed_out)
            if (api->disconnect != nullptr) api->disconnect(el->simple());
        // The window tells UI Automation it has no provider any more.
        if (IsWindow(window)) api->return_raw(window, 0, 0, nullptr);
    }
    for (auto& [key, el] : handed_out) el->Release();
    // The window procedure goes back to pugl's, if nothing subclassed the window after us.
    if (old_proc != nullptr && IsWindow(window)) {
        if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == &Impl::window_proc)
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(old_proc));
        RemovePropW(window, bridge_property);
    }
}

LRESULT CALLBACK UiaBridge::Impl::window_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
    auto* self = static_cast<Impl*>(GetPropW(hwnd, bridge_property));
    if (self == nullptr) return DefWindowProcW(hwnd, msg, w, l);
    const WNDPROC next = self->old_proc;
    // The root object id, or the client object an MSAA client asks for (Windows' bridge then
    // serves it from our providers). Object ids are 32-bit even in a 64-bit lParam.
    const auto object = static_cast<LONG>(l);
    if (msg == WM_GETOBJECT && (object == uia::root_object_id || object == OBJID_CLIENT)) {
        IRawElementProviderSimple* root = self->owner->root_provider();
        if (root != nullptr) {
            const LRESULT answer = self->api->return_raw(hwnd, w, l, root);
            root->Release();
            if (answer != 0 || object == uia::root_object_id) return answer;
        }
    } else if (msg == WM_DESTROY) {
        // The host destroyed its window, and ours with it, before closing the editor.
        self->disconnect();
    }
    return CallWindowProcW(next, hwnd, msg, w, l);
}

std::unique_ptr<UiaBridge> UiaBridge::start(Host& host, std::uintptr_t window) {
    const auto hwnd = reinterpret_cast<HWND>(window);
    if (!IsWindow(hwnd) || GetPropW(hwnd, bridge_property) != nullptr) return nullptr;
    try {
        std::unique_ptr<UiaBridge> bridge(new UiaBridge());
        bridge->impl_ = std::make_shared<Impl>();
        Impl& impl = *bridge->impl_;
        impl.owner = bridge.get();
        impl.host = &host;
        impl.hwnd = hwnd;
        if (SetPropW(hwnd, bridge_property, &impl) == 0) return nullptr;
        impl.old_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Impl::window_proc)));
        if (impl.old_proc == nullptr) {
            RemovePropW(hwnd, bridge_property);
            return nullptr;
        }
        return bridge;
    } catch (...) {
        return nullptr;
    }
}

UiaBridge::~UiaBridge() {
    impl_->disconnect();
    impl_->host = nullptr;
}

IRawElementProviderSimple* UiaBridge::root_provider() noexcept {
    try {
        {
            const std::lock_guard guard(impl_->lock);
            if (!impl_->connected) return nullptr;
        }
        // First asked for: UI Automation's library comes in now, before any element exists.
        if (impl_->api == nullptr) impl_->api = Api::load();
        if (impl_->api == nullptr) return nullptr;
        const std::lock_guard guard(impl_->lock);
        Element* root = impl_->element({Kind::Root, 0});
        return root != nullptr ? root->simple() : nullptr;
    } catch (...) {
        return nullptr;
    }
}

void UiaBridge::dispatch() noexcept {
    std::vector<ui::a11y::Request> work;
    {
        const std::lock_guard guard(impl_->lock);
        work.swap(impl_->pending);
    }
    if (impl_->host == nullptr) return;
    try {
        for (const auto& r : work) impl_->host->request(r.id, r.action, r.value);
    } catch (...) {}
}

void UiaBridge::window_focus(bool focused) noexcept {
    try {
        Impl& impl = *impl_;
        if (!focused || impl.api == nullptr) return;
        if (!impl.listening_assumed && (impl.api->listening == nullptr || impl.api->listening() == FALSE)) return;
        Element* el = nullptr;
        {
            const std::lock_guard guard(impl.lock);
            if (!impl.connected) return;
            for (const Node& n : impl.nodes) {
                if (!n.focused) continue;
                el = impl.element({Kind::Node, n.id});
                break;
            }
        }
        if (el == nullptr) return;
        if (!impl.listening_assumed && impl.api->raise_event != nullptr)
            impl.api->raise_event(el->simple(), uia::focus_changed_event);
        ++impl.counts.focus;
        el->Release();
    } catch (...) {}
}

void UiaBridge::frame(const std::vector<Node>& now, window::PixelSize size, double scale, bool shown) noexcept {
    try {
        Impl& impl = *impl_;
        // A client listens only after it asked for the window's provider, which loads the api.
        const bool listening =
            impl.api != nullptr &&
            (impl.listening_assumed || (impl.api->listening != nullptr && impl.api->listening() != FALSE));
        struct Raise {
            Element* el;
            PROPERTYID property;  // 0: focus; -1: structure
            VARIANT before, after;
        };
        std::vector<Raise> raised;
        {
            const std::lock_guard guard(impl.lock);
            if (!impl.connected) return;
            impl.size = size;
            impl.scale = scale > 0.0 ? scale : 1.0;
            impl.shown = shown;
            if (same_frame(impl.nodes, now)) return;
            const std::vector<Node> before = std::move(impl.nodes);
            impl.nodes = now;
            impl.rebuild();
            if (!listening) return;
            const Api& api = *impl.api;
            auto change = [&](ImGuiID id, PROPERTYID property, VARIANT was, VARIANT is) {
                Element* el = property == -1 ? impl.element({Kind::Root, 0}) : impl.element({Kind::Node, id});
                if (el != nullptr)
                    raised.push_back({el, property, was, is});
                else {
                    api.variant_clear(&was);
                    api.variant_clear(&is);
                }
            };
            auto text = [&](const std::string& s) {
                VARIANT v;
                v.vt = VT_BSTR;
                v.bstrVal = api.string(s);
                return v;
            };
            auto number = [](double d) {
                VARIANT v;
                v.vt = VT_R8;
                v.dblVal = d;
                return v;
            };
            auto i4 = [](int i) {
                VARIANT v;
                v.vt = VT_I4;
                v.lVal = i;
                return v;
            };
            auto flag = [](bool b) {
                VARIANT v;
                v.vt = VT_BOOL;
                v.boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
                return v;
            };
            auto state = [](const Node& n) { return n.expanded.value_or(false) ? uia::expanded : uia::collapsed; };
            // The frame's changes (access/changes.h) as UI Automation's events: properties as
            // they come, then the combo boxes opened or closed, then one structure event for the
            // whole window, the focus last.
            bool structure = false;
            const Node* gained = nullptr;
            std::vector<const Change*> expanded;
            const std::vector<Change> found = changes(before, impl.nodes);
            for (const Change& c : found) {
                const Node* was = c.before;
                const Node* n = c.now;
                switch (c.kind) {
                    case Change::Kind::Removed:
                    case Change::Kind::Added:
                        structure = true;
                        break;
                    // The element's name is the node's whole text, and so is a knob's read-out.
                    case Change::Kind::Text:
                        change(n->id, UIA_NamePropertyId, text(was->text), text(n->text));
                        if (n->value) change(n->id, UIA_ValueValuePropertyId, text(was->text), text(n->text));
                        break;
                    case Change::Kind::Value:
                        change(n->id, UIA_RangeValueValuePropertyId, number(was->value.value_or(0.0)),
                               number(*n->value));
                        break;
                    case Change::Kind::Checked:
                        change(n->id, UIA_ToggleToggleStatePropertyId, i4(was->checked.value_or(false) ? 1 : 0),
                               i4(*n->checked ? 1 : 0));
                        break;
                    case Change::Kind::Selected:
                        change(n->id, UIA_SelectionItemIsSelectedPropertyId, flag(was->selected), flag(n->selected));
                        break;
                    case Change::Kind::Expanded:
                        if (n->role == Role::ComboBox) expanded.push_back(&c);
                        break;
                    case Change::Kind::FocusGained:
                        gained = n;
                        break;
                    case Change::Kind::Name:       // a part of the text, which UI Automation gets whole
                    case Change::Kind::FocusLost:  // the focus event goes to where it arrives
                        break;
                }
            }
            for (const Change* c : expanded)
                change(c->now->id, UIA_ExpandCollapseExpandCollapseStatePropertyId, i4(state(*c->before)),
                       i4(state(*c->now)));
            if (structure) change(0, -1, VARIANT{}, VARIANT{});
            if (gained != nullptr) change(gained->id, 0, VARIANT{}, VARIANT{});
        }
        // Raised outside the lock: UI Automation may call back into the providers at once.
        // A test standing in for a client only counts: it must not depend on the raising
        // functions of whatever UI Automation runs underneath.
        const Api& api = *impl.api;
        const bool raise = !impl.listening_assumed;
        for (Raise& c : raised) {
            if (c.property == 0) {
                if (raise && api.raise_event != nullptr) api.raise_event(c.el->simple(), uia::focus_changed_event);
                ++impl.counts.focus;
            } else if (c.property == -1) {
                // The window's children changed (the preset menu opened or closed).
                if (raise && api.raise_structure != nullptr)
                    api.raise_structure(c.el->simple(), uia::children_invalidated, nullptr, 0);
                ++impl.counts.structure;
            } else {
                if (raise && api.raise_property != nullptr)
                    api.raise_property(c.el->simple(), c.property, c.before, c.after);
                ++impl.counts.property;
            }
            api.variant_clear(&c.before);
            api.variant_clear(&c.after);
            c.el->Release();
        }
    } catch (...) {}
}

UiaBridge* UiaBridge::of(std::uintptr_t window) noexcept {
    const auto hwnd = reinterpret_cast<HWND>(window);
    if (!IsWindow(hwnd)) return nullptr;
    // Only a window whose procedure is this copy's carries this copy's bridge.
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) != &Impl::window_proc) return nullptr;
    auto* impl = static_cast<Impl*>(GetPropW(hwnd, bridge_property));
    return impl != nullptr ? impl->owner : nullptr;
}

long UiaBridge::live_providers() noexcept { return live_elements.load(); }

UiaBridge::EventCounts UiaBridge::events() const noexcept { return impl_->counts; }

void UiaBridge::assume_listening(bool on) noexcept { impl_->listening_assumed = on; }

}  // namespace skarnvel::access
