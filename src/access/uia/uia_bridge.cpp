// The bridge's own part: the snapshot of the last frame that the providers answer from, the
// one element per key that it hands out and disconnects when the editor closes, the window
// procedure that answers WM_GETOBJECT, and the calls of its public header.
#include "access/uia/uia_bridge.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "access/changes.h"
#include "access/uia/uia_fragment.h"

namespace skarnvel::access {

namespace uia {

std::atomic<long> live_elements{0};

namespace {

std::uint32_t hash(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

}  // namespace

}  // namespace uia

using namespace uia;

void UiaBridge::Impl::rebuild() {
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
        if (n.role == Role::ComboBox) list_name = name_of(n);
    }
    // The kit's groups are the selection containers of their radio buttons, named once; the
    // preset menu's rows get a list the bridge adds, named as their combo box.
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (n.role == Role::Group) {
            group_of({Kind::Group, n.id}, name_of(n), Role::RadioButton);
            continue;
        }
        int parent = -1;
        const Node* up = owner_of(nodes, n);
        if (up != nullptr && up->role == Role::Group) {
            parent = group_of({Kind::Group, up->id}, name_of(*up), Role::RadioButton);
        } else if (n.role == Role::ListItem) {
            parent = group_of({Kind::Group, hash("list:" + list_name)}, list_name, Role::ListItem);
        }
        Entry e;
        e.key = {Kind::Node, n.id};
        e.node = static_cast<int>(i);
        e.parent = parent;
        // The name stays while the value or state moves: those go to the patterns.
        e.name = name_of(n);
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
int UiaBridge::Impl::resolve(const Key& key) const {
    if (!connected) return -2;
    if (key.kind == Kind::Root) return -1;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].key == key) return static_cast<int>(i);
    return -2;
}

UiaRect UiaBridge::Impl::rect_of(int entry) const {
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
HRESULT UiaBridge::Impl::act(const Key& key, Action action, std::optional<double> value) {
    const std::lock_guard guard(lock);
    const int e = resolve(key);
    const Node* n = node_of(e);
    if (n == nullptr) return e == -1 ? uia::not_supported : uia::element_not_available;
    if (!n->supports(action)) return uia::not_supported;
    if (!visible()) return uia::invalid_operation;  // a hidden editor draws no frame to take it
    pending.push_back({n->id, action, value});
    return S_OK;
}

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
        // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 keeps a window's procedure as an integer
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
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the host hands its window over as an integer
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
        // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 keeps a window's procedure as an integer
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

UiaBridge* UiaBridge::of(std::uintptr_t window) noexcept {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the host hands its window over as an integer
    const auto hwnd = reinterpret_cast<HWND>(window);
    if (!IsWindow(hwnd)) return nullptr;
    // Only a window whose procedure is this copy's carries this copy's bridge.
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 keeps a window's procedure as an integer
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC)) != &Impl::window_proc) return nullptr;
    auto* impl = static_cast<Impl*>(GetPropW(hwnd, bridge_property));
    return impl != nullptr ? impl->owner : nullptr;
}

long UiaBridge::live_providers() noexcept { return live_elements.load(); }

UiaBridge::EventCounts UiaBridge::events() const { return impl_->counts; }

void UiaBridge::assume_listening(bool on) noexcept { impl_->listening_assumed = on; }

}  // namespace skarnvel::access
