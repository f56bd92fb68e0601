// The bridge's inside, shared by its files: each file serves one provider interface.
//
//   uia_bridge.cpp            the frame's snapshot, the elements handed out, the window procedure
//   uia_fragment.cpp          IRawElementProviderSimple and IRawElementProviderFragment (the
//                             element, uia_fragment.h, with a part per pattern)
//   uia_fragment_root.cpp     IRawElementProviderFragmentRoot
//   uia_range_value.cpp       IRangeValueProvider
//   uia_value.cpp             IValueProvider
//   uia_toggle.cpp            IToggleProvider
//   uia_invoke.cpp            IInvokeProvider
//   uia_expand_collapse.cpp   IExpandCollapseProvider
//   uia_selection.cpp         ISelectionItemProvider and ISelectionProvider
//   uia_events.cpp            the events of a frame's changes and of the window's focus
//   uia_core.cpp              UIAutomationCore and OLE Automation, opened at run time
//
// UI Automation calls the providers from its own threads: they read the snapshot under the
// lock (see `lock` for why there is one), and the actions they take wait in `pending` for the
// GUI thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "access/uia/uia_api.h"
#include "access/uia/uia_bridge.h"
#include "access/uia/uia_core.h"

namespace skarnvel::access {

namespace uia {

using ui::a11y::Action;
using ui::a11y::Node;
using ui::a11y::Role;

// Provider objects alive in this process.
extern std::atomic<long> live_elements;

// The window property that leads from the editor's window to its bridge.
inline constexpr const wchar_t* bridge_property = L"SkarnvelUiaBridge";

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

class Element;

}  // namespace uia

struct UiaBridge::Impl : std::enable_shared_from_this<Impl> {
    using Api = uia::Api;
    using Element = uia::Element;
    using Entry = uia::Entry;
    using Key = uia::Key;
    using Kind = uia::Kind;
    using Node = ui::a11y::Node;
    using Action = ui::a11y::Action;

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
    ui::PixelSize size{};
    double scale = 1.0;
    bool shown = false;
    std::vector<ui::a11y::Request> pending;  // actions for the GUI thread
    // Every element handed out, one per key, so a client sees the same object for the same
    // control and every one of them is disconnected when the editor closes.
    std::vector<std::pair<Key, Element*>> elements;

    ~Impl();

    // ---- the snapshot (lock held) -------------------------------------------------------------

    void rebuild();

    // The entry of `key` in this frame: -1 for the root, -2 when it is gone (or the editor is).
    [[nodiscard]] int resolve(const Key& key) const;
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
    [[nodiscard]] UiaRect rect_of(int entry) const;

    // Queues an action for the GUI thread: the answer a client gets.
    HRESULT act(const Key& key, Action action, std::optional<double> value = std::nullopt);

    // The element of `key`, made on first use (lock held). A new reference.
    Element* element(const Key& key);

    void disconnect();
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l);
};

}  // namespace skarnvel::access
