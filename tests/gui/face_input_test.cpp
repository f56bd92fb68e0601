// Every control of the face worked as a user works it (the walk of face_walk.h): real pointer
// and key input through the X server (XTest) into the editor's own window, in the CLAP and the
// VST3 editor loaded from the built bundles. After each case the window must show what the face
// draws off-screen for the same state, within 1 in any channel.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor.h"
#include "editor/face.h"
#include "plugin/params.h"
#include "face_walk.h"
#include "face_walk_clap.h"
#include "face_walk_vst3.h"
#include "window/offscreen_egl.h"

#include "clap_editor.h"
#include "clap_host_menu.h"
#include "pluginterfaces/gui/iplugview.h"
#include "vst3_frame.h"
#include "vst3_host_harness.h"
#include "vst3_host_menu.h"
// X11 last: its macros clash with names in the headers above.
#include "x_server.h"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace skarnvel;
using namespace face_walk;
namespace sb = Steinberg;
namespace sv = Steinberg::Vst;

// A host with the editor open in a window of the tests' X server.
class HostUnderTest : public face_walk::FaceHost {
  public:
    // False when any step of opening the editor failed; the test asserts it before it asks for the
    // window or sends input.
    [[nodiscard]] virtual bool opened() const = 0;
    // One turn of the host's run loop: X events read, one frame's timer.
    virtual void tick() = 0;
    // The editor's own window, not the parent it is embedded in. The test takes 0 to mean that
    // there is none.
    [[nodiscard]] virtual Window window() = 0;
};

// menu_ is declared before editor_, so it is destroyed after it, and the table pointer handed to
// the host stays valid while the editor is torn down.
class ClapHost final : public HostUnderTest {
  public:
    ClapHost(test::ClapLibrary& library, Display* dpy) : editor_(library, dpy) {
        editor_.host.provide(CLAP_EXT_CONTEXT_MENU, &menu_.table);
        const auto* params = editor_.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        // Returning here leaves opened_ false, which is how a missing params extension or GUI
        // reaches the test.
        if (params == nullptr || editor_.gui == nullptr) return;
        params_.read(editor_.plugin.get(), params);
        opened_ = editor_.open();
    }
    [[nodiscard]] bool opened() const override { return opened_; }
    void tick() override { editor_.run(1); }
    Window window() override { return editor_.child_window(); }
    double value(std::uint32_t id) override { return params_.value(id); }
    std::vector<Edit> take_edits() override { return params_.take_edits(); }
    std::vector<Popup> take_popups() override { return face_walk::take_popups(menu_); }

  private:
    test::HostMenu menu_;
    guitest::Editor editor_;
    ClapParams params_;
    bool opened_ = false;
};

// plugin_ is the first member and so the last destroyed: handler_ and frame_ go before it. The
// destructor therefore detaches both by hand while they still exist.
class Vst3Host final : public HostUnderTest {
  public:
    Vst3Host(vst3host::Module& module, Display* dpy) : plugin_(module), dpy_(dpy) {
        plugin_.controller->setComponentHandler(&handler_);
        view_ = plugin_.controller->createView(sv::ViewType::kEditor);
        if (view_ == nullptr) return;
        parent_ = guitest::XServer::get()->make_parent(1620, 1080);
        view_->setFrame(&frame_);
        // The X window id itself travels in the pointer argument; it is not the address of
        // parent_.
        opened_ = view_->attached(reinterpret_cast<void*>(parent_), sb::kPlatformTypeX11EmbedWindowID) == sb::kResultOk;
    }
    // The order matters. The view is removed only if it was attached, then loses its frame and is
    // released, and only then is the parent destroyed, because XDestroyWindow takes all child
    // windows with it. The final XSync makes the server finish this before the destructor returns.
    ~Vst3Host() override {
        if (view_ != nullptr) {
            if (opened_) view_->removed();
            view_->setFrame(nullptr);
            view_->release();
        }
        plugin_.controller->setComponentHandler(nullptr);
        if (parent_ != 0) XDestroyWindow(dpy_, parent_);
        XSync(dpy_, False);
    }
    // A copy would release view_ and destroy parent_ a second time.
    Vst3Host(const Vst3Host&) = delete;
    Vst3Host& operator=(const Vst3Host&) = delete;

    [[nodiscard]] bool opened() const override { return opened_; }
    void tick() override {
        // Pushes the requests queued on dpy_, fake input among them, to the server and waits until
        // they are processed, so the frame's turn that follows can find the resulting events.
        XSync(dpy_, False);
        frame_.run(1);
    }
    Window window() override {
        Window root = 0, parent_of = 0, found = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(dpy_, parent_, &root, &parent_of, &children, &count);
        // Only a single child is accepted as the editor's window; with none or several the result
        // stays 0. The list is freed in either case.
        if (count == 1) found = children[0];
        if (children != nullptr) XFree(children);
        return found;
    }
    // Values are normalized, as differing_pixels() feeds them to set_normalized().
    double value(std::uint32_t id) override { return plugin_.controller->getParamNormalized(id); }
    std::vector<Edit> take_edits() override { return face_walk::take_edits(handler_); }
    std::vector<Popup> take_popups() override { return face_walk::take_popups(handler_); }

  private:
    vst3host::Plugin plugin_;
    vst3host::MenuHandler handler_;
    guitest::PlugFrame frame_;
    sb::IPlugView* view_ = nullptr;
    Window parent_ = 0;
    Display* dpy_;
    bool opened_ = false;
};

// ---- input through the X server ----

KeySym keysym(KeyName name) {
    // There is no default case, so a compiler can warn when a KeyName is added without a keysym.
    // The return after the switch covers values outside the enumerators.
    switch (name) {
        case KeyName::Tab:
            return XK_Tab;
        case KeyName::Right:
            return XK_Right;
        case KeyName::Left:
            return XK_Left;
        case KeyName::Up:
            return XK_Up;
        case KeyName::Down:
            return XK_Down;
        case KeyName::PageUp:
            return XK_Page_Up;
        case KeyName::PageDown:
            return XK_Page_Down;
        case KeyName::Home:
            return XK_Home;
        case KeyName::End:
            return XK_End;
        case KeyName::Space:
            return XK_space;
        case KeyName::Enter:
            return XK_Return;
        case KeyName::Escape:
            return XK_Escape;
        case KeyName::F10:
            return XK_F10;
        case KeyName::Menu:
            return XK_Menu;
    }
    return XK_VoidSymbol;
}

// Sends input as XTest events and gives the host turns after it, so that the editor can react
// before the next step. Since the events enter at the server, a key or button left down would stay
// down for whatever runs next.
class XHands final : public face_walk::Hands {
  public:
    XHands(Display* dpy, HostUnderTest& host) : dpy_(dpy), host_(host) {}

    void run(int n) {
        for (int i = 0; i < n; ++i) host_.tick();
    }
    void move(Spot s) override {
        // Screen -1 means the one the pointer is on. The coordinates are relative to the root
        // window and no window origin is added here, so the spots fit only while the editor lies
        // at the root's origin.
        XTestFakeMotionEvent(dpy_, -1, s.x, s.y, CurrentTime);
        run(2);
    }
    void click(Spot s, Button b, bool ctrl) override {
        // The modifier goes down before the button and comes up after it, so that both button
        // events carry it in their state.
        if (ctrl) modifier(XK_Control_L, true);
        move(s);
        const unsigned button = b == Button::Primary ? 1 : 3;
        press(button, true);
        press(button, false);
        if (ctrl) modifier(XK_Control_L, false);
    }
    void double_click(Spot s) override {
        move(s);
        // Both clicks are sent with no host turn in between, so the time a turn takes cannot
        // stretch the gap beyond a double click.
        for (int i = 0; i < 2; ++i) {
            XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
            XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
        }
        run(4);
    }
    void wheel(Spot s, bool up) override {
        move(s);
        // X reports the wheel as buttons, 4 for up and 5 for down; one press and release is one
        // notch.
        press(up ? 4 : 5, true);
        press(up ? 4 : 5, false);
    }
    void drag(Spot from, int dy, bool shift) override {
        if (shift) modifier(XK_Shift_L, true);
        move(from);
        press(1, true);
        // Moves in four parts so the editor sees motion and not one jump. Multiplying before
        // dividing makes the last step land exactly on dy: for dy = 10 the offsets are 2, 5, 7 and
        // 10.
        for (int step = 1; step <= 4; ++step) move({from.x, from.y + dy * step / 4});
        press(1, false);
        if (shift) modifier(XK_Shift_L, false);
    }
    void key(const Key& k) override {
        if (k.shift) modifier(XK_Shift_L, true);
        if (k.ctrl) modifier(XK_Control_L, true);
        const KeyCode code = XKeysymToKeycode(dpy_, keysym(k.name));
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        // Turns between press and release let the editor see the key held down.
        run(2);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        run(2);
        if (k.ctrl) modifier(XK_Control_L, false);
        if (k.shift) modifier(XK_Shift_L, false);
    }
    void settle() override { run(2); }
    void wait(double seconds) override {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // Host turns continue during the wait, about one every 20 ms, so whatever the editor does
        // over time goes on. Zero or negative seconds return at once.
        while (std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            run(1);
        }
    }

  private:
    void press(unsigned b, bool down) {
        XTestFakeButtonEvent(dpy_, b, down ? True : False, CurrentTime);
        run(2);
    }
    void modifier(KeySym sym, bool down) {
        XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), down ? True : False, CurrentTime);
        run(1);
    }
    Display* dpy_;
    HostUnderTest& host_;
};

// ---- what the face shows ----

class Instance final : public editor::EditorContext {
  public:
    plugin::SkarnvelParams& params() noexcept override { return params_; }
    // The reference face draws its meters for zero, so the window can match only while its own
    // meters are at rest.
    float meter(std::uint32_t) const noexcept override { return 0.0f; }
    // Edits are dropped: this context only serves drawing, and the values come from the host under
    // test.
    void begin_edit(std::uint32_t) noexcept override {}
    void perform_edit(std::uint32_t, double) noexcept override {}
    void end_edit(std::uint32_t) noexcept override {}
    plugin::SkarnvelParams params_;
};

// Pixels of the window differing by more than 1 in a channel from the face drawn off-screen
// with the host's values and the given view state, with no pointer and no focus on it; only
// inside `region` when one is given.
int differing_pixels(Display* dpy, Window w, HostUnderTest& host, const FaceState& state, std::string& error,
                     std::optional<ui::Rect> region = std::nullopt) {
    Instance instance;
    // Copies every parameter from the host, so a value the window shows but the host never
    // received appears as differing pixels.
    for (const auto& info : plugin::param_infos()) instance.params_.set_normalized(info.id, host.value(info.id));
    editor::Editor editor = editor::create(instance.params_);
    editor.face->high_contrast = state.high_contrast;
    editor.face->reduced_motion = state.reduced_motion;
    editor.face->preset_menu_open = state.menu_open;
    const window::OffscreenResult want = window::render_offscreen(*editor.face, instance, window_width, window_height);
    error = want.error;
    // Failures return -1, which can't be mistaken for a count and so fails a comparison with 0;
    // the reason is in error.
    if (!want.error.empty()) return -1;
    XSync(dpy, False);
    XImage* shown = XGetImage(dpy, w, 0, 0, window_width, window_height, AllPlanes, ZPixmap);
    if (shown == nullptr) {
        error = "XGetImage failed";
        return -1;
    }
    int differing = 0;
    for (int y = 0; y < window_height; ++y) {
        for (int x = 0; x < window_width; ++x) {
            // A pixel counts as inside when its centre is: x = 10 is tested at 10.5.
            if (region && !region->contains({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f})) continue;
            const unsigned long p = XGetPixel(shown, x, y);
            const std::uint32_t q = want.image.pixel(x, y);
            // The X pixel is read as 0xRRGGBB and the off-screen one as 0xRRGGBBAA, with alpha
            // ignored. The casts to int keep the differences signed. For p = 0x102030 and q =
            // 0x112030FF they are -1, 0 and 0, so the pixel is not counted.
            const int d[3] = {static_cast<int>((p >> 16) & 0xFF) - static_cast<int>(q >> 24),
                              static_cast<int>((p >> 8) & 0xFF) - static_cast<int>((q >> 16) & 0xFF),
                              static_cast<int>(p & 0xFF) - static_cast<int>((q >> 8) & 0xFF)};
            if (std::abs(d[0]) > 1 || std::abs(d[1]) > 1 || std::abs(d[2]) > 1) ++differing;
        }
    }
    XDestroyImage(shown);
    return differing;
}

// The window against the face drawn off-screen, within 1 in any channel.
class XFaceCheck final : public face_walk::FaceCheck {
  public:
    XFaceCheck(Display* dpy, Window w, HostUnderTest& host) : dpy_(dpy), w_(w), host_(host) {}
    void shows(const FaceState& state, std::optional<ui::Rect> region) override {
        std::string error;
        // EXPECT and not ASSERT, so a mismatch is recorded and the walk carries on with the next
        // case.
        EXPECT_EQ(differing_pixels(dpy_, w_, host_, state, error, region), 0)
            << (region ? "the open menu" : "the whole face");
        EXPECT_EQ(error, "");
    }

  private:
    Display* dpy_;
    Window w_;
    HostUnderTest& host_;
};

// ---- the test ----

enum class Format { Clap, Vst3 };

// The body of both tests. It must return void, since the GTEST_SKIP and ASSERT macros leave it
// with a plain return.
void every_control_and_key(Format format) {
    auto* xserver = guitest::XServer::get();
    if (xserver == nullptr) GTEST_SKIP() << "no X server (Xvfb) available";
    Display* dpy = xserver->display();
    if (!guitest::has_xtest(dpy)) GTEST_SKIP() << "no XTest";
    // The libraries outlive the editors loaded from them.
    test::ClapLibrary clap;
    // Optional, so that the VST3 module is loaded only when that format is tested.
    std::optional<vst3host::Module> vst3;
    std::unique_ptr<HostUnderTest> host;
    if (format == Format::Clap) {
        ASSERT_TRUE(clap.ok()) << clap.error();
        host = std::make_unique<ClapHost>(clap, dpy);
    } else {
        vst3.emplace();
        host = std::make_unique<Vst3Host>(*vst3, dpy);
    }
    ASSERT_TRUE(host->opened());
    XHands hands(dpy, *host);
    // A few turns let the editor create and draw its window before it is looked up.
    hands.run(3);
    const Window w = host->window();
    ASSERT_NE(w, 0u);
    // A click on the bare plate takes the keyboard for the editor and drops the face's focus.
    hands.click(Places::plate(), Button::Primary, false);
    // Discards any edits recorded so far, so that they aren't counted against the first case of
    // the walk.
    host->take_edits();
    XFaceCheck check(dpy, w, *host);
    face_walk::walk(*host, hands, &check);
}

TEST(FaceInput, EveryControlAndKeyThroughTheClapEditor) { every_control_and_key(Format::Clap); }
TEST(FaceInput, EveryControlAndKeyThroughTheVst3Editor) { every_control_and_key(Format::Vst3); }

}  // namespace
