// The bridge from the widget kit's accessibility tree (ui/a11y.h) to UI Automation, the
// interface Windows screen readers use (and, through Windows' own bridge, the clients that speak
// only the older MSAA), so that they can read and work the editor.
//
// One bridge per open editor, made on the GUI thread with the window. The window answers
// WM_GETOBJECT with the bridge's fragment root: the editor window, one fragment per kit node,
// and for the voicing segments and the preset menu's rows a selection container that holds
// them. UI Automation calls the providers from its own threads, so they answer from a snapshot
// of the last frame taken under a short lock, and the actions they take are queued for the GUI
// thread, which hands them to the kit's request queue before the next frame: a value set by a
// reader reaches the host as the same begin/set/end gesture a key makes.
//
// UIAutomationCore.dll is loaded at run time, the first time a client asks for the window's
// provider: a host without a screen reader loads nothing and pays nothing. Events are raised
// only while a client listens. Closing the editor disconnects every provider it handed out, so
// that a provider a client still holds answers UIA_E_ELEMENTNOTAVAILABLE and points into no
// freed memory.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui/a11y.h"
#include "ui/pixel_size.h"

struct IRawElementProviderSimple;

namespace skarnvel::access {

class UiaBridge {
  public:
    // What the bridge needs from its editor window, on the GUI thread.
    class Host {
      public:
        virtual ~Host() = default;
        // Queues an action for the next frame (in the editor's Dear ImGui context). False when
        // the editor cannot take it (hidden, or its window is gone).
        virtual bool request(ImGuiID id, ui::a11y::Action action, std::optional<double> value) = 0;
    };

    // [gui-thread] Starts answering for `hwnd` (the editor's own window), which must outlive
    // the bridge or be destroyed first (the bridge then lets go on WM_DESTROY).
    [[nodiscard]] static std::unique_ptr<UiaBridge> start(Host& host, std::uintptr_t hwnd);
    // [gui-thread] Disconnects every provider, restores the window procedure.
    ~UiaBridge();
    UiaBridge(const UiaBridge&) = delete;
    UiaBridge& operator=(const UiaBridge&) = delete;

    // [gui-thread] After a frame: its nodes, the window's size and scale, whether it is shown.
    // Raises the events of what changed when a client listens.
    void frame(const std::vector<ui::a11y::Node>& nodes, ui::PixelSize size, double scale, bool shown) noexcept;
    // [gui-thread] The editor window took (true) or lost the keyboard focus.
    void window_focus(bool focused) noexcept;
    // [gui-thread] Hands the actions UI Automation asked for since the last call to the host.
    void dispatch() noexcept;

    // [gui-thread] The window's fragment root, as WM_GETOBJECT gives it to UI Automation (a new
    // reference, or null when the window is gone). For tests in this process.
    [[nodiscard]] IRawElementProviderSimple* root_provider() noexcept;

    // [gui-thread] The bridge of `hwnd`, an editor window of this copy of the code; null for
    // any other window. For tests in this process.
    [[nodiscard]] static UiaBridge* of(std::uintptr_t hwnd) noexcept;

    // [thread-safe] Provider objects alive in this process (held by UI Automation, by clients
    // or by bridges), for tests.
    [[nodiscard]] static long live_providers() noexcept;

    // What the bridge raised, for tests: each kind counts up (only while a client listens).
    struct EventCounts {
        long focus = 0, property = 0, structure = 0;
        // While a test stands in for a client, each event in the order raised: its property id
        // (0 for focus, -1 for structure) and the kit's id of its element (0 for the window).
        std::vector<std::pair<long, ImGuiID>> order;
    };
    [[nodiscard]] EventCounts events() const;
    // [gui-thread] Tests stand in for a listening client: events are counted as if one listened,
    // without calling UI Automation's raising functions.
    void assume_listening(bool on) noexcept;

    struct Impl;

  private:
    UiaBridge() = default;
    std::shared_ptr<Impl> impl_;
};

}  // namespace skarnvel::access
