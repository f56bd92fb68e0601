// The editor on Windows as hosts drive it, under Wine: CLAP "clap.gui" with API "win32" and the
// VST3 view with "HWND", each embedded in a parent window this test creates. Opening, sizes
// from the smallest to beyond the largest, closing and reopening, several editors at once, a
// parent destroyed before the editor, a click and drag on a knob that reaches the host as one
// complete gesture, a right-click that asks the host for the parameter's menu, a screenshot of
// the window checked pixel by pixel (and kept as PNG), and the window read and worked through UI
// Automation, as Windows screen readers do.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "clap_host_harness.h"
#include "clap_host_menu.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "vst3_host_harness.h"
#include "vst3_host_menu.h"

#include "editor/editor.h"
#include "editor/editor_context.h"
#include "editor/face.h"
#include "window/editor_window.h"
#include "access/uia/uia_api.h"
#include "access/uia/uia_bridge.h"
#include "plugin/params.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

using namespace skarnvel::test;
namespace sb = Steinberg;
namespace sv = Steinberg::Vst;

// The parameter's id as the hosts see it: a clap_id in the CLAP tests, a ParamID in the VST3 ones.
// The tests that build the window in this process use param_id::distortion from the plug-in's
// headers instead.
constexpr int distortion = 67;
// These are client coordinates of the plug-in's child window, so they hit the dial only while the
// editor has its opening size at scale 1. The tests that click here therefore do not resize the
// editor first.
constexpr int knob_x = 368, knob_y = 196;  // the DISTORTION dial's centre at 1080 x 720

// ---- the host's side of Windows ----

// A top-level window standing in for the host's editor frame.
class ParentWindow {
  public:
    // The default outer size is larger than 1620 x 1080, the biggest editor size the tests expect.
    // If the class cannot be registered or the window cannot be created, hwnd_ stays null and the
    // tests fail when they try to embed an editor.
    explicit ParentWindow(int width = 1700, int height = 1150) {
        // A window class name can be registered only once per process, while several ParentWindows
        // may live at the same time. The static initializer registers it on the first
        // construction, and later ones reuse the stored result.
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
        // WS_VISIBLE matters to the tests: IsWindowVisible() on a child is true only if its
        // ancestors are visible too. WS_CLIPCHILDREN keeps the parent from painting over the area
        // that the plug-in's child covers.
        hwnd_ = CreateWindowExW(0, L"SkarnvelTestHost", L"host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_VISIBLE, 0,
                                0, width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~ParentWindow() { destroy(); }
    ParentWindow(const ParentWindow&) = delete;
    ParentWindow& operator=(const ParentWindow&) = delete;

    [[nodiscard]] HWND hwnd() const { return hwnd_; }
    void destroy() {
        // DestroyWindow also destroys the child windows, which is how a test takes an editor's
        // window away underneath it. Clearing the handle makes a second call, such as the
        // destructor's after a test's own destroy(), do nothing.
        if (hwnd_ != nullptr) DestroyWindow(hwnd_);
        hwnd_ = nullptr;
    }
    // The plug-in's child windows.
    [[nodiscard]] std::vector<HWND> children() const {
        std::vector<HWND> out;
        // Only direct children are listed. After destroy() the handle is null, GetWindow finds
        // nothing and the list is empty.
        for (HWND c = GetWindow(hwnd_, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
        return out;
    }
    [[nodiscard]] HWND child() const {
        // Null stands for no child as well as for more than one, so a test that expects a child
        // here also fails if an earlier editor left its window behind.
        const auto list = children();
        return list.size() == 1 ? list.front() : nullptr;
    }
    // Key messages the plug-in passed on to the host.
    static std::vector<std::pair<UINT, WPARAM>>& keys() {
        // One list serves all ParentWindows, because the window procedure is static and knows no
        // object. Entries stay from one test to the next, so a test clears the list before the
        // keys it wants to see.
        static std::vector<std::pair<UINT, WPARAM>> k;
        return k;
    }

  private:
    static LRESULT CALLBACK proc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
        // Only these two messages are recorded. A key that arrives as WM_SYSKEYDOWN or WM_SYSKEYUP
        // leaves no entry of its own. Recorded or not, the message goes on to the default
        // handling.
        if (msg == WM_KEYDOWN || msg == WM_KEYUP) keys().emplace_back(msg, w);
        return DefWindowProcW(hwnd, msg, w, l);
    }
    HWND hwnd_ = nullptr;
};

std::pair<int, int> client_size(HWND hwnd) {
    RECT r{};
    // A missing or dead window gives 0 x 0, so a size comparison fails with readable numbers
    // instead of reading an unset rectangle.
    if (hwnd == nullptr || !GetClientRect(hwnd, &r)) return {0, 0};
    return {r.right - r.left, r.bottom - r.top};
}

// The host's message loop, for `ms` milliseconds: every window message is dispatched, and
// `tick` (the host's timers) runs about every 33 ms.
template <class Tick>
void pump(int ms, Tick&& tick) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The first tick is due at once, and the loop body runs before the time is checked. Even a
    // very short pump therefore handles waiting messages and ticks once.
    auto next_tick = std::chrono::steady_clock::now();
    do {
        // A bounded batch: timer and paint messages come back as soon as the queue is empty.
        MSG msg;
        for (int i = 0; i < 100 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // The next due time is counted from the last due time, not from now, so the rate does not
        // drift: pump(100) ticks at about 0, 33, 66 and 99 ms. After a slow pass the missed ticks
        // are caught up one per pass.
        if (std::chrono::steady_clock::now() >= next_tick) {
            tick();
            next_tick += std::chrono::milliseconds(33);
        }
        // Sleeps until new input arrives, for 5 ms at most. The short limit also covers messages
        // that the batch above left in the queue, since this call does not wake for input the
        // thread has already looked at, and it keeps ticks close to their due time.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    } while (std::chrono::steady_clock::now() < end);
}
void pump(int ms) {
    pump(ms, [] {});
}

// A picture of the editor window, RGBA rows top to bottom.
struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    [[nodiscard]] std::array<int, 3> at(int x, int y) const {
        // Rows are packed without padding, so pixel (10, 10) of a 1620-pixel-wide picture starts
        // at (10 * 1620 + 10) * 4 = 64840. Nothing checks the range: callers must check the
        // buffer's size first and stay inside the picture. Alpha is left out.
        const auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    bool write_png(const std::string& path) const {
        return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
    }
};

// A pointer press, drag upwards by `steps` x 10 pixels and release at (x, y) of `child`, as the
// system delivers it to the window under the pointer.
template <class Tick>
void drag_up(HWND child, int x, int y, int steps, Tick&& tick) {
    // The posted messages carry client coordinates while the real cursor is set in screen
    // coordinates. Both are moved together, so a window gets the same position whether it reads
    // the message or asks for the cursor.
    POINT screen{x, y};
    ClientToScreen(child, &screen);
    SetCursorPos(screen.x, screen.y);
    // The pointer first arrives without a button and gets frames of its own, so the press comes to
    // a window that already knows where the pointer is.
    PostMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    pump(100, tick);
    PostMessageW(child, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    pump(100, tick);
    // With 6 steps from y = 196 the pointer passes 186, 176 and so on up to 136. Each step is
    // pumped for 70 ms, long enough for about three ticks, so the moves are seen as separate
    // positions and not as one jump.
    for (int i = 1; i <= steps; ++i) {
        SetCursorPos(screen.x, screen.y - 10 * i);
        PostMessageW(child, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y - 10 * i));
        pump(70, tick);
    }
    // Released where the last move ended, so the release itself adds no further movement to the
    // drag.
    PostMessageW(child, WM_LBUTTONUP, 0, MAKELPARAM(x, y - 10 * steps));
    pump(200, tick);
}

// A click at (x, y) of `child` with the button whose messages are `down` and `up`.
template <class Tick>
void click(HWND child, int x, int y, UINT down, WPARAM held, UINT up, Tick&& tick) {
    // Unlike drag_up(), this leaves the real cursor alone: the position travels only in the
    // messages.
    PostMessageW(child, WM_MOUSEMOVE, 0, MAKELPARAM(x, y));
    pump(100, tick);
    // `held` is the button flag that goes with the press message. The release below carries 0,
    // because by then the button is no longer down.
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
    // The thread's whole key table is read and written back, so that only the two Shift entries
    // change.
    BYTE state[256] = {};
    GetKeyboardState(state);
    // The high bit of an entry in the key table means that the key is down.
    const BYTE held = shift ? 0x80 : 0x00;
    // The general and the left Shift are set alike, so that code asking for either one gets the
    // same answer.
    state[VK_SHIFT] = state[VK_LSHIFT] = held;
    SetKeyboardState(state);
    const bool system = vk == VK_F10;
    const bool extended = vk == VK_APPS;
    // Key messages pack their details into LPARAM: the repeat count in the low word, the scan code
    // from bit 16 and the extended-key flag in bit 24. F10 has scan code 0x44, which gives
    // 0x00440001.
    const LPARAM down = 1 | static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) << 16) | (extended ? 1 << 24 : 0);
    PostMessageW(child, system ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, down);
    // A key-up adds bit 30, the key was down before, and bit 31, the key is being released, so F10
    // gives 0xC0440001. Shifting an unsigned 1 keeps bit 31 from being sign-extended into the
    // upper half of a 64-bit LPARAM.
    PostMessageW(child, system ? WM_SYSKEYUP : WM_KEYUP, vk, down | (1 << 30) | static_cast<LPARAM>(1u << 31));
    // The messages are only posted above and are handled here, so Shift has to stay down until
    // this returns. Clearing it sooner would make the window see the key without Shift.
    pump(200, tick);
    state[VK_SHIFT] = state[VK_LSHIFT] = 0;
    SetKeyboardState(state);
}

// Each channel is compared on its own and the limit is inclusive. Against {7, 9, 11} with
// tolerance 2, {9, 9, 11} is close and {10, 9, 11} is not.
bool close_to(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance = 2) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

// The build can choose where pictures go by defining SKARNVEL_SHOT_DIR; otherwise they land in the
// working directory.
std::string output_dir() {
#ifdef SKARNVEL_SHOT_DIR
    return SKARNVEL_SHOT_DIR;
#else
    return ".";
#endif
}

// ---- CLAP ----

// The host's timer-support: timers the plug-in registers, fired by the message loop.
class HostTimers {
  public:
    // CLAP's callbacks receive nothing but the host pointer, so the registry maps that pointer
    // back to this object. The registry and the host both keep addresses into the object, which is
    // why it cannot be copied and why it must outlive the plug-in that uses it.
    explicit HostTimers(TestHost& host) : host_(host) {
        registry()[host.host()] = this;
        table_.register_timer = [](const clap_host_t* h, std::uint32_t period, clap_id* id) {
            if (id == nullptr) return false;
            auto& self = *registry().at(h);
            *id = self.next_id_++;
            // The period is only stored for tests to look at. fire() does not wait for it, so the
            // pace comes from whoever calls fire().
            self.timers[*id] = period;
            return true;
        };
        table_.unregister_timer = [](const clap_host_t* h, clap_id id) {
            // True only for an id that is registered at the moment, so unregistering the same
            // timer twice reports failure the second time.
            return registry().at(h)->timers.erase(id) == 1;
        };
        host.provide(CLAP_EXT_TIMER_SUPPORT, &table_);
    }
    ~HostTimers() { registry().erase(host_.host()); }
    HostTimers(const HostTimers&) = delete;
    HostTimers& operator=(const HostTimers&) = delete;

    void fire(const clap_plugin_t* plugin) {
        // Asked for on each call, because a plug-in may offer no timer support; then there is
        // nothing to fire.
        const auto* ext =
            static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
        if (ext == nullptr) return;
        // The loop walks a copy of the map. on_timer() may register or unregister timers, which
        // would otherwise change the map under the running iteration.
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

// One plug-in instance with its own host and parent window. The constructor goes as far as init()
// and fetching the gui extension; open() creates and embeds the editor, run() keeps messages and
// host timers going, and close() or the destructor destroys it.
struct ClapEditor {
    explicit ClapEditor(ClapLibrary& library, bool host_timers = true) {
        // The timer extension is in place before the plug-in is created, so the plug-in finds it
        // whenever it first asks. With `host_timers` false the host offers none and tick() does
        // nothing.
        if (host_timers) timers = std::make_unique<HostTimers>(host);
        plugin = std::make_unique<ClapPluginHandle>(library, host);
        // On failure `gui` stays null. open() and close() use it without asking, so a test that
        // might meet a failed load checks `gui` first.
        if (!*plugin || !plugin->init()) return;
        gui = plugin->extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
    }
    ~ClapEditor() {
        // Runs before any member is torn down, so the editor goes while its plug-in, host and
        // parent window still exist. `created` keeps an editor that was never made, or was already
        // closed, from being destroyed again.
        if (gui != nullptr && created) gui->destroy(p());
    }
    [[nodiscard]] const clap_plugin_t* p() const { return plugin->get(); }
    bool open() {
        // Recorded before set_parent() and show() are tried: if one of those fails, the editor
        // exists all the same and still has to be destroyed.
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

    // The order of these members matters, because they are destroyed in reverse. The parent window
    // goes first, then the plug-in, and only then the timer table and the host that the plug-in
    // may still call while it shuts down.
    TestHost host;
    std::unique_ptr<HostTimers> timers;
    std::unique_ptr<ClapPluginHandle> plugin;
    ParentWindow parent;
    const clap_plugin_gui_t* gui = nullptr;
    bool created = false;
};

TEST(WindowsClapEditor, OffersOnlyEmbeddedWin32AndOpensInTheHostWindow) {
    ClapLibrary library;
    ASSERT_TRUE(library.ok()) << library.error();
    ClapEditor e(library);
    ASSERT_NE(e.gui, nullptr);
    const clap_plugin_t* p = e.p();
    EXPECT_TRUE(e.gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, false));
    EXPECT_FALSE(e.gui->is_api_supported(p, CLAP_WINDOW_API_WIN32, true)) << "never floating";
    EXPECT_FALSE(e.gui->is_api_supported(p, CLAP_WINDOW_API_X11, false));
    EXPECT_FALSE(e.gui->is_api_supported(p, nullptr, false));
    // Both variables start with values the test does not accept, so the checks below pass only if
    // the plug-in has written them.
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(e.gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_WIN32);
    EXPECT_FALSE(floating);
    EXPECT_EQ(e.plugin->extension<void>(CLAP_EXT_POSIX_FD_SUPPORT), nullptr) << "no file descriptors on Windows";
    EXPECT_NE(e.plugin->extension<void>(CLAP_EXT_TIMER_SUPPORT), nullptr);

    // Refused requests create nothing, so `created` stays false and there is no editor to destroy
    // for them.
    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_WIN32, true));
    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_X11, false));
    // Junk parents: nothing opens, nothing breaks, and a real parent still works afterwards.
    ASSERT_TRUE(e.gui->create(p, CLAP_WINDOW_API_WIN32, false));
    // create() was called directly instead of through open(), so the flag is set by hand. With it
    // the destructor cleans up even if a later assertion leaves the test early.
    e.created = true;
    clap_window_t junk{};
    junk.api = CLAP_WINDOW_API_WIN32;
    // A handle that is not null but is not expected to name any window, so a bare null check in
    // the plug-in would not be enough to refuse it.
    junk.win32 = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7ff0));
    EXPECT_FALSE(e.gui->set_parent(p, &junk));
    junk.win32 = nullptr;
    EXPECT_FALSE(e.gui->set_parent(p, &junk));
    junk.api = CLAP_WINDOW_API_X11;
    // The handle is a real window this time, but under the wrong API name. Refusing it shows that
    // the plug-in goes by the name and not just by whether the handle is usable.
    junk.x11 = static_cast<decltype(junk.x11)>(reinterpret_cast<std::uintptr_t>(e.parent.hwnd()));
    EXPECT_FALSE(e.gui->set_parent(p, &junk));
    EXPECT_FALSE(e.gui->set_parent(p, nullptr));
    // None of the refused parents may leave a window behind. The editor is then closed and opened
    // from the start, so the successful run below begins with a fresh create().
    EXPECT_TRUE(e.parent.children().empty());
    e.close();

    ASSERT_TRUE(e.open());
    // An open editor holds exactly one host timer, asked for at 33 ms. After close() the list must
    // be empty again, or the host would go on calling a timer whose editor is gone.
    ASSERT_EQ(e.timers->timers.size(), 1u);
    EXPECT_EQ(e.timers->timers.begin()->second, 33u);
    e.run(200);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr) << "embedded as a child of the host's window";
    EXPECT_TRUE(GetWindowLongPtrW(child, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(IsWindowVisible(child));
    EXPECT_EQ(client_size(child), std::make_pair(1080, 720));
    EXPECT_TRUE(e.gui->hide(p));
    e.run(50);
    EXPECT_FALSE(IsWindowVisible(child));
    EXPECT_TRUE(e.gui->show(p));
    e.close();
    EXPECT_TRUE(e.timers->timers.empty());
    // The handle was taken before closing, so this checks that the window itself was destroyed and
    // not merely hidden or moved away from its parent.
    EXPECT_FALSE(IsWindow(child));
    EXPECT_TRUE(e.parent.children().empty());
}

TEST(WindowsClapEditor, SizesAreClampedAndTheChildWindowFollows) {
    ClapLibrary library;
    ClapEditor e(library);
    ASSERT_TRUE(e.open());
    const clap_plugin_t* p = e.p();
    struct Case {
        std::uint32_t w, h;
        int want_w, want_h;
    };
    // The two axes are clamped separately, to 810..1620 and 540..1080. So 5000 x 5000 becomes 1620
    // x 1080 and 1 x 1 becomes 810 x 540, while 1620 x 720 stays as it is although its proportions
    // differ from 1080 x 720.
    for (const Case c : {Case{810, 540, 810, 540}, Case{1620, 1080, 1620, 1080}, Case{5000, 5000, 1620, 1080},
                         Case{1, 1, 810, 540}, Case{1620, 720, 1620, 720}, Case{1080, 720, 1080, 720}}) {
        // set_size() must return true only when the request was taken unchanged. A clamped request
        // returns false but still takes effect, which get_size() and the child window's size
        // confirm below.
        const bool exact = static_cast<int>(c.w) == c.want_w && static_cast<int>(c.h) == c.want_h;
        EXPECT_EQ(e.gui->set_size(p, c.w, c.h), exact) << c.w << "x" << c.h;
        e.run(60);
        std::uint32_t w = 0, h = 0;
        ASSERT_TRUE(e.gui->get_size(p, &w, &h));
        EXPECT_EQ(static_cast<int>(w), c.want_w);
        EXPECT_EQ(static_cast<int>(h), c.want_h);
        EXPECT_EQ(client_size(e.parent.child()), std::make_pair(c.want_w, c.want_h)) << c.w << "x" << c.h;
    }
}

TEST(WindowsClapEditor, ReopensAndRunsBesideOtherEditors) {
    ClapLibrary library;
    ClapEditor a(library);
    // The same plug-in instance is reused in each round. A window or a timer left over from one
    // round would show up in the checks at the end of that round.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(a.open()) << "round " << i;
        a.run(40);
        ASSERT_NE(a.parent.child(), nullptr) << "round " << i;
        a.close();
        ASSERT_TRUE(a.parent.children().empty()) << "round " << i;
        ASSERT_TRUE(a.timers->timers.empty());
    }
    // Three editors together, one without the host's timers; closing one leaves the others going.
    ClapEditor b(library, false);
    auto c = std::make_unique<ClapEditor>(library);
    ASSERT_TRUE(a.open());
    ASSERT_TRUE(b.open());
    ASSERT_TRUE(c->open());
    // Only `a` and `c` are ticked. `b` has no host timers and lives on the messages that the
    // shared loop dispatches, which serves the windows of all three editors because they belong to
    // this thread.
    pump(150, [&] {
        a.tick();
        c->tick();
    });
    // The destructor closes the editor and unloads its plug-in instance while the other two stay
    // open. The next tick leaves `c` out, since the pointer is now null.
    c.reset();
    pump(150, [&] { a.tick(); });
    EXPECT_NE(a.parent.child(), nullptr);
    EXPECT_NE(b.parent.child(), nullptr);
}

TEST(WindowsClapEditor, AHostThatDestroysItsWindowFirstStillClosesTheEditorCleanly) {
    ClapLibrary library;
    ClapEditor e(library);
    ASSERT_TRUE(e.open());
    e.run(100);
    e.parent.destroy();  // takes our child window with it
    e.run(100);          // frames keep coming from the host's timer meanwhile
    std::uint32_t w = 0, h = 0;
    // The editor object outlives its window: it must still answer for its size, accept a resize
    // and be closed, with no window left to apply any of it to. The resize's return value is left
    // unchecked.
    EXPECT_TRUE(e.gui->get_size(e.p(), &w, &h));
    e.gui->set_size(e.p(), 900, 600);
    e.close();
    // The same plug-in opens again in a new window.
    ParentWindow again;
    // The steps of open() are written out here because open() would embed into e.parent, whose
    // handle is null since destroy().
    ASSERT_TRUE(e.gui->create(e.p(), CLAP_WINDOW_API_WIN32, false));
    e.created = true;
    clap_window_t w32{};
    w32.api = CLAP_WINDOW_API_WIN32;
    w32.win32 = again.hwnd();
    ASSERT_TRUE(e.gui->set_parent(e.p(), &w32));
    EXPECT_TRUE(e.gui->show(e.p()));
    e.run(100);
    EXPECT_NE(again.child(), nullptr);
    // `again` was declared after `e` and is therefore destroyed before it. Closing here takes the
    // editor down while its parent window still exists.
    e.close();
}

TEST(WindowsClapEditor, ClickAndDragOnAKnobIsOneCompleteGestureForTheHost) {
    ClapLibrary library;
    ClapEditor e(library);
    ASSERT_TRUE(e.open());
    e.run(200);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr);
    // Opening may already have asked for flushes, so only the increase caused by the drag counts.
    const int flushes = e.host.flush_requests;
    drag_up(child, knob_x, knob_y, 6, [&] { e.tick(); });
    EXPECT_GT(e.host.flush_requests, flushes) << "a host that is not processing is asked to flush";

    const auto* params = e.plugin->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    OutputEvents out;
    // The host is not processing audio, so edits made in the editor reach it only through this
    // call. No input events are passed; `out` collects what the drag has queued.
    params->flush(e.p(), nullptr, out.list());
    // Begin, at least one value, end. The number of values is left open, because it depends on how
    // many pointer moves the editor takes together in one frame.
    ASSERT_GE(out.events.size(), 3u);
    EXPECT_EQ(out.events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& event : out.events) EXPECT_EQ(event.param_id, static_cast<clap_id>(distortion));
    double now = 0.0;
    // Asked after the flush, so this checks that the plug-in's own value has moved along with the
    // events it reported.
    ASSERT_TRUE(params->get_value(e.p(), distortion, &now));
    EXPECT_GT(now, 0.36) << "dragged upwards from the default";
}

// Keys no control of the face uses go on to the host's window; keys the face uses do not.
TEST(WindowsClapEditor, KeysTheFaceDoesNotUseReachTheHostWindow) {
    ClapLibrary library;
    ClapEditor e(library);
    ASSERT_TRUE(e.open());
    e.run(150);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr);
    // Drops the keys that other tests or the opening of the editor have left in the shared list.
    ParentWindow::keys().clear();
    const LPARAM f5_down = 1 | (MapVirtualKeyW(VK_F5, MAPVK_VK_TO_VSC) << 16);
    PostMessageW(child, WM_KEYDOWN, VK_F5, f5_down);
    // Built like the messages in type_key(): F5 has scan code 0x3F, so the press carries
    // 0x003F0001 and the release 0xC03F0001.
    PostMessageW(child, WM_KEYUP, VK_F5, f5_down | (1u << 30) | (1u << 31));
    e.run(200);
    const auto& keys = ParentWindow::keys();
    // Exactly one press and one release: a key that is passed on twice fails here just like one
    // that is swallowed.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0], std::make_pair(static_cast<UINT>(WM_KEYDOWN), static_cast<WPARAM>(VK_F5)));
    EXPECT_EQ(keys[1], std::make_pair(static_cast<UINT>(WM_KEYUP), static_cast<WPARAM>(VK_F5)));
}

// Without the host's timer-support the window times its own frames: a drag still reaches the
// host as one gesture.
TEST(WindowsClapEditor, WithoutHostTimersTheWindowDrawsByItself) {
    ClapLibrary library;
    ClapEditor e(library, false);
    ASSERT_NE(e.gui, nullptr) << "Windows hosts need no run-loop extension";
    // The plug-in offers its side of timer support only if the host has the matching extension, so
    // this answer differs from the one in the first test.
    EXPECT_EQ(e.plugin->extension<void>(CLAP_EXT_TIMER_SUPPORT), nullptr);
    ASSERT_TRUE(e.open());
    // No tick is passed, here or in the calls below. The frames have to come from messages of the
    // window itself, which the loop dispatches.
    pump(300);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr);
    // This host has no context-menu extension: a right-click changes nothing.
    right_click(child, knob_x, knob_y, [] {});
    drag_up(child, knob_x, knob_y, 4, [] {});
    const auto* params = e.plugin->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    OutputEvents out;
    params->flush(e.p(), nullptr, out.list());
    ASSERT_GE(out.events.size(), 3u);
    EXPECT_EQ(out.events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
}

TEST(WindowsClapEditor, RightClickAsksTheHostForTheParametersMenu) {
    ClapLibrary library;
    ClapEditor e(library);
    HostMenu menu;
    // Provided after the ClapEditor constructor has already run init(), but before the editor
    // opens. The plug-in therefore has to look for the extension later than init() to find it.
    e.host.provide(CLAP_EXT_CONTEXT_MENU, &menu.table);
    ASSERT_TRUE(e.open());
    e.run(200);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr);
    right_click(child, knob_x, knob_y, [&] { e.tick(); });
    right_click(child, 966, 200, [&] { e.tick(); });  // the footswitch
    right_click(child, 540, 33, [&] { e.tick(); });   // the header's title: no parameter
    // Three clicks, two menus: the title belongs to no parameter and must ask for nothing. The
    // menu's position has to be the clicked point in the child window's own coordinates.
    ASSERT_EQ(menu.popups.size(), 2u);
    EXPECT_EQ(menu.popups[0].id, static_cast<clap_id>(distortion));
    EXPECT_EQ(menu.popups[0].x, knob_x);
    EXPECT_EQ(menu.popups[0].y, knob_y);
    EXPECT_EQ(menu.popups[1].id, 75u);
    const auto* params = e.plugin->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    OutputEvents out;
    params->flush(e.p(), nullptr, out.list());
    EXPECT_TRUE(out.events.empty()) << "a right-click edits nothing";

    // The keyboard's way to the same menu, as the window's own keys: Shift+F10 and the menu key
    // on the focused knob, each once; F10 alone is the host's and goes on to its window.
    auto tick = [&] { e.tick(); };
    // Gives the knob the keyboard focus, which the key presses below depend on. The earlier menus
    // are then dropped, so the counts start again from zero.
    left_click(child, knob_x, knob_y, tick);
    menu.popups.clear();
    type_key(child, VK_F10, true, tick);
    ASSERT_EQ(menu.popups.size(), 1u);
    EXPECT_EQ(menu.popups[0].id, static_cast<clap_id>(distortion));
    // A menu asked for from the keyboard has no pointer position. It has to appear at the focused
    // knob, where a few pixels between its middle and the clicked point are allowed.
    EXPECT_NEAR(menu.popups[0].x, knob_x, 4);
    EXPECT_NEAR(menu.popups[0].y, knob_y, 4);
    type_key(child, VK_APPS, false, tick);
    ASSERT_EQ(menu.popups.size(), 2u);
    EXPECT_EQ(menu.popups[1].id, static_cast<clap_id>(distortion));
    ParentWindow::keys().clear();
    type_key(child, VK_F10, false, tick);
    EXPECT_EQ(menu.popups.size(), 2u);
    const auto& keys = ParentWindow::keys();
    // The list holds only WM_KEYDOWN and WM_KEYUP, whereas type_key() sends F10 as a system key.
    // What counts is that the key arrives at the host's window in one of the recorded forms, and
    // that it is the first key there.
    ASSERT_FALSE(keys.empty()) << "F10 alone reaches the host";
    EXPECT_EQ(keys[0].second, static_cast<WPARAM>(VK_F10));
}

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
    // The counts are constant because the Vst3Editor that holds this object owns it; releasing it
    // never deletes it. In return the view must be told to drop the frame before the Vst3Editor
    // goes.
    sb::uint32 PLUGIN_API addRef() override { return 1; }
    sb::uint32 PLUGIN_API release() override { return 1; }
    sb::tresult PLUGIN_API resizeView(sb::IPlugView* view, sb::ViewRect* rect) override {
        // The host agrees to the requested size and hands it straight back to the view, inside the
        // view's own call. Resizing the parent window is not part of it.
        if (view == nullptr || rect == nullptr) return sb::kInvalidArgument;
        return view->onSize(rect);
    }
};
#pragma GCC diagnostic pop

struct Vst3Editor {
    // The handler is set before the view is made, so edits have a receiver from the beginning. If
    // the controller gives no view, `view` stays null and the destructor skips it.
    explicit Vst3Editor(vst3host::Module& module) : plugin(module) {
        plugin.controller->setComponentHandler(&handler);
        view = plugin.controller->createView(sv::ViewType::kEditor);
        if (view != nullptr) view->setFrame(&frame);
    }
    ~Vst3Editor() {
        // The order counts: take the view off its window, make it forget the frame, release it,
        // and clear the handler last. `plugin` is declared first and so outlives `handler` and
        // `frame`; without these calls it would be left with pointers to destroyed objects.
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
        // `attached` is cleared whatever the answer, so the destructor does not call removed() a
        // second time.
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

TEST(WindowsVst3Editor, AttachesToAnHwndAndDrawsFromItsOwnTimer) {
    vst3host::Module module;
    Vst3Editor e(module);
    ASSERT_NE(e.view, nullptr);
    EXPECT_EQ(e.view->isPlatformTypeSupported(sb::kPlatformTypeHWND), sb::kResultTrue);
    EXPECT_EQ(e.view->isPlatformTypeSupported(sb::kPlatformTypeX11EmbedWindowID), sb::kResultFalse);
    // A null type is an invalid argument and not just an unsupported platform, so it has its own
    // result code.
    EXPECT_EQ(e.view->isPlatformTypeSupported(nullptr), sb::kInvalidArgument);
    EXPECT_NE(e.view->attached(e.parent.hwnd(), sb::kPlatformTypeX11EmbedWindowID), sb::kResultOk);
    // The type is right but the handle is not expected to name a window, so the view has to look
    // at the handle as well.
    EXPECT_NE(e.view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7ff0)), sb::kPlatformTypeHWND),
              sb::kResultOk);
    EXPECT_TRUE(e.parent.children().empty());

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(e.attach()) << "round " << round;
        // The second call must be refused and must leave the first attachment alone: the checks
        // below still expect a single child of the full size.
        EXPECT_NE(e.view->attached(e.parent.hwnd(), sb::kPlatformTypeHWND), sb::kResultOk) << "attached twice";
        pump(150);  // the host's message loop alone: no run-loop interface on Windows
        HWND child = e.parent.child();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(client_size(child), std::make_pair(1080, 720));
        EXPECT_TRUE(e.remove());
        EXPECT_FALSE(IsWindow(child));
    }
    // Both rounds have already removed the view, so one more call finds nothing attached and says
    // so without failing in another way.
    EXPECT_EQ(e.view->removed(), sb::kResultFalse) << "nothing left to remove";
}

TEST(WindowsVst3Editor, SizesAreClampedAndTheChildWindowFollows) {
    vst3host::Module module;
    Vst3Editor e(module);
    ASSERT_TRUE(e.attach());
    struct Case {
        int w, h, want_w, want_h;
    };
    for (const Case c : {Case{810, 540, 810, 540}, Case{1620, 1080, 1620, 1080}, Case{4000, 3000, 1620, 1080},
                         Case{10, 10, 810, 540}, Case{1620, 720, 1620, 720}}) {
        sb::ViewRect r(0, 0, c.w, c.h);
        // checkSizeConstraint() corrects the rectangle in place and answers true even when it had
        // to change it. So 4000 x 3000 comes back as 1620 x 1080, and the host can use the result
        // directly.
        ASSERT_EQ(e.view->checkSizeConstraint(&r), sb::kResultTrue);
        EXPECT_EQ(r.getWidth(), c.want_w);
        EXPECT_EQ(r.getHeight(), c.want_h);
        // onSize() gets the request as it was, not the corrected rectangle. The view must clamp by
        // itself for a host that skips the check.
        sb::ViewRect asked(0, 0, c.w, c.h);
        ASSERT_EQ(e.view->onSize(&asked), sb::kResultOk);
        pump(60);
        EXPECT_EQ(client_size(e.parent.child()), std::make_pair(c.want_w, c.want_h)) << c.w << "x" << c.h;
    }
    // The host's scale keeps the logical size and asks the frame for the new pixel size.
    void* obj = nullptr;
    ASSERT_EQ(e.view->queryInterface(sb::IPlugViewContentScaleSupport::iid, &obj), sb::kResultOk);
    auto* scale = static_cast<sb::IPlugViewContentScaleSupport*>(obj);
    // The last case left the view at 1620 x 720, so it goes back to 1080 x 720 first. At a factor
    // of 1.5 this becomes 1620 x 1080 pixels, which the view asks for through the frame's
    // resizeView().
    sb::ViewRect r(0, 0, 1080, 720);
    e.view->onSize(&r);
    EXPECT_EQ(scale->setContentScaleFactor(1.5f), sb::kResultOk);
    pump(60);
    EXPECT_EQ(client_size(e.parent.child()), std::make_pair(1620, 1080));
    // queryInterface() gave out a reference of its own, which has to be returned apart from the
    // one that Vst3Editor holds.
    scale->release();
}

TEST(WindowsVst3Editor, ClickAndDragOnAKnobIsOneCompleteGestureForTheHost) {
    vst3host::Module module;
    Vst3Editor e(module);
    HWND child = e.open();
    ASSERT_NE(child, nullptr);
    // Opening may have produced calls of its own; only those of the drag are to be counted.
    e.handler.calls.clear();
    // This host's handler makes no menus (no IComponentHandler3): a right-click changes nothing.
    right_click(child, knob_x, knob_y, [] {});
    drag_up(child, knob_x, knob_y, 6, [] {});
    const auto& calls = e.handler.calls;
    ASSERT_GE(calls.size(), 3u);
    using Kind = vst3host::ComponentHandler::Kind;
    EXPECT_EQ(calls.front().kind, Kind::Begin);
    EXPECT_EQ(calls.back().kind, Kind::End);
    // Starts below any normalized value, so the first Perform passes. The values must not fall
    // while the pointer only moves up, and if there was no Perform at all the final check fails on
    // -1.
    double last = -1.0;
    for (const auto& call : calls) {
        EXPECT_EQ(call.id, static_cast<sv::ParamID>(distortion));
        if (call.kind == Kind::Perform) {
            EXPECT_GE(call.value, last);
            last = call.value;
        }
    }
    EXPECT_GT(last, 0.36);
}

using vst3host::MenuHandler;

// The window's own timer brings the menu here (VST3 has no run loop on Windows), and the keys
// the host hands over bring it with the answer.
TEST(WindowsVst3Editor, RightClickAsksTheHostForTheParametersMenu) {
    vst3host::Module module;
    MenuHandler handler;  // outlives the plug-in's reference to it
    Vst3Editor e(module);
    // Replaces the plain handler that the Vst3Editor constructor has set. Its destructor later
    // clears whichever handler is in use.
    e.plugin.controller->setComponentHandler(&handler);
    HWND child = e.open();
    ASSERT_NE(child, nullptr);
    right_click(child, knob_x, knob_y, [] {});
    right_click(child, 76, 196, [] {});  // the first voicing segment
    // The knob's id comes first and then 66, the voicing's, in the order of the clicks.
    ASSERT_EQ(handler.ids(), (std::vector<sv::ParamID>{67, 66}));
    ASSERT_EQ(handler.menu.popups.size(), 2u);
    EXPECT_EQ(handler.menu.popups[0], std::make_pair(knob_x, knob_y));
    EXPECT_TRUE(handler.calls.empty()) << "a right-click edits nothing";

    // Shift+F10 and the menu key from the host (onKeyDown) on the focused knob; F10 alone is
    // the host's.
    left_click(child, knob_x, knob_y, [] {});
    handler.requests.clear();
    // kResultTrue tells the host that the key has been used up. F10 without Shift gets
    // kResultFalse below, which leaves the host free to use it.
    EXPECT_EQ(e.view->onKeyDown(0, 49 /* KEY_F10 */, 1 /* shift */), sb::kResultTrue);
    e.view->onKeyUp(0, 49, 1);
    EXPECT_EQ(e.view->onKeyDown(0, 58 /* KEY_CONTEXTMENU */, 0), sb::kResultTrue);
    e.view->onKeyUp(0, 58, 0);
    EXPECT_EQ(e.view->onKeyDown(0, 49, 0), sb::kResultFalse);
    e.view->onKeyUp(0, 49, 0);
    pump(100);
    EXPECT_EQ(handler.ids(), (std::vector<sv::ParamID>{67, 67}));

    // A host may close the editor from inside its menu (an entry that removes the plug-in): the
    // window that asked, from its own timer, is destroyed under that call, and nothing of it is
    // touched afterwards.
    handler.menu.popups.clear();
    // Runs while the handler's menu is up, that is, inside the plug-in's own call to the host.
    // remove() then destroys the window that this call came from, and the call still has to return
    // through the plug-in's code.
    handler.menu.while_up = [&] { EXPECT_TRUE(e.remove()); };
    right_click(child, knob_x, knob_y, [] {});
    // Gives leftover messages and frames of the destroyed window time to show up, so that late use
    // of it would happen inside this test.
    pump(200);
    ASSERT_EQ(handler.menu.popups.size(), 1u);
    EXPECT_FALSE(IsWindow(child));
    // Cleared before the view opens again; otherwise the next menu would remove the editor once
    // more.
    handler.menu.while_up = nullptr;
    // The same view opens again and works.
    child = e.open();
    ASSERT_NE(child, nullptr);
    right_click(child, knob_x, knob_y, [] {});
    EXPECT_EQ(handler.menu.popups.size(), 2u);
}

// ---- the window itself, in this process ----

class ShotContext final : public skarnvel::editor::EditorContext {
  public:
    explicit ShotContext(skarnvel::plugin::SkarnvelParams& params) : params_(params) {}
    skarnvel::plugin::SkarnvelParams& params() noexcept override { return params_; }
    float meter(std::uint32_t) const noexcept override { return 0.0f; }
    void begin_edit(std::uint32_t) noexcept override {}
    void perform_edit(std::uint32_t, double) noexcept override {}
    void end_edit(std::uint32_t) noexcept override {}

  private:
    skarnvel::plugin::SkarnvelParams& params_;
};

// Wine keeps an OpenGL child window's image where neither GDI nor another context can read
// it, so the picture comes from the editor window's own context: the frame exactly as drawn
// into the host's window. At a wide size the face is letterboxed between bars of the face's
// background colour, and the plate between them is drawn.
TEST(WindowsEditorWindow, ScreenshotOfTheWindowShowsTheLetterboxedFace) {
    using skarnvel::window::EditorWindow;
    skarnvel::plugin::SkarnvelParams params;
    auto editor = skarnvel::editor::create(params);
    ShotContext context(params);
    ParentWindow parent;
    // Opens the window without CLAP or VST3 around it. The face keeps its proportions, so at 1620
    // x 720 the height limits it to 1080 x 720 and (1620 - 1080) / 2 = 270 pixels remain on each
    // side.
    auto window =
        EditorWindow::open(*editor.face, context, reinterpret_cast<std::uintptr_t>(parent.hwnd()), {1620, 720}, 1.0);
    ASSERT_NE(window, nullptr) << "no OpenGL 3.2 window under Wine";
    window->show();
    for (int i = 0; i < 4; ++i) {  // art and fonts arrive with the first frames
        window->idle();
        pump(30);
    }
    EXPECT_EQ(client_size(parent.child()), std::make_pair(1620, 720));
    Shot shot;
    shot.rgba = window->capture_frame();
    // 1620 x 720 pixels at 4 bytes each are 4665600 bytes. An empty or short capture stops the
    // test here, before at() would index past its end.
    ASSERT_EQ(shot.rgba.size(), std::size_t{1620} * 720 * 4);
    shot.width = 1620;
    shot.height = 720;
    EXPECT_TRUE(shot.write_png(output_dir() + "/windows-wine.png"));
    const std::array<int, 3> bar{0x07, 0x09, 0x0B};
    // Bars of 270 pixels on each side of a 1080-pixel face.
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{260, 360}, std::pair{1360, 700}, std::pair{1610, 10}})
        EXPECT_TRUE(close_to(shot.at(x, y), bar)) << x << "," << y;
    int plate = 0;
    // These points lie between the bars. A pixel counts as plate only if some channel differs from
    // the bar colour by more than 6, so slight rounding differences do not pass for a drawn face.
    for (const auto& [x, y] : {std::pair{300, 300}, std::pair{810, 360}, std::pair{600, 650}, std::pair{1200, 100}})
        plate += close_to(shot.at(x, y), bar, 6) ? 0 : 1;
    EXPECT_EQ(plate, 4) << "the plate is drawn between the bars";
    // Closed while the parent still exists, so the next line can see whether the child window has
    // gone with it.
    window.reset();
    EXPECT_TRUE(parent.children().empty());
}

// ---- screen readers: UI Automation ----

namespace uia = skarnvel::access::uia;
using skarnvel::access::UiaBridge;
using skarnvel::window::EditorWindow;

// An editor context that records the gestures the face sends, as a host would get them.
class RecordingContext final : public skarnvel::editor::EditorContext {
  public:
    explicit RecordingContext(skarnvel::plugin::SkarnvelParams& params) : params_(params) {}
    skarnvel::plugin::SkarnvelParams& params() noexcept override { return params_; }
    float meter(std::uint32_t) const noexcept override { return 0.0f; }
    void begin_edit(std::uint32_t id) noexcept override { calls.push_back({'b', id, 0.0}); }
    void perform_edit(std::uint32_t id, double v) noexcept override {
        calls.push_back({'p', id, v});
        // The value is also stored, as a plug-in would do. Reading a control again after an edit
        // then gives the new value, which the UI Automation tests depend on.
        params_.set_normalized(id, v);
    }
    void end_edit(std::uint32_t id) noexcept override { calls.push_back({'e', id, 0.0}); }
    struct Call {
        char kind;
        std::uint32_t id;
        double value;
    };
    std::vector<Call> calls;

  private:
    skarnvel::plugin::SkarnvelParams& params_;
};

// A COM pointer that releases what it holds.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    // Takes over a reference that the caller already owns, without counting it again. A borrowed
    // pointer would be released once too often.
    explicit Ref(T* raw) : p(raw) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    Ref& operator=(Ref&& o) noexcept {
        // Without this check, moving a Ref onto itself would release the object and lose the
        // pointer.
        if (this != &o) {
            reset();
            p = std::exchange(o.p, nullptr);
        }
        return *this;
    }
    ~Ref() { reset(); }
    void reset() {
        if (p != nullptr) p->Release();
        p = nullptr;
    }
    T** out() {
        // Meant for calls that return a pointer through an argument. What was held before is
        // released first, so the same Ref can receive several results in turn without a leak.
        reset();
        return &p;
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

template <class T>
Ref<T> query(IUnknown* from, const GUID& iid) {
    // Empty if `from` is null or does not offer the interface, so callers only have to test the
    // result. On success the Ref owns the reference that QueryInterface has added.
    Ref<T> r;
    if (from != nullptr) from->QueryInterface(iid, reinterpret_cast<void**>(r.out()));
    return r;
}

std::string narrow(const wchar_t* w) {
    std::string s;
    if (w == nullptr) return s;
    // Asks for the size first. With a length of -1 the count includes the closing zero, so 0 means
    // failure and 1 an empty text, and both give an empty string.
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return s;
    // The text is one byte shorter than the count. For a lone "é" n is 3 and the string holds 2
    // bytes; the second call writes its closing zero over the string's own terminator, which
    // already is zero.
    s.resize(static_cast<std::size_t>(n - 1));
    WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
    return s;
}

// One element of the provider tree as a client reads it.
struct Seen {
    Ref<IRawElementProviderFragment> fragment;
    std::string name, automation_id, localized;
    int type = 0;
    bool offscreen = true, focusable = false;
    UiaRect rect{};
};

std::string text_property(IRawElementProviderSimple* e, PROPERTYID id) {
    VARIANT v;
    VariantInit(&v);
    std::string s;
    // A property that is missing or not text gives an empty string. The text is copied before
    // VariantClear() frees the one inside the variant.
    if (SUCCEEDED(e->GetPropertyValue(id, &v)) && v.vt == VT_BSTR) s = narrow(v.bstrVal);
    VariantClear(&v);
    return s;
}
int int_property(IRawElementProviderSimple* e, PROPERTYID id) {
    VARIANT v;
    VariantInit(&v);
    int i = 0;
    // A boolean becomes 0 or 1, because COM's true is stored as -1. A failed call gives 0 and a
    // value of another kind gives -1, so neither passes for one of the control types the tests
    // look for.
    if (SUCCEEDED(e->GetPropertyValue(id, &v))) i = v.vt == VT_I4 ? v.lVal : v.vt == VT_BOOL ? (v.boolVal != 0) : -1;
    VariantClear(&v);
    return i;
}

Seen read(Ref<IRawElementProviderFragment> f) {
    Seen s;
    // The properties come from the element's other interface, while the rectangle and the
    // navigation belong to the fragment.
    auto simple = query<IRawElementProviderSimple>(f.p, uia::iid_simple);
    s.name = text_property(simple.p, UIA_NamePropertyId);
    s.automation_id = text_property(simple.p, UIA_AutomationIdPropertyId);
    s.localized = text_property(simple.p, UIA_LocalizedControlTypePropertyId);
    s.type = int_property(simple.p, UIA_ControlTypePropertyId);
    s.offscreen = int_property(simple.p, UIA_IsOffscreenPropertyId) != 0;
    s.focusable = int_property(simple.p, UIA_IsKeyboardFocusablePropertyId) != 0;
    f->get_BoundingRectangle(&s.rect);
    // Moved last, because the rectangle above is still read through `f`. From here on the returned
    // Seen keeps the element alive.
    s.fragment = std::move(f);
    return s;
}

// Every element under `parent`, depth first, through the fragments' navigation.
void walk(IRawElementProviderFragment* parent, std::vector<Seen>& out) {
    Ref<IRawElementProviderFragment> child;
    if (FAILED(parent->Navigate(NavigateDirection_FirstChild, child.out()))) return;
    while (child) {
        // The sibling is looked up first, because read() below takes the child over and leaves
        // `child` empty.
        Ref<IRawElementProviderFragment> next;
        child->Navigate(NavigateDirection_NextSibling, next.out());
        IRawElementProviderFragment* raw = child.p;
        // An extra reference for the time of the descent. The recursive call adds to `out`, which
        // may move its entries, so nothing here relies on a pointer or reference into that vector.
        raw->AddRef();
        out.push_back(read(std::move(child)));
        // An element is stored before its descendants, and those before its next sibling. The
        // starting element itself is not in the list.
        walk(raw, out);
        raw->Release();
        child = std::move(next);
    }
}

// The first element of `type` whose name contains `name_part`, in any letter case.
const Seen* find_seen(const std::vector<Seen>& all, int type, std::string_view name_part) {
    auto lower = [](std::string_view t) {
        std::string out(t);
        // Converted to unsigned char first, because tolower() is undefined for negative values,
        // which bytes of non-ASCII text can have.
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    // An empty `name_part` matches any name, which a test uses to get the first row of a list. The
    // result points into `all` and is valid only as long as that vector is not changed.
    const std::string part = lower(name_part);
    for (const Seen& s : all)
        if (s.type == type && lower(s.name).find(part) != std::string::npos) return &s;
    return nullptr;
}

// The pattern `id` of an element, as the interface `iid`.
template <class Pattern>
Ref<Pattern> pattern_of(const Seen& s, PATTERNID id, const GUID& iid) {
    auto simple = query<IRawElementProviderSimple>(s.fragment.p, uia::iid_simple);
    Ref<IUnknown> unknown;
    // An element without the pattern answers S_OK with a null pointer, so both the result and the
    // pointer are checked. Callers get an empty Ref in either case.
    if (!simple || FAILED(simple->GetPatternProvider(id, unknown.out())) || !unknown) return {};
    return query<Pattern>(unknown.p, iid);
}

// An editor window of this test's own copy of the code, drawn by the test.
struct OpenEditor {
    // The members are declared in the order they depend on each other: the face uses the
    // parameters, and the window uses the face, the context and the parent. Destruction runs the
    // other way, so the window goes first.
    skarnvel::plugin::SkarnvelParams params;
    skarnvel::editor::Editor editor = skarnvel::editor::create(params);
    RecordingContext context{params};
    ParentWindow parent;
    std::unique_ptr<EditorWindow> window;
    UiaBridge* bridge = nullptr;

    OpenEditor() {
        window = EditorWindow::open(*editor.face, context, reinterpret_cast<std::uintptr_t>(parent.hwnd()), {1080, 720},
                                    1.0);
        // `window` and `bridge` both stay null then, and the tests check them before using either.
        if (window == nullptr) return;
        window->show();
        // A few frames are drawn before the bridge is looked up, so that the controls have been
        // laid out once by the time a test reads them.
        frames(4);
        bridge = UiaBridge::of(window->native_window());
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            window->idle();
            pump(10);
        }
    }
    Ref<IRawElementProviderFragment> root() const {
        // Takes over the reference that root_provider() gives out; the returned fragment then
        // keeps the provider alive by itself. `bridge` must not be null.
        Ref<IRawElementProviderSimple> simple(bridge->root_provider());
        return query<IRawElementProviderFragment>(simple.p, uia::iid_fragment);
    }
    std::vector<Seen> tree() const {
        std::vector<Seen> all;
        auto r = root();
        if (r) walk(r.p, all);
        return all;
    }
    // The gestures recorded since the last call, for one parameter.
    std::vector<RecordingContext::Call> take(std::uint32_t id) {
        std::vector<RecordingContext::Call> out;
        for (const auto& c : context.calls)
            if (c.id == id) out.push_back(c);
        // The whole record is emptied, including the calls for other parameters that were not
        // returned. A test can therefore call this just to start afresh.
        context.calls.clear();
        return out;
    }
};

void expect_one_gesture(const std::vector<RecordingContext::Call>& calls, double value, const char* what) {
    // Exactly begin, one value and end. A value sent twice or a gesture left open changes the
    // count and stops the check before it reads the entries.
    ASSERT_EQ(calls.size(), 3u) << what;
    EXPECT_EQ(calls[0].kind, 'b') << what;
    EXPECT_EQ(calls[1].kind, 'p') << what;
    EXPECT_NEAR(calls[1].value, value, 1e-6) << what;
    EXPECT_EQ(calls[2].kind, 'e') << what;
}

TEST(WindowsUiAutomation, ProvidersDescribeEveryControlAndWorkItThroughTheKit) {
    OpenEditor e;
    ASSERT_NE(e.window, nullptr);
    ASSERT_NE(e.bridge, nullptr) << "the editor window answers for UI Automation";
    // Compared at the very end, after the inner block has released all the references the test
    // holds.
    const long live_before = UiaBridge::live_providers();
    {
        auto root = e.root();
        ASSERT_TRUE(root);
        auto root_simple = query<IRawElementProviderSimple>(root.p, uia::iid_simple);
        EXPECT_EQ(text_property(root_simple.p, UIA_NamePropertyId), "Skarnvel");
        EXPECT_EQ(int_property(root_simple.p, UIA_ControlTypePropertyId), uia::control::pane);
        EXPECT_TRUE(query<IRawElementProviderFragmentRoot>(root.p, uia::iid_fragment_root));

        std::vector<Seen> all = e.tree();
        ASSERT_GE(all.size(), 20u);
        RECT window{};
        // UI Automation gives rectangles in screen coordinates, and so does GetWindowRect, so the
        // two can be compared directly. The extra pixel at the right and bottom allows for
        // rounding.
        GetWindowRect(reinterpret_cast<HWND>(e.window->native_window()), &window);
        std::set<std::string> ids;
        for (const Seen& s : all) {
            EXPECT_FALSE(s.name.empty()) << s.automation_id;
            EXPECT_FALSE(s.localized.empty()) << s.name;
            EXPECT_FALSE(s.offscreen) << s.name;
            // insert() reports false if the id was there already, so one pass over the tree finds
            // duplicates.
            EXPECT_TRUE(ids.insert(s.automation_id).second) << "automation ids are unique: " << s.automation_id;
            EXPECT_GE(s.rect.left, window.left) << s.name;
            EXPECT_GE(s.rect.top, window.top) << s.name;
            EXPECT_LE(s.rect.left + s.rect.width, window.right + 1) << s.name;
            EXPECT_LE(s.rect.top + s.rect.height, window.bottom + 1) << s.name;
            EXPECT_GT(s.rect.width, 0) << s.name;
        }
        int sliders = 0;
        for (const Seen& s : all) sliders += s.type == uia::control::slider ? 1 : 0;
        EXPECT_GE(sliders, 10);

        // Distortion: a slider with its range, its read-out as its value text, and a value set
        // through UI Automation reaching the host as one complete gesture.
        const Seen* distortion_seen = find_seen(all, uia::control::slider, "DISTORTION");
        ASSERT_NE(distortion_seen, nullptr);
        EXPECT_EQ(distortion_seen->localized, "slider");
        EXPECT_EQ(distortion_seen->automation_id.size(), 9u);
        auto range =
            pattern_of<uia::IRangeValueProvider>(*distortion_seen, UIA_RangeValuePatternId, uia::iid_range_value);
        ASSERT_TRUE(range);
        // The starting values differ from the expected ones, so a call that succeeds without
        // writing its result is noticed.
        double v = -1, lo = -1, hi = -1, small = 0, large = 0;
        range->get_Value(&v);
        range->get_Minimum(&lo);
        range->get_Maximum(&hi);
        range->get_SmallChange(&small);
        range->get_LargeChange(&large);
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(hi, 1.0);
        EXPECT_GT(small, 0.0);
        EXPECT_NEAR(large, 10 * small, 1e-9);
        // If the parameter has no value, -1 is compared instead, which cannot match a position
        // between 0 and 1.
        EXPECT_NEAR(v, e.params.normalized(skarnvel::plugin::param_id::distortion).value_or(-1.0), 1e-6);
        auto text = pattern_of<uia::IValueProvider>(*distortion_seen, UIA_ValuePatternId, uia::iid_value);
        ASSERT_TRUE(text);
        BSTR readout = nullptr;
        ASSERT_EQ(text->get_Value(&readout), S_OK);
        EXPECT_EQ(narrow(readout), distortion_seen->name);
        SysFreeString(readout);

        // Called only to empty the record, so that the next check sees nothing but the gesture of
        // SetValue().
        e.take(skarnvel::plugin::param_id::distortion);
        EXPECT_EQ(range->SetValue(0.8), S_OK);
        // The edit is looked for after a few frames have run, not directly after the call.
        e.frames(3);
        expect_one_gesture(e.take(skarnvel::plugin::param_id::distortion), 0.8, "SetValue(0.8)");
        range->get_Value(&v);
        EXPECT_NEAR(v, 0.8, 1e-6);
        // Junk changes nothing.
        EXPECT_EQ(range->SetValue(std::numeric_limits<double>::quiet_NaN()), E_INVALIDARG);
        EXPECT_EQ(range->SetValue(std::numeric_limits<double>::infinity()), E_INVALIDARG);
        EXPECT_EQ(range->SetValue(1.5), E_INVALIDARG);
        EXPECT_EQ(range->SetValue(-0.1), E_INVALIDARG);
        EXPECT_EQ(range->get_Value(nullptr), E_INVALIDARG);
        // The text pattern is for reading only: setting a text is an invalid operation, even if
        // the text is a number within the range.
        EXPECT_EQ(text->SetValue(L"0.3"), uia::invalid_operation);
        Ref<IUnknown> none;
        auto distortion_simple = query<IRawElementProviderSimple>(distortion_seen->fragment.p, uia::iid_simple);
        // A pattern that an element lacks is not an error in UI Automation: the call succeeds and
        // gives a null pointer.
        EXPECT_EQ(distortion_simple->GetPatternProvider(UIA_TogglePatternId, none.out()), S_OK);
        EXPECT_FALSE(none) << "a slider has no toggle";
        e.frames(3);
        EXPECT_TRUE(e.take(skarnvel::plugin::param_id::distortion).empty());

        // The footswitch: Toggle and Invoke; Invoke flips Bypass as one gesture.
        const Seen* foot = find_seen(all, uia::control::check_box, "Skarnvel engaged");
        ASSERT_NE(foot, nullptr);
        auto toggle = pattern_of<uia::IToggleProvider>(*foot, UIA_TogglePatternId, uia::iid_toggle);
        auto invoke = pattern_of<uia::IInvokeProvider>(*foot, UIA_InvokePatternId, uia::iid_invoke);
        ASSERT_TRUE(toggle);
        ASSERT_TRUE(invoke);
        int state = -1;
        toggle->get_ToggleState(&state);
        // The switch and the parameter run in opposite directions: "on" means engaged, which is
        // Bypass at 0. So Invoke sends 1.0 and turns the state off, and Toggle sends 0.0 and
        // brings it back.
        EXPECT_EQ(state, uia::toggle_on) << "engaged";
        // No UI Automation client is attached to this window, so the bridge is told to act as if
        // one were listening. The event counts are taken before the action and compared
        // afterwards.
        e.bridge->assume_listening(true);
        const auto before = e.bridge->events();
        EXPECT_EQ(invoke->Invoke(), S_OK);
        e.frames(3);
        expect_one_gesture(e.take(skarnvel::plugin::param_id::bypass), 1.0, "Invoke on the footswitch");
        toggle->get_ToggleState(&state);
        EXPECT_EQ(state, uia::toggle_off) << "bypassed";
        auto foot_simple = query<IRawElementProviderSimple>(foot->fragment.p, uia::iid_simple);
        EXPECT_EQ(text_property(foot_simple.p, UIA_NamePropertyId), "Skarnvel bypassed");
        EXPECT_GT(e.bridge->events().property, before.property) << "name and toggle state changes are raised";
        EXPECT_EQ(toggle->Toggle(), S_OK);
        e.frames(3);
        expect_one_gesture(e.take(skarnvel::plugin::param_id::bypass), 0.0, "Toggle on the footswitch");

        // The view options toggle.
        int view_options = 0;
        for (const Seen& s : all)
            if (s.type == uia::control::check_box && s.name.rfind("Skarnvel", 0) != 0)
                view_options += pattern_of<uia::IToggleProvider>(s, UIA_TogglePatternId, uia::iid_toggle) ? 1 : 0;
        EXPECT_EQ(view_options, 2);

        // The voicing: segments in a selection container; selecting "Swedish" selects it.
        const Seen* swedish = find_seen(all, uia::control::radio_button, "Swedish");
        ASSERT_NE(swedish, nullptr);
        auto item =
            pattern_of<uia::ISelectionItemProvider>(*swedish, UIA_SelectionItemPatternId, uia::iid_selection_item);
        ASSERT_TRUE(item);
        // Starts as TRUE, so the check for "not selected" passes only if the provider has written
        // the answer.
        BOOL selected = TRUE;
        item->get_IsSelected(&selected);
        EXPECT_FALSE(selected);
        Ref<IRawElementProviderSimple> container;
        ASSERT_EQ(item->get_SelectionContainer(container.out()), S_OK);
        ASSERT_TRUE(container);
        EXPECT_EQ(int_property(container.p, UIA_ControlTypePropertyId), uia::control::group);
        // Adding would mean having two voicings at once. Select() replaces the current one and is
        // the only way that is accepted.
        EXPECT_EQ(item->AddToSelection(), uia::invalid_operation) << "one voicing at a time";
        EXPECT_EQ(item->Select(), S_OK);
        e.frames(3);
        const auto voicing = e.take(skarnvel::plugin::param_id::mode);
        ASSERT_EQ(voicing.size(), 3u);
        EXPECT_EQ(voicing.front().kind, 'b');
        EXPECT_EQ(voicing.back().kind, 'e');
        item->get_IsSelected(&selected);
        EXPECT_TRUE(selected);
        auto selection = query<uia::ISelectionProvider>(container.p, uia::iid_selection);
        ASSERT_TRUE(selection);
        SAFEARRAY* chosen = nullptr;
        ASSERT_EQ(selection->GetSelection(&chosen), S_OK);
        ASSERT_NE(chosen, nullptr);
        LONG upper = -1;
        // The array starts at index 0, so an upper bound of 0 means one element; an empty one
        // would give -1.
        SafeArrayGetUBound(chosen, 1, &upper);
        EXPECT_EQ(upper, 0) << "exactly one selected";
        SafeArrayDestroy(chosen);

        // The preset row expands into the menu; the rows are selection items of a list, and the
        // change of structure is raised.
        const Seen* preset = find_seen(all, uia::control::combo_box, "Preset");
        ASSERT_NE(preset, nullptr);
        auto expand =
            pattern_of<uia::IExpandCollapseProvider>(*preset, UIA_ExpandCollapsePatternId, uia::iid_expand_collapse);
        ASSERT_TRUE(expand);
        int open = -1;
        expand->get_ExpandCollapseState(&open);
        EXPECT_EQ(open, uia::collapsed);
        // Counted just before expanding, so that only the event raised for the menu can make the
        // number grow.
        const long structure = e.bridge->events().structure;
        EXPECT_EQ(expand->Expand(), S_OK);
        e.frames(3);
        expand->get_ExpandCollapseState(&open);
        EXPECT_EQ(open, uia::expanded);
        EXPECT_GT(e.bridge->events().structure, structure) << "structure changed when the menu opened";
        // The tree is read again because `all` was taken while the menu was closed and holds none
        // of its rows.
        const std::vector<Seen> with_menu = e.tree();
        const Seen* list = nullptr;
        for (const Seen& s : with_menu)
            if (s.type == uia::control::list) list = &s;
        ASSERT_NE(list, nullptr);
        int rows = 0;
        for (const Seen& s : with_menu) rows += s.type == uia::control::list_item ? 1 : 0;
        EXPECT_GE(rows, 2);
        const Seen* row = find_seen(with_menu, uia::control::list_item, "");
        ASSERT_NE(row, nullptr);
        // A reference of its own to one row, kept while the menu closes, as a client would keep
        // it. The object must stay usable enough to say that its element is gone.
        Ref<IRawElementProviderFragment> row_held;
        row->fragment->QueryInterface(uia::iid_fragment, reinterpret_cast<void**>(row_held.out()));
        EXPECT_EQ(expand->Collapse(), S_OK);
        e.frames(3);
        expand->get_ExpandCollapseState(&open);
        EXPECT_EQ(open, uia::collapsed);
        // A menu row that is gone answers as gone.
        UiaRect gone{};
        EXPECT_EQ(row_held->get_BoundingRectangle(&gone), uia::element_not_available);

        // A hidden editor's controls are off-screen, and take no actions.
        e.window->hide();
        EXPECT_EQ(int_property(distortion_simple.p, UIA_IsOffscreenPropertyId), 1);
        EXPECT_EQ(range->SetValue(0.2), uia::invalid_operation);
        e.window->show();
        e.frames(2);

        // Closing the editor: what a client still holds answers "not available".
        e.window.reset();
        EXPECT_EQ(range->SetValue(0.5), uia::element_not_available);
        EXPECT_EQ(invoke->Invoke(), uia::element_not_available);
        VARIANT name;
        VariantInit(&name);
        EXPECT_EQ(distortion_simple->GetPropertyValue(UIA_NamePropertyId, &name), uia::element_not_available);
        Ref<IRawElementProviderFragment> nowhere;
        EXPECT_EQ(root->Navigate(NavigateDirection_FirstChild, nowhere.out()), uia::element_not_available);
        EXPECT_FALSE(nowhere);
    }
    // The block above has ended, so the Refs and the lists of elements are released. A count
    // higher than at the start would mean that a provider was kept with nobody holding it.
    EXPECT_EQ(UiaBridge::live_providers(), live_before) << "no provider outlives its clients' references";
}

// ---- through Wine's UI Automation client ----

// The client side's interfaces, as far as these tests call them; the other slots keep each
// interface's vtable order (UIAutomationClient.idl).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
struct IUIAutomationElement;
struct IUIAutomationCondition : IUnknown {};
struct IUIAutomationElementArray : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Length(int* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetElement(int index, IUIAutomationElement** out) = 0;
};
// A COM call finds its function by the position in this list, so entries must not be removed or
// reordered. Those without parameters only hold their place and must not be called as declared
// here. The list may end after the last function that is needed.
struct IUIAutomationElement : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetFocus() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirst(int scope, IUIAutomationCondition* c, IUIAutomationElement** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAll(int scope, IUIAutomationCondition* c,
                                              IUIAutomationElementArray** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE FindFirstBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE FindAllBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE BuildUpdatedCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValue(PROPERTYID id, VARIANT* out) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPropertyValueEx() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValue() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPropertyValueEx() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPatternAs() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCachedPatternAs() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetCurrentPattern(PATTERNID id, IUnknown** out) = 0;
};
// The tests call only ElementFromHandle and CreateTrueCondition. The latter is the nineteenth
// function after IUnknown's three, so the entries in between have to stay for the call to reach
// the right one.
struct IUIAutomation : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CompareElements() = 0;
    virtual HRESULT STDMETHODCALLTYPE CompareRuntimeIds() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandle(HWND hwnd, IUIAutomationElement** out) = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPoint() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElement() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetRootElementBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromHandleBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE ElementFromPointBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetFocusedElementBuildCache() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTreeWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewWalker() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_RawViewCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ControlViewCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentViewCondition() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCacheRequest() = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateTrueCondition(IUIAutomationCondition** out) = 0;
};
struct IUIAutomationRangeValuePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetValue(double v) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CurrentValue(double* out) = 0;
};
struct IUIAutomationInvokePattern : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke() = 0;
};
#pragma GCC diagnostic pop

constexpr GUID clsid_automation{0xff48dba4, 0x60ef, 0x4201, {0xaa, 0x87, 0x54, 0x10, 0x3e, 0xef, 0x59, 0x4e}};
constexpr GUID iid_automation{0x30cbe57d, 0xd9d0, 0x452a, {0xab, 0x13, 0x7a, 0xc5, 0xac, 0x48, 0x25, 0xee}};
constexpr GUID iid_range_pattern{0x59213f4f, 0x7346, 0x49e5, {0xb1, 0x20, 0x80, 0x55, 0x59, 0x87, 0xa1, 0x48}};
constexpr GUID iid_invoke_pattern{0xfb377fbe, 0x8ea6, 0x46d5, {0x9c, 0x73, 0x64, 0x99, 0x64, 0x2d, 0x30, 0x59}};

// The steps a client takes, each reported: done, or not implemented by this Wine (then only
// that step and the ones that need it are skipped, and the log says which). Any other failure
// fails the test.
class ClientSteps {
  public:
    bool step(const std::string& what, HRESULT hr, bool got = true) {
        // Needs both a success code and a result. A call that reports success but gives nothing is
        // not in the list of accepted codes below, so it fails the test instead of being skipped.
        if (SUCCEEDED(hr) && got) {
            std::printf("[ UIA client ] %s: done\n", what.c_str());
            done.push_back(what);
            return true;
        }
        // These codes mean that a function, class or interface is missing, not that the editor has
        // done something wrong. The step is noted as lacking, and false tells the caller to leave
        // out what depends on it.
        if (hr == E_NOTIMPL || hr == REGDB_E_CLASSNOTREG || hr == CLASS_E_CLASSNOTAVAILABLE || hr == E_NOINTERFACE) {
            std::printf("[ UIA client ] %s: not implemented by this Wine (hr 0x%08lx), step skipped\n", what.c_str(),
                        static_cast<unsigned long>(hr));
            lacking.push_back(what);
            return false;
        }
        ADD_FAILURE() << what << " failed: hr 0x" << std::hex << static_cast<unsigned long>(hr)
                      << (got ? "" : " (no result)");
        return false;
    }
    std::vector<std::string> done, lacking;
};

// UI Automation's client object (Wine 8.0 neither registers its class nor implements
// uiautomationcore.dll's DllGetClassObject: the step is reported and skipped there).
bool create_automation(Ref<IUIAutomation>& automation, ClientSteps* steps) {
    const HRESULT hr = CoCreateInstance(clsid_automation, nullptr, CLSCTX_INPROC_SERVER, iid_automation,
                                        reinterpret_cast<void**>(automation.out()));
    // With `steps` the outcome is reported and any unexpected code fails the test. Without it the
    // function only says whether there is a client object, which suits the test that repeats this
    // in each of its fifty rounds.
    if (steps != nullptr) return steps->step("CoCreateInstance(CUIAutomation)", hr, automation.p != nullptr);
    return SUCCEEDED(hr) && automation;
}

// UI Automation's older flat client functions, which Wine 8 implements in part: the window's
// node and its properties, served by the editor's providers.
void read_with_node_api(HWND editor_window, ClientSteps& steps) {
    HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
    using FromHandle = HRESULT(WINAPI*)(HWND, void**);
    using GetProperty = HRESULT(WINAPI*)(void*, PROPERTYID, VARIANT*);
    using Release = BOOL(WINAPI*)(void*);
    auto from_handle = reinterpret_cast<FromHandle>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeFromHandle")));
    auto get_property =
        reinterpret_cast<GetProperty>(reinterpret_cast<void*>(GetProcAddress(core, "UiaGetPropertyValue")));
    auto release = reinterpret_cast<Release>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeRelease")));
    // A missing export is reported as "not implemented", so the rest is skipped instead of calling
    // through a null pointer.
    if (!steps.step("UiaNodeFromHandle, UiaGetPropertyValue, UiaNodeRelease exported",
                    from_handle != nullptr && get_property != nullptr && release != nullptr ? S_OK : E_NOTIMPL))
        return;
    using Listening = BOOL(WINAPI*)();
    // Printed for the log only; no check depends on the answer or on the function being there.
    if (auto listening =
            reinterpret_cast<Listening>(reinterpret_cast<void*>(GetProcAddress(core, "UiaClientsAreListening"))))
        std::printf("[ UIA client ] UiaClientsAreListening() answers %d\n", listening());
    void* node = nullptr;
    const HRESULT hr = from_handle(editor_window, &node);
    // Handled before step(), which would count a success without a result as a failure. Here it is
    // a known gap of this Wine and is noted as one.
    if (SUCCEEDED(hr) && node == nullptr) {
        std::printf(
            "[ UIA client ] UiaNodeFromHandle(editor window): this Wine answers S_OK without a node, "
            "step skipped with the node's properties\n");
        steps.lacking.push_back("UiaNodeFromHandle gives no node");
        return;
    }
    if (!steps.step("UiaNodeFromHandle(editor window)", hr, node != nullptr)) return;
    VARIANT v;
    VariantInit(&v);
    if (steps.step("UiaGetPropertyValue(Name)", get_property(node, UIA_NamePropertyId, &v))) {
        const std::string name = v.vt == VT_BSTR ? narrow(v.bstrVal) : "";
        std::printf("[ UIA client ] the window's name through the node: \"%s\"\n", name.c_str());
        EXPECT_EQ(name, "Skarnvel") << "the name comes from the editor's fragment root";
    }
    // Frees the text and empties the variant, so the same variable can take the next property.
    VariantClear(&v);
    if (steps.step("UiaGetPropertyValue(ControlType)", get_property(node, UIA_ControlTypePropertyId, &v))) {
        std::printf("[ UIA client ] the window's control type through the node: %ld\n",
                    v.vt == VT_I4 ? static_cast<long>(v.lVal) : -1L);
        // Anything but an integer counts as 0 here, which cannot match the expected control type.
        EXPECT_EQ(v.vt == VT_I4 ? v.lVal : 0, uia::control::pane);
    }
    VariantClear(&v);
    if (steps.step("UiaGetPropertyValue(ProviderDescription)",
                   get_property(node, UIA_ProviderDescriptionPropertyId, &v)))
        std::printf("[ UIA client ] providers behind the node: \"%s\"\n",
                    v.vt == VT_BSTR ? narrow(v.bstrVal).c_str() : "");
    VariantClear(&v);
    // The paths that return earlier have no node to give back; from here on exactly one is held.
    release(node);
}

// Runs `work` on a thread of its own, as a screen reader's calls arrive, while this thread
// keeps the host's message loop going (`tick` about every 33 ms).
template <class Work, class Tick>
void as_client(Work&& work, Tick&& tick) {
    std::atomic<bool> finished{false};
    std::thread client([&] {
        // COM is set up per thread, so the new thread has to initialize it before the client's
        // first call and close it on that same thread.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        work();
        CoUninitialize();
        finished = true;
    });
    // The window belongs to this thread, and requests for its providers reach it as messages. If
    // this thread simply waited in join(), the client's call and the join would block each other;
    // the deadline turns such a hang into a failed test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!finished && std::chrono::steady_clock::now() < deadline) pump(30, tick);
    ASSERT_TRUE(finished) << "the client's calls did not come back within 60 s";
    client.join();
}

// Reads the editor window through UI Automation's client: the element of the window, its
// children with their names, then Distortion set to 0.8 and the footswitch invoked. Returns
// which of the two actions ran, for the caller to check what the host got.
struct ClientActions {
    bool set_value = false, invoke = false;
};
template <class Tick>
ClientActions read_and_work_with_client(HWND editor_window, Tick&& tick) {
    ClientActions acted;
    // Filled on the client's thread and read on this one only after as_client() has returned, so
    // the lists need no lock.
    ClientSteps steps;
    as_client(
        [&] {
            read_with_node_api(editor_window, steps);
            Ref<IUIAutomation> automation;
            // Leaving the lambda early also leaves the actions in `acted` at false, so the callers
            // check only what was really done.
            if (!create_automation(automation, &steps)) return;
            Ref<IUIAutomationElement> window;
            if (!steps.step("IUIAutomation::ElementFromHandle",
                            automation->ElementFromHandle(editor_window, window.out()), window.p != nullptr))
                return;
            VARIANT name;
            VariantInit(&name);
            if (steps.step("IUIAutomationElement::GetCurrentPropertyValue(Name) of the window",
                           window->GetCurrentPropertyValue(UIA_NamePropertyId, &name)))
                std::printf("[ UIA client ] the window's name: \"%s\"\n",
                            name.vt == VT_BSTR ? narrow(name.bstrVal).c_str() : "");
            VariantClear(&name);
            Ref<IUIAutomationCondition> all;
            if (!steps.step("IUIAutomation::CreateTrueCondition", automation->CreateTrueCondition(all.out()),
                            all.p != nullptr))
                return;
            Ref<IUIAutomationElementArray> children;
            if (!steps.step("IUIAutomationElement::FindAll(children)",
                            window->FindAll(uia::scope_children, all.p, children.out()), children.p != nullptr))
                return;
            int count = 0;
            children->get_Length(&count);
            std::printf("[ UIA client ] the window has %d children\n", count);
            EXPECT_GE(count, 10) << "the controls (and the voicing's group) are the window's children";
            Ref<IUIAutomationElement> distortion_element, footswitch;
            // Each child is released at the end of its round, except the two that the swaps below
            // move into the outer variables. The footswitch is recognized by the beginning of its
            // name, which is the same whether it is engaged or bypassed.
            for (int i = 0; i < count; ++i) {
                Ref<IUIAutomationElement> child;
                if (FAILED(children->GetElement(i, child.out())) || !child) continue;
                VARIANT n, type;
                VariantInit(&n);
                VariantInit(&type);
                child->GetCurrentPropertyValue(UIA_NamePropertyId, &n);
                child->GetCurrentPropertyValue(UIA_ControlTypePropertyId, &type);
                const std::string text = n.vt == VT_BSTR ? narrow(n.bstrVal) : "";
                const int control = type.vt == VT_I4 ? type.lVal : 0;
                VariantClear(&n);
                VariantClear(&type);
                EXPECT_FALSE(text.empty()) << "child " << i;
                if (control == uia::control::slider && text.find("DISTORTION") != std::string::npos)
                    std::swap(distortion_element.p, child.p);
                else if (control == uia::control::check_box && text.rfind("Skarnvel", 0) == 0)
                    std::swap(footswitch.p, child.p);
            }
            // The assertion leaves only this lambda. The summary below is still printed, and the
            // callers go on with actions that did not run.
            ASSERT_TRUE(distortion_element) << "Distortion is read by the client as a slider";
            ASSERT_TRUE(footswitch) << "the footswitch is read by the client as a check box";
            Ref<IUnknown> pattern;
            if (steps.step("IUIAutomationElement::GetCurrentPattern(RangeValue)",
                           distortion_element->GetCurrentPattern(UIA_RangeValuePatternId, pattern.out()),
                           pattern.p != nullptr)) {
                // If the interface is missing, the Ref is empty and the first step returns false,
                // so && keeps SetValue() from being called through a null pointer.
                auto range = query<IUIAutomationRangeValuePattern>(pattern.p, iid_range_pattern);
                if (steps.step("QueryInterface(IUIAutomationRangeValuePattern)", range ? S_OK : E_NOINTERFACE) &&
                    steps.step("IUIAutomationRangeValuePattern::SetValue(0.8)", range->SetValue(0.8)))
                    acted.set_value = true;
            }
            // `pattern` is used a second time: out() releases the range pattern before the invoke
            // pattern takes its place.
            if (steps.step("IUIAutomationElement::GetCurrentPattern(Invoke)",
                           footswitch->GetCurrentPattern(UIA_InvokePatternId, pattern.out()), pattern.p != nullptr)) {
                auto invoke = query<IUIAutomationInvokePattern>(pattern.p, iid_invoke_pattern);
                if (steps.step("QueryInterface(IUIAutomationInvokePattern)", invoke ? S_OK : E_NOINTERFACE) &&
                    steps.step("IUIAutomationInvokePattern::Invoke", invoke->Invoke()))
                    acted.invoke = true;
            }
        },
        tick);
    std::printf("[ UIA client ] %zu steps done, %zu not implemented by this Wine\n", steps.done.size(),
                steps.lacking.size());
    for (const auto& s : steps.lacking) std::printf("[ UIA client ]   skipped: %s\n", s.c_str());
    return acted;
}

TEST(WindowsUiAutomation, ClapEditorThroughTheClient) {
    ClapLibrary library;
    ClapEditor e(library);
    ASSERT_TRUE(e.open());
    e.run(200);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr);
    // While the client works on its own thread, the host's timer keeps firing on this one, so the
    // editor goes on getting its frames.
    const auto acted = read_and_work_with_client(child, [&] { e.tick(); });
    // Lets the last edits pass through the editor's frames before they are collected below.
    e.run(300);
    const auto* params = e.plugin->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    OutputEvents out;
    params->flush(e.p(), nullptr, out.list());
    // One flush returns the events of both actions, so they are separated by parameter. Their
    // order within each gesture is kept.
    auto gesture_of = [&](clap_id id) {
        std::vector<OutputEvent> g;
        for (const auto& ev : out.events)
            if (ev.param_id == id) g.push_back(ev);
        return g;
    };
    // Depends on what the installed Wine can do: an action that was skipped has sent nothing, so
    // there is nothing to check.
    if (acted.set_value) {
        const auto g = gesture_of(distortion);
        ASSERT_EQ(g.size(), 3u) << "SetValue(0.8) is one complete gesture";
        EXPECT_EQ(g[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
        EXPECT_EQ(g[1].type, CLAP_EVENT_PARAM_VALUE);
        EXPECT_NEAR(g[1].value, 0.8, 1e-6);
        EXPECT_EQ(g[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    }
    if (acted.invoke) {
        const auto g = gesture_of(skarnvel::plugin::param_id::bypass);
        ASSERT_EQ(g.size(), 3u) << "Invoke on the footswitch is one complete gesture";
        EXPECT_NEAR(g[1].value, 1.0, 1e-6);
    }
    e.close();
}

TEST(WindowsUiAutomation, Vst3EditorThroughTheClient) {
    vst3host::Module module;
    Vst3Editor e(module);
    HWND child = e.open();
    ASSERT_NE(child, nullptr);
    // Opening may have caused calls; the comparison below needs exactly the three that belong to
    // SetValue().
    e.handler.calls.clear();
    const auto acted = read_and_work_with_client(child, [] {});
    pump(300);
    if (acted.set_value) {
        std::vector<vst3host::ComponentHandler::Call> g;
        // VST3 reports edits directly to the handler, so unlike in the CLAP test nothing has to be
        // flushed. Calls made for the footswitch are left out here.
        for (const auto& c : e.handler.calls)
            if (c.id == static_cast<sv::ParamID>(distortion)) g.push_back(c);
        using Kind = vst3host::ComponentHandler::Kind;
        ASSERT_EQ(g.size(), 3u) << "SetValue(0.8) is one complete gesture";
        EXPECT_EQ(g[0].kind, Kind::Begin);
        EXPECT_EQ(g[1].kind, Kind::Perform);
        EXPECT_NEAR(g[1].value, 0.8, 1e-6);
        EXPECT_EQ(g[2].kind, Kind::End);
    }
    EXPECT_TRUE(e.remove());
}

// Fifty editors opened and closed while a client holds their elements, every second one
// after the host destroyed its window: no provider outlives the references its clients hold,
// and what they hold answers "not available" once the editor is closed.
TEST(WindowsUiAutomation, FiftyOpenCloseCyclesWithAClientLeaveNoProviderAlive) {
    // Taken before the first editor opens and compared after the last round, so a single provider
    // left over from any round makes the numbers differ.
    const long live_before = UiaBridge::live_providers();
    HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
    using FromHandle = HRESULT(WINAPI*)(HWND, void**);
    using Release = BOOL(WINAPI*)(void*);
    auto node_from_handle =
        reinterpret_cast<FromHandle>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeFromHandle")));
    auto node_release = reinterpret_cast<Release>(reinterpret_cast<void*>(GetProcAddress(core, "UiaNodeRelease")));
    ASSERT_NE(node_from_handle, nullptr);
    ASSERT_NE(node_release, nullptr);
    for (int round = 0; round < 50; ++round) {
        OpenEditor e;
        ASSERT_NE(e.bridge, nullptr) << "round " << round;
        std::vector<Seen> held = e.tree();  // an in-process client holding every element
        ASSERT_FALSE(held.empty());
        // UI Automation's own client, holding the window's node (the flat client functions Wine
        // implements) and, where there is one, the IUIAutomation element and its children.
        void* node = nullptr;
        Ref<IUIAutomation> automation;
        Ref<IUIAutomationElement> window;
        Ref<IUIAutomationElementArray> children;
        HWND hwnd = reinterpret_cast<HWND>(e.window->native_window());
        // The client's calls run on another thread while this one dispatches messages and draws
        // frames, which the window needs in order to answer. The results are written to variables
        // out here, so they are still held when the editor closes.
        as_client(
            [&] {
                if (node_from_handle != nullptr) node_from_handle(hwnd, &node);
                if (!create_automation(automation, nullptr) ||
                    FAILED(automation->ElementFromHandle(hwnd, window.out())) || !window)
                    return;
                Ref<IUIAutomationCondition> all;
                if (SUCCEEDED(automation->CreateTrueCondition(all.out())) && all)
                    window->FindAll(uia::scope_children, all.p, children.out());
            },
            [&] { e.window->idle(); });
        if (round == 0)
            std::printf("[ UIA client ] attached through %s%s\n", node != nullptr ? "UiaNodeFromHandle" : "no node",
                        window ? " and IUIAutomation::ElementFromHandle" : " (no IUIAutomation in this Wine)");
        EXPECT_NE(node, nullptr) << "round " << round << ": Wine's client holds the window's node";
        // Rounds 1, 3, 5 and so on, 25 of the 50. Here the native window is already gone when the
        // editor closes, and one more frame is drawn in between to cover a timer that fires late.
        if (round % 2 == 1) {
            e.parent.destroy();  // the host destroys its window first
            e.frames(1);
        }
        // Closed on purpose while `held`, the node and any client elements still refer to it. Only
        // after the check below are those references given up.
        e.window.reset();
        UiaRect r{};
        EXPECT_EQ(held.front().fragment->get_BoundingRectangle(&r), uia::element_not_available) << "round " << round;
        children.reset();
        window.reset();
        automation.reset();
        // The last of the client's references in this round; `held` goes at the end of the loop
        // body, before `e`, because it was declared after it.
        if (node != nullptr) node_release(node);
    }
    EXPECT_EQ(UiaBridge::live_providers(), live_before);
}

}  // namespace
