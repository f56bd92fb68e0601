// Every control of the face worked as a user works it (the walk of face_walk.h), under Wine:
// pointer, wheel and key messages posted to the editor's own window as the system delivers
// them, in the CLAP and the VST3 editor loaded from the built DLL. The host's side is checked
// after each case (gestures and values); the window's picture is held against the off-screen
// face only on Linux, where the same walk runs.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "clap_host_menu.h"
#include "editor_fixture.h"
#include "face_walk.h"
#include "face_walk_clap.h"
#include "face_walk_vst3.h"
#include "vst3_host_menu.h"

namespace {

using namespace editor_test;
using namespace face_walk;

// One step of input, then the host's message loop for this long.
constexpr int step_ms = 40;

class WindowsHost : public FaceHost {
  public:
    [[nodiscard]] virtual HWND child() = 0;
    virtual void tick() = 0;
};

class ClapHost final : public WindowsHost {
  public:
    explicit ClapHost(ClapLibrary& library) : editor_(library) {
        editor_.host.provide(CLAP_EXT_CONTEXT_MENU, &menu_.table);
        if (editor_.gui == nullptr) return;
        const auto* params = editor_.plugin->extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        params_.read(editor_.p(), params);
        if (params != nullptr && editor_.open()) editor_.run(300);
    }
    HWND child() override { return editor_.parent.child(); }
    void tick() override { editor_.tick(); }
    double value(std::uint32_t id) override { return params_.value(id); }
    std::vector<Edit> take_edits() override { return params_.take_edits(); }
    std::vector<Popup> take_popups() override { return face_walk::take_popups(menu_); }

  private:
    HostMenu menu_;
    ClapEditor editor_;
    ClapParams params_;
};

class Vst3Host final : public WindowsHost {
  public:
    explicit Vst3Host(vst3host::Module& module) : editor_(module) {
        editor_.plugin.controller->setComponentHandler(&handler_);
        child_ = editor_.open();
    }
    ~Vst3Host() override { editor_.plugin.controller->setComponentHandler(nullptr); }
    Vst3Host(const Vst3Host&) = delete;
    Vst3Host& operator=(const Vst3Host&) = delete;

    HWND child() override { return child_; }
    void tick() override {}  // no run loop on Windows: the window times its own frames
    double value(std::uint32_t id) override { return editor_.plugin.controller->getParamNormalized(id); }
    std::vector<Edit> take_edits() override { return face_walk::take_edits(handler_); }
    std::vector<Popup> take_popups() override { return face_walk::take_popups(handler_); }

  private:
    vst3host::MenuHandler handler_;  // outlives the plug-in's reference to it
    Vst3Editor editor_;
    HWND child_ = nullptr;
};

UINT virtual_key(KeyName name) {
    switch (name) {
        case KeyName::Tab:
            return VK_TAB;
        case KeyName::Right:
            return VK_RIGHT;
        case KeyName::Left:
            return VK_LEFT;
        case KeyName::Up:
            return VK_UP;
        case KeyName::Down:
            return VK_DOWN;
        case KeyName::PageUp:
            return VK_PRIOR;
        case KeyName::PageDown:
            return VK_NEXT;
        case KeyName::Home:
            return VK_HOME;
        case KeyName::End:
            return VK_END;
        case KeyName::Space:
            return VK_SPACE;
        case KeyName::Enter:
            return VK_RETURN;
        case KeyName::Escape:
            return VK_ESCAPE;
        case KeyName::F10:
            return VK_F10;
        case KeyName::Menu:
            return VK_APPS;
    }
    return 0;
}

// Messages posted to the editor's window, with the thread's key state holding the modifiers
// (which is where a window reads them from) and the cursor where the pointer is.
class PostedHands final : public Hands {
  public:
    explicit PostedHands(WindowsHost& host) : host_(host), child_(host.child()) {}

    void run(int ms) {
        pump(ms, [this] { host_.tick(); });
    }
    void move(Spot at) override {
        place(at);
        post(WM_MOUSEMOVE, buttons_, at);
    }
    void click(Spot at, Button b, bool ctrl) override {
        hold(VK_CONTROL, ctrl);
        move(at);
        const bool primary = b == Button::Primary;
        post(primary ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, keys() | (primary ? MK_LBUTTON : MK_RBUTTON), at);
        post(primary ? WM_LBUTTONUP : WM_RBUTTONUP, keys(), at);
        hold(VK_CONTROL, false);
    }
    void double_click(Spot at) override {
        move(at);
        for (int i = 0; i < 2; ++i) {
            PostMessageW(child_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
            PostMessageW(child_, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
        }
        run(4 * step_ms);
    }
    void wheel(Spot at, bool up) override {
        move(at);
        POINT screen{at.x, at.y};
        ClientToScreen(child_, &screen);
        const auto delta = static_cast<WORD>(static_cast<SHORT>(up ? WHEEL_DELTA : -WHEEL_DELTA));
        PostMessageW(child_, WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(screen.x, screen.y));
        run(step_ms);
    }
    void drag(Spot from, int dy, bool shift) override {
        hold(VK_SHIFT, shift);
        move(from);
        buttons_ = MK_LBUTTON;
        post(WM_LBUTTONDOWN, keys() | MK_LBUTTON, from);
        for (int step = 1; step <= 4; ++step) move({from.x, from.y + dy * step / 4});
        buttons_ = 0;
        post(WM_LBUTTONUP, keys(), {from.x, from.y + dy});
        hold(VK_SHIFT, false);
    }
    void key(const Key& k) override {
        hold(VK_SHIFT, k.shift);
        hold(VK_CONTROL, k.ctrl);
        const UINT vk = virtual_key(k.name);
        const bool system = vk == VK_F10;
        const bool extended = vk == VK_APPS || vk == VK_RIGHT || vk == VK_LEFT || vk == VK_UP || vk == VK_DOWN ||
                              vk == VK_PRIOR || vk == VK_NEXT || vk == VK_HOME || vk == VK_END;
        const LPARAM down =
            1 | static_cast<LPARAM>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC) << 16) | (extended ? 1 << 24 : 0);
        PostMessageW(child_, system ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, down);
        run(step_ms);
        PostMessageW(child_, system ? WM_SYSKEYUP : WM_KEYUP, vk, down | (1 << 30) | static_cast<LPARAM>(1u << 31));
        run(step_ms);
        hold(VK_CONTROL, false);
        hold(VK_SHIFT, false);
    }
    void settle() override { run(2 * step_ms); }
    void wait(double seconds) override { run(static_cast<int>(seconds * 1000.0)); }

  private:
    void place(Spot at) {
        POINT screen{at.x, at.y};
        ClientToScreen(child_, &screen);
        SetCursorPos(screen.x, screen.y);
    }
    void post(UINT msg, WPARAM w, Spot at) {
        PostMessageW(child_, msg, w, MAKELPARAM(at.x, at.y));
        run(step_ms);
    }
    static void hold(int vk, bool down) {
        BYTE state[256] = {};
        GetKeyboardState(state);
        const BYTE held = down ? 0x80 : 0x00;
        state[vk] = held;
        state[vk == VK_SHIFT ? VK_LSHIFT : VK_LCONTROL] = held;
        SetKeyboardState(state);
    }
    static WPARAM keys() {
        WPARAM w = 0;
        if ((GetKeyState(VK_SHIFT) & 0x8000) != 0) w |= MK_SHIFT;
        if ((GetKeyState(VK_CONTROL) & 0x8000) != 0) w |= MK_CONTROL;
        return w;
    }
    WindowsHost& host_;
    HWND child_;
    WPARAM buttons_ = 0;
};

void every_control_and_key(WindowsHost& host) {
    ASSERT_NE(host.child(), nullptr);
    PostedHands hands(host);
    // A click on the bare plate gives the editor the keyboard and drops the face's focus.
    hands.click(Places::plate(), Button::Primary, false);
    host.take_edits();
    walk(host, hands, nullptr);
}

TEST(WindowsFaceInput, EveryControlAndKeyThroughTheClapEditor) {
    ClapLibrary library;
    ASSERT_TRUE(library.ok()) << library.error();
    ClapHost host(library);
    every_control_and_key(host);
}

TEST(WindowsFaceInput, EveryControlAndKeyThroughTheVst3Editor) {
    vst3host::Module module;
    Vst3Host host(module);
    every_control_and_key(host);
}

}  // namespace
