// The editor on Windows as hosts drive it, under Wine: CLAP "clap.gui" with API "win32" and the
// VST3 view with "HWND", each embedded in a parent window this test creates. Opening, sizes
// from the smallest to beyond the largest, closing and reopening, several editors at once, a
// parent destroyed before the editor, a click and drag on a knob that reaches the host as one
// complete gesture, and a screenshot of the window checked pixel by pixel (and kept as PNG).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "clap_host_harness.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "vst3_host_harness.h"

#include "editor/editor.h"
#include "editor/editor_context.h"
#include "editor/face.h"
#include "framework/gui/editor_window.h"
#include "plugin/params.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

using namespace skarnvel::test;
namespace sb = Steinberg;
namespace sv = Steinberg::Vst;

constexpr int distortion = 67;
constexpr int knob_x = 368, knob_y = 196;  // the DISTORTION dial's centre at 1080 x 720

// ---- the host's side of Windows ----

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

std::pair<int, int> client_size(HWND hwnd) {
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
void pump(int ms) {
    pump(ms, [] {});
}

// A picture of the editor window, RGBA rows top to bottom.
struct Shot {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    [[nodiscard]] std::array<int, 3> at(int x, int y) const {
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

bool close_to(const std::array<int, 3>& a, const std::array<int, 3>& b, int tolerance = 2) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(a[i] - b[i]) > tolerance) return false;
    return true;
}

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
    explicit HostTimers(TestHost& host) : host_(host) {
        registry()[host.host()] = this;
        table_.register_timer = [](const clap_host_t* h, std::uint32_t period, clap_id* id) {
            if (id == nullptr) return false;
            auto& self = *registry().at(h);
            *id = self.next_id_++;
            self.timers[*id] = period;
            return true;
        };
        table_.unregister_timer = [](const clap_host_t* h, clap_id id) { return registry().at(h)->timers.erase(id) == 1; };
        host.provide(CLAP_EXT_TIMER_SUPPORT, &table_);
    }
    ~HostTimers() { registry().erase(host_.host()); }
    HostTimers(const HostTimers&) = delete;
    HostTimers& operator=(const HostTimers&) = delete;

    void fire(const clap_plugin_t* plugin) {
        const auto* ext = static_cast<const clap_plugin_timer_support_t*>(
            plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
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
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(e.gui->get_preferred_api(p, &api, &floating));
    EXPECT_STREQ(api, CLAP_WINDOW_API_WIN32);
    EXPECT_FALSE(floating);
    EXPECT_EQ(e.plugin->extension<void>(CLAP_EXT_POSIX_FD_SUPPORT), nullptr) << "no file descriptors on Windows";
    EXPECT_NE(e.plugin->extension<void>(CLAP_EXT_TIMER_SUPPORT), nullptr);

    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_WIN32, true));
    EXPECT_FALSE(e.gui->create(p, CLAP_WINDOW_API_X11, false));
    // Junk parents: nothing opens, nothing breaks, and a real parent still works afterwards.
    ASSERT_TRUE(e.gui->create(p, CLAP_WINDOW_API_WIN32, false));
    e.created = true;
    clap_window_t junk{};
    junk.api = CLAP_WINDOW_API_WIN32;
    junk.win32 = reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7ff0));
    EXPECT_FALSE(e.gui->set_parent(p, &junk));
    junk.win32 = nullptr;
    EXPECT_FALSE(e.gui->set_parent(p, &junk));
    junk.api = CLAP_WINDOW_API_X11;
    junk.x11 = reinterpret_cast<std::uintptr_t>(e.parent.hwnd());
    EXPECT_FALSE(e.gui->set_parent(p, &junk));
    EXPECT_FALSE(e.gui->set_parent(p, nullptr));
    EXPECT_TRUE(e.parent.children().empty());
    e.close();

    ASSERT_TRUE(e.open());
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
    for (const Case c : {Case{810, 540, 810, 540}, Case{1620, 1080, 1620, 1080}, Case{5000, 5000, 1620, 1080},
                         Case{1, 1, 810, 540}, Case{1620, 720, 1620, 720}, Case{1080, 720, 1080, 720}}) {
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
    pump(150, [&] {
        a.tick();
        c->tick();
    });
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
    EXPECT_TRUE(e.gui->get_size(e.p(), &w, &h));
    e.gui->set_size(e.p(), 900, 600);
    e.close();
    // The same plug-in opens again in a new window.
    ParentWindow again;
    ASSERT_TRUE(e.gui->create(e.p(), CLAP_WINDOW_API_WIN32, false));
    e.created = true;
    clap_window_t w32{};
    w32.api = CLAP_WINDOW_API_WIN32;
    w32.win32 = again.hwnd();
    ASSERT_TRUE(e.gui->set_parent(e.p(), &w32));
    EXPECT_TRUE(e.gui->show(e.p()));
    e.run(100);
    EXPECT_NE(again.child(), nullptr);
    e.close();
}

TEST(WindowsClapEditor, ClickAndDragOnAKnobIsOneCompleteGestureForTheHost) {
    ClapLibrary library;
    ClapEditor e(library);
    ASSERT_TRUE(e.open());
    e.run(200);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr);
    const int flushes = e.host.flush_requests;
    drag_up(child, knob_x, knob_y, 6, [&] { e.tick(); });
    EXPECT_GT(e.host.flush_requests, flushes) << "a host that is not processing is asked to flush";

    const auto* params = e.plugin->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    OutputEvents out;
    params->flush(e.p(), nullptr, out.list());
    ASSERT_GE(out.events.size(), 3u);
    EXPECT_EQ(out.events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
    for (const auto& event : out.events) EXPECT_EQ(event.param_id, static_cast<clap_id>(distortion));
    double now = 0.0;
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
    ParentWindow::keys().clear();
    const LPARAM f5_down = 1 | (MapVirtualKeyW(VK_F5, MAPVK_VK_TO_VSC) << 16);
    PostMessageW(child, WM_KEYDOWN, VK_F5, f5_down);
    PostMessageW(child, WM_KEYUP, VK_F5, f5_down | (1u << 30) | (1u << 31));
    e.run(200);
    const auto& keys = ParentWindow::keys();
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
    EXPECT_EQ(e.plugin->extension<void>(CLAP_EXT_TIMER_SUPPORT), nullptr);
    ASSERT_TRUE(e.open());
    pump(300);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr);
    drag_up(child, knob_x, knob_y, 4, [] {});
    const auto* params = e.plugin->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
    OutputEvents out;
    params->flush(e.p(), nullptr, out.list());
    ASSERT_GE(out.events.size(), 3u);
    EXPECT_EQ(out.events.front().type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(out.events.back().type, CLAP_EVENT_PARAM_GESTURE_END);
}

// ---- VST3 ----

// The SDK's interfaces are COM-style, without virtual destructors.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class PlugFrame : public sb::IPlugFrame {
  public:
    sb::tresult PLUGIN_API queryInterface(const sb::TUID iid, void** obj) override {
        if (obj == nullptr) return sb::kInvalidArgument;
        *obj = nullptr;
        if (!vst3host::iid_is<sb::FUnknown>(iid) && !vst3host::iid_is<sb::IPlugFrame>(iid)) return sb::kNoInterface;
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
    EXPECT_EQ(e.view->isPlatformTypeSupported(nullptr), sb::kInvalidArgument);
    EXPECT_NE(e.view->attached(e.parent.hwnd(), sb::kPlatformTypeX11EmbedWindowID), sb::kResultOk);
    EXPECT_NE(e.view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(0x7ff0)), sb::kPlatformTypeHWND),
              sb::kResultOk);
    EXPECT_TRUE(e.parent.children().empty());

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(e.attach()) << "round " << round;
        EXPECT_NE(e.view->attached(e.parent.hwnd(), sb::kPlatformTypeHWND), sb::kResultOk) << "attached twice";
        pump(150);  // the host's message loop alone: no run-loop interface on Windows
        HWND child = e.parent.child();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(client_size(child), std::make_pair(1080, 720));
        EXPECT_TRUE(e.remove());
        EXPECT_FALSE(IsWindow(child));
    }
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
        ASSERT_EQ(e.view->checkSizeConstraint(&r), sb::kResultTrue);
        EXPECT_EQ(r.getWidth(), c.want_w);
        EXPECT_EQ(r.getHeight(), c.want_h);
        sb::ViewRect asked(0, 0, c.w, c.h);
        ASSERT_EQ(e.view->onSize(&asked), sb::kResultOk);
        pump(60);
        EXPECT_EQ(client_size(e.parent.child()), std::make_pair(c.want_w, c.want_h)) << c.w << "x" << c.h;
    }
    // The host's scale keeps the logical size and asks the frame for the new pixel size.
    void* obj = nullptr;
    ASSERT_EQ(e.view->queryInterface(sb::IPlugViewContentScaleSupport::iid, &obj), sb::kResultOk);
    auto* scale = static_cast<sb::IPlugViewContentScaleSupport*>(obj);
    sb::ViewRect r(0, 0, 1080, 720);
    e.view->onSize(&r);
    EXPECT_EQ(scale->setContentScaleFactor(1.5f), sb::kResultOk);
    pump(60);
    EXPECT_EQ(client_size(e.parent.child()), std::make_pair(1620, 1080));
    scale->release();
}

TEST(WindowsVst3Editor, ClickAndDragOnAKnobIsOneCompleteGestureForTheHost) {
    vst3host::Module module;
    Vst3Editor e(module);
    ASSERT_TRUE(e.attach());
    pump(300);
    HWND child = e.parent.child();
    ASSERT_NE(child, nullptr);
    e.handler.calls.clear();
    drag_up(child, knob_x, knob_y, 6, [] {});
    const auto& calls = e.handler.calls;
    ASSERT_GE(calls.size(), 3u);
    using Kind = vst3host::ComponentHandler::Kind;
    EXPECT_EQ(calls.front().kind, Kind::Begin);
    EXPECT_EQ(calls.back().kind, Kind::End);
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
    using skarnvel::framework::gui::EditorWindow;
    skarnvel::plugin::SkarnvelParams params;
    auto editor = skarnvel::editor::create(params);
    ShotContext context(params);
    ParentWindow parent;
    auto window = EditorWindow::open(*editor.face, context, reinterpret_cast<std::uintptr_t>(parent.hwnd()),
                                     {1620, 720}, 1.0);
    ASSERT_NE(window, nullptr) << "no OpenGL 3.2 window under Wine";
    window->show();
    for (int i = 0; i < 4; ++i) {  // art and fonts arrive with the first frames
        window->idle();
        pump(30);
    }
    EXPECT_EQ(client_size(parent.child()), std::make_pair(1620, 720));
    Shot shot;
    shot.rgba = window->capture_frame();
    ASSERT_EQ(shot.rgba.size(), std::size_t{1620} * 720 * 4);
    shot.width = 1620;
    shot.height = 720;
    EXPECT_TRUE(shot.write_png(output_dir() + "/windows-wine.png"));
    const std::array<int, 3> bar{0x07, 0x09, 0x0B};
    // Bars of 270 pixels on each side of a 1080-pixel face.
    for (const auto& [x, y] : {std::pair{10, 10}, std::pair{260, 360}, std::pair{1360, 700}, std::pair{1610, 10}})
        EXPECT_TRUE(close_to(shot.at(x, y), bar)) << x << "," << y;
    int plate = 0;
    for (const auto& [x, y] : {std::pair{300, 300}, std::pair{810, 360}, std::pair{600, 650}, std::pair{1200, 100}})
        plate += close_to(shot.at(x, y), bar, 6) ? 0 : 1;
    EXPECT_EQ(plate, 4) << "the plate is drawn between the bars";
    window.reset();
    EXPECT_TRUE(parent.children().empty());
}

}  // namespace
