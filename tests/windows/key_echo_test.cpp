// A Windows host whose window hands every key message it gets back to the focused child, as some
// toolkits do: the editor passes each key it does not use to the host once, modifiers alone
// never, and goes on working. The host hands the messages back as they came, or rebuilt from
// the key alone (without whatever the editor put in them).
#include <gtest/gtest.h>

#include <chrono>
#include <utility>
#include <vector>

#include "clap_host_harness.h"

namespace {

using namespace skarnvel::test;

// The host's window: records the key messages the editor passes on and hands each straight back
// to its child.
class EchoingParent {
  public:
    EchoingParent() {
        static const bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &EchoingParent::proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"SkarnvelEchoingHost";
            return RegisterClassExW(&wc) != 0;
        }();
        if (registered)
            hwnd =
                CreateWindowExW(0, L"SkarnvelEchoingHost", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE,
                                0, 0, 1200, 800, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~EchoingParent() {
        if (hwnd != nullptr) DestroyWindow(hwnd);
    }
    EchoingParent(const EchoingParent&) = delete;
    EchoingParent& operator=(const EchoingParent&) = delete;

    static std::vector<std::pair<UINT, WPARAM>>& seen() {
        static std::vector<std::pair<UINT, WPARAM>> keys;
        return keys;
    }
    static bool& rebuild() {
        static bool value = false;
        return value;
    }

    HWND hwnd = nullptr;

  private:
    static LRESULT CALLBACK proc(HWND window, UINT msg, WPARAM w, LPARAM l) {
        if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_SYSKEYDOWN || msg == WM_SYSKEYUP) {
            seen().emplace_back(msg, w);
            if (HWND child = GetWindow(window, GW_CHILD); child != nullptr) {
                LPARAM back = l;
                if (rebuild()) {
                    back = 1 | (l & 0x01FF0000);  // repeat count, scan code, extended flag
                    if (msg == WM_KEYUP || msg == WM_SYSKEYUP) back |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
                }
                PostMessageW(child, msg, w, back);
            }
            return 0;
        }
        return DefWindowProcW(window, msg, w, l);
    }
};

// The host's message loop for `ms` milliseconds (the editor times its own frames).
void pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        MSG msg;
        for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (std::chrono::steady_clock::now() < end);
}

// A key going down or up on `child`, as the keyboard sends it.
void key(HWND child, UINT vk, bool down) {
    const auto scan = static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    LPARAM l = 1 | (scan << 16);
    if (!down) l |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    PostMessageW(child, down ? WM_KEYDOWN : WM_KEYUP, vk, l);
}

TEST(WindowsKeyEcho, AHostThatHandsEveryKeyBackSeesEachKeyOnce) {
    ClapLibrary library;
    ASSERT_TRUE(library.ok()) << library.error();
    TestHost host;
    ClapPluginHandle plugin(library, host);
    ASSERT_TRUE(plugin.init());
    const auto* gui = plugin.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    ASSERT_NE(gui, nullptr);
    EchoingParent parent;
    ASSERT_NE(parent.hwnd, nullptr) << "error " << GetLastError();
    ASSERT_TRUE(gui->create(plugin.get(), CLAP_WINDOW_API_WIN32, false));
    clap_window_t w{};
    w.api = CLAP_WINDOW_API_WIN32;
    w.win32 = parent.hwnd;
    ASSERT_TRUE(gui->set_parent(plugin.get(), &w));
    ASSERT_TRUE(gui->show(plugin.get()));
    pump(300);
    HWND child = GetWindow(parent.hwnd, GW_CHILD);
    ASSERT_NE(child, nullptr);

    for (const bool rebuilt : {false, true}) {
        SCOPED_TRACE(rebuilt ? "handed back rebuilt" : "handed back as it came");
        EchoingParent::rebuild() = rebuilt;
        EchoingParent::seen().clear();
        // Shift and Ctrl alone, then F5 (no control uses it) held long enough for its echo.
        for (const UINT modifier : {VK_SHIFT, VK_CONTROL}) {
            key(child, modifier, true);
            pump(150);
            key(child, modifier, false);
            pump(150);
        }
        key(child, VK_F5, true);
        pump(300);
        key(child, VK_F5, false);
        pump(400);
        const auto& seen = EchoingParent::seen();
        ASSERT_EQ(seen.size(), 2u) << "F5's press and release, once each";
        EXPECT_EQ(seen[0], std::make_pair(static_cast<UINT>(WM_KEYDOWN), static_cast<WPARAM>(VK_F5)));
        EXPECT_EQ(seen[1], std::make_pair(static_cast<UINT>(WM_KEYUP), static_cast<WPARAM>(VK_F5)));
    }

    // The editor still works: a click on the footswitch bypasses the pedal.
    const int x = 966, y = 200;
    PostMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    pump(150);
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    pump(150);
    PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    pump(300);
    EXPECT_EQ(plugin.value(75), 1.0);
    gui->destroy(plugin.get());
}

}  // namespace
