// The host's side of Windows for the editor tests, shared by the CLAP, VST3 and UI Automation
// tests: a top-level window standing in for the host's editor frame, its message loop, the
// pointer and keys as the system delivers them, and an editor opened through each API
// (CLAP "clap.gui" with "win32", the VST3 view with "HWND") in such a window.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "clap_host_harness.h"
#include "pluginterfaces/gui/iplugview.h"
#include "vst3_host_harness.h"

namespace editor_test {

using namespace skarnvel::test;
namespace sb = Steinberg;
namespace sv = Steinberg::Vst;

inline constexpr int distortion = 67;
inline constexpr int knob_x = 368, knob_y = 196;  // the DISTORTION dial's centre at 1080 x 720

// ---- the host's window and message loop ----

// A top-level window standing in for the host's editor frame.
class ParentWindow {
  public:
    explicit ParentWindow(int width = 1700, int height = 1150) {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &ParentWindow::proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
            wc.lpszClassName = L"SkarnvelTestHost";
            return RegisterClassExW(&wc) != 0;
        }();
        if (!registered) return;
        hwnd_ = CreateWindowExW(0, L"SkarnvelTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0,
                                0, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~ParentWindow() { destroy(); }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    [[nodiscard]] HWND hwnd() const { return hwnd_; }
    void destroy() {
        if (hwnd_ != nullptr) DestroyWindow(hwnd_);
        hwnd_ = nullptr;
    }
    // The plug-in's child windows.
    [[nodiscard]] std::vector<HWND> children() const {
        std::vector<HWND> out;
        for (HWND c = GetWindow(hwnd_, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
        return out;
    }
    [[nodiscard]] HWND child() const {
        const auto list = children();
        return list.size() == 1 ? list.front() : nullptr;
    }
    // Key messages the plug-in passed on to the host.
    static std::vector<std::pair<UINT, WPARAM>>& keys() {
        static std::vector<std::pair<UINT, WPARAM>> k;
        return k;
    }

  private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
        if (msg == WM_KEYDOWN || msg == WM_KEYUP) keys().emplace_back(msg, w);
        return DefWindowProcW(hwnd, msg, w, l);
    }
    HWND hwnd_ = nullptr;
};

inline std::pair<int, int> client_size(HWND hwnd) {
    RECT r{};
    if (hwnd == nullptr || !GetClientRect(hwnd, &r)) return {0, 0};
    return {r.right - r.left, r.bottom - r.top};
}

// The host's message loop, for `ms` milliseconds: every window message is dispatched, and
// `tick` (the host's timers) runs about every 33 ms.
template <class Tick>
void pump(int ms, Tick&& tick) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    auto next_tick = std::chrono::steady_clock::now();
    do {
        // A bounded batch: timer and paint messages come back as soon as the queue is empty.
        MSG msg;
        for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (std::chrono::steady_clock::now() >= next_tick) {
            tick();
            next_tick += std::chrono::milliseconds(33);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (std::chrono::steady_clock::now() < end);
}
inline void pump(int ms) {
    pump(ms, [] {});
}

// ---- the pointer and the keys ----

// A pointer press, drag upwards by `steps` x 10 pixels and release at (x, y) of `child`, as the
// system delivers it to the window under the pointer.
template <class Tick>
void drag_up(HWND child, int x, int y, int steps, Tick&& tick) {
    POINT screen{x, y};
    ClientToScreen(child, &screen);
    SetCursorPos(screen.x, screen.y);
    PostMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    pump(100, tick);
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    pump(100, tick);
    for (int i = 1; i <= steps; ++i) {
        SetCursorPos(screen.x, screen.y - 10 * i);
        PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y - 10 * i));
        pump(70, tick);
    }
    PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(x, y - 10 * steps));
    pump(200, tick);
}

// A click at (x, y) of `child` with the button whose messages are `down` and `up`.
template <class Tick>
void click(HWND child, int x, int y, UINT down, WPARAM held, UINT up, Tick&& tick) {
    PostMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    pump(100, tick);
    PostMessageW(child, down, held, MAKELPARAM(x, y));
    pump(100, tick);
    PostMessageW(child, up, 0, MAKELPARAM(x, y));
    pump(150, tick);
}

// A secondary click.
template <class Tick>
void right_click(HWND child, int x, int y, Tick&& tick) {
    click(child, x, y, WM_RBUTTONDOWN, MK_RBUTTON, WM_RBUTTONUP, tick);
}

// A primary click: the control there takes the keyboard focus.
template <class Tick>
void left_click(HWND child, int x, int y, Tick&& tick) {
    click(child, x, y, WM_LBUTTONDOWN, MK_LBUTTON, WM_LBUTTONUP, tick);
}

// A key typed on `child` as the keyboard sends it: F10 comes as a system key, the menu key
// with the extended-key flag; `shift` holds Shift down meanwhile (the thread's key state, which
// is where a window reads modifiers from).
template <class Tick>
void type_key(HWND child, UINT vk, bool shift, Tick&& tick) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    const BYTE held = shift ? 0x80 : 0x00;
    state[VK_SHIFT] = state[VK_LSHIFT] = held;
    SetKeyboardState(state);
    const bool system = vk == VK_F10;
    const bool extended = vk == VK_APPS;
    const LPARAM down = 1 | static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) << 16) | (extended ? 1 << 24 : 0);
    PostMessageW(child, system ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, down);
    PostMessageW(child, system ? WM_SYSKEYUP : WM_KEYUP, vk, down | (1 << 30) | static_cast<LPARAM>(1u << 31));
    pump(200, tick);
    state[VK_SHIFT] = state[VK_LSHIFT] = 0;
    SetKeyboardState(state);
}

// ---- CLAP ----

// The host's timer-support: timers the plug-in registers, fired by the message loop.
class HostTimers {
  public:
    explicit HostTimers(TestHost& host) : host_(host) {
        registry()[host.host()] = this;
        table_.register_timer = [](const clap_host_t* h, std::uint32_t period, clap_id* id) {
            if (id == nullptr) return false;
            auto& self = *registry().at(h);
            *id = self.next_id_++;
            self.timers[*id] = period;
            return true;
        };
        table_.unregister_timer = [](const clap_host_t* h, clap_id id) {
            return registry().at(h)->timers.erase(id) == 1;
        };
        host.provide(CLAP_EXT_TIMER_SUPPORT, &table_);
    }
    ~HostTimers() { registry().erase(host_.host()); }
    HostTimers(const HostTimers&) = delete;
    HostTimers& operator=(const HostTimers&) = delete;

    void fire(const clap_plugin_t* plugin) {
        const auto* ext =
            static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
        if (ext == nullptr) return;
        for (const auto& [id, period] : std::map(timers)) ext->on_timer(plugin, id);
    }

    std::map<clap_id, std::uint32_t> timers;

  private:
    static std::map<const clap_host_t*, HostTimers*>& registry() {
        static std::map<const clap_host_t*, HostTimers*> r;
        return r;
    }
    TestHost& host_;
    clap_host_timer_support_t table_{};
    clap_id next_id_ = 5;
};

struct ClapEditor {
    explicit ClapEditor(ClapLibrary& library, bool host_timers = true) {
        if (host_timers) timers = std::make_unique<HostTimers>(host);
        plugin = std::make_unique<ClapPluginHandle>(library, host);
        if (!*plugin || !plugin->init()) return;
        gui = plugin->extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    }
    ~ClapEditor() {
        if (gui != nullptr && created) gui->destroy(p());
    }
    [[nodiscard]] const clap_plugin_t* p() const { return plugin->get(); }
    bool open() {
        created = gui->create(p(), CLAP_WINDOW_API_WIN32, false);
        if (!created) return false;
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_WIN32;
        w.win32 = parent.hwnd();
        return gui->set_parent(p(), &w) && gui->show(p());
    }
    void close() {
        gui->destroy(p());
        created = false;
    }
    void tick() {
        if (timers) timers->fire(p());
    }
    void run(int ms) {
        pump(ms, [this] { tick(); });
    }

    TestHost host;
    std::unique_ptr<HostTimers> timers;
    std::unique_ptr<ClapPluginHandle> plugin;
    ParentWindow parent;
    const clap_plugin_gui_t* gui = nullptr;
    bool created = false;
};

// ---- VST3 ----

// The SDK's interfaces are COM-style, without virtual destructors.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class PlugFrame : public sb::IPlugFrame {
  public:
    sb::tresult PLUGIN_API queryInterface(const sb::TUID requested, void** obj) override {
        if (obj == nullptr) return sb::kInvalidArgument;
        *obj = nullptr;
        if (!vst3host::iid_is<sb::FUnknown>(requested) && !vst3host::iid_is<sb::IPlugFrame>(requested))
            return sb::kNoInterface;
        *obj = static_cast<sb::IPlugFrame*>(this);
        return sb::kResultOk;
    }
    sb::uint32 PLUGIN_API addRef() override { return 1; }
    sb::uint32 PLUGIN_API release() override { return 1; }
    sb::tresult PLUGIN_API resizeView(sb::IPlugView* view, sb::ViewRect* rect) override {
        if (view == nullptr || rect == nullptr) return sb::kInvalidArgument;
        return view->onSize(rect);
    }
};
#pragma GCC diagnostic pop

struct Vst3Editor {
    explicit Vst3Editor(vst3host::Module& module) : plugin(module) {
        plugin.controller->setComponentHandler(&handler);
        view = plugin.controller->createView(sv::ViewType::kEditor);
        if (view != nullptr) view->setFrame(&frame);
    }
    ~Vst3Editor() {
        if (view != nullptr) {
            if (attached) view->removed();
            view->setFrame(nullptr);
            view->release();
        }
        plugin.controller->setComponentHandler(nullptr);
    }
    bool attach() {
        attached = view->attached(parent.hwnd(), sb::kPlatformTypeHWND) == sb::kResultOk;
        return attached;
    }
    bool remove() {
        const bool ok = view->removed() == sb::kResultOk;
        attached = false;
        return ok;
    }
    // Attached and given time to draw through the host's message loop alone (no run-loop
    // interface on Windows): the plug-in's window, or null.
    HWND open() {
        if (!attach()) return nullptr;
        pump(300);
        return parent.child();
    }

    vst3host::Plugin plugin;
    vst3host::ComponentHandler handler;
    PlugFrame frame;
    ParentWindow parent;
    sb::IPlugView* view = nullptr;
    bool attached = false;
};

}  // namespace editor_test
