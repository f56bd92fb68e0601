// The editor window's X11 part: the world's own X connection with its errors trapped (a host may
// destroy its window under ours), key forwarding as X events, focus polling, and the
// screen-reader bridge over the accessibility bus.
#include <imgui.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "access/atspi/atspi_bridge.h"
#include "window/editor_window_impl.h"
#include "window/x_error_trap.h"
#include "ui/a11y.h"

// Xlib last: its macros (None, Bool, Status...) must not reach the headers above.
#include <X11/Xlib.h>

namespace skarnvel::window {

struct EditorWindow::Impl::Platform {
    Display* dpy = nullptr;  // the world's own X connection

    // The screen-reader bridge, when an accessibility bus is there (see atspi_bridge.h).
    struct BridgeHost final : access::AtspiBridge::Host {
        Impl& impl;
        explicit BridgeHost(Impl& i) : impl(i) {}
        void request(ImGuiID id, ui::a11y::Action action, std::optional<double> value) override {
            // A hidden editor draws no frames that would take requests off the queue.
            if (impl.renderer == nullptr || !impl.visible() || impl.lost) return;
            ScopedContext scope(impl.renderer->context());
            ui::a11y::request(id, action, value);
        }
        double pixel_scale() const override { return impl.scale(); }
        PixelSize window_size() const override { return impl.size(); }
        bool shown() const override { return impl.visible() && !impl.lost; }
        bool screen_origin(int& x, int& y) override {
            bool ok = false;
            Display* const dpy = impl.platform->dpy;
            impl.guarded([&] {
                Window child = 0;
                ok = XTranslateCoordinates(dpy, static_cast<Window>(puglGetNativeView(impl.view)),
                                           DefaultRootWindow(dpy), 0, 0, &x, &y, &child) != 0;
            });
            return ok && !impl.lost;
        }
        std::string display_bus_address() override {
            std::string address;
            Display* const dpy = impl.platform->dpy;
            impl.guarded([&] {
                const Atom atom = XInternAtom(dpy, "AT_SPI_BUS", True);
                if (atom == 0) return;
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), atom, 0, 1024, False, AnyPropertyType, &type,
                                       &format, &count, &after, &data) == Success &&
                    data != nullptr && format == 8)
                    address.assign(reinterpret_cast<const char*>(data), count);
                if (data != nullptr) XFree(data);
            });
            return address;
        }
    };
    std::unique_ptr<BridgeHost> bridge_host;
    std::unique_ptr<access::AtspiBridge> bridge;

    // pugl's X11 backend keeps FocusIn/FocusOut to itself (see poll_focus).
    bool had_focus = false;
};

EditorWindow::Impl::Impl() : platform(std::make_unique<Platform>()) {}

EditorWindow::Impl::~Impl() {
    Display* const dpy = platform->dpy;
    platform->bridge.reset();  // the connection closes before the window goes
    XErrorTrap trap(dpy);
    if (view != nullptr) puglFreeView(view);  // PUGL_DESTROY frees the renderer in its GL context
    if (world != nullptr) {
        trap.settle();
        trap.let_go();
        puglFreeWorld(world);  // closes the connection; its last errors still reach the trap
    }
    XErrorTrap::release(dpy);
}

bool EditorWindow::Impl::parent_usable(std::uintptr_t) {
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != '\0';
}

bool EditorWindow::Impl::set_up_world() {
    platform->dpy = static_cast<Display*>(puglGetNativeWorld(world));
    if (platform->dpy == nullptr) return false;
    XErrorTrap::adopt(platform->dpy);
    puglSetClassName(world, "Skarnvel");
    return true;
}

bool EditorWindow::Impl::realize() {
    // The trap ends before a failed window is destroyed: it must not outlive the connection.
    XErrorTrap trap(platform->dpy);
    // A host may hand over any number; only a live window can take a child.
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(platform->dpy, static_cast<Window>(parent), &attributes) == 0) return false;
    return puglRealize(view) == PUGL_SUCCESS && trap.settle() == 0;
}

void EditorWindow::Impl::start_bridge() {
    platform->bridge_host = std::make_unique<Platform::BridgeHost>(*this);
    platform->bridge = access::AtspiBridge::start(*platform->bridge_host);
}

void EditorWindow::Impl::dispatch_bridge() {
    auto& bridge = platform->bridge;
    if (bridge == nullptr) return;
    bridge->dispatch();
    if (!bridge->alive()) bridge.reset();
}

void EditorWindow::Impl::publish_frame() {
    if (platform->bridge == nullptr || renderer == nullptr) return;
    ScopedContext scope(renderer->context());
    platform->bridge->frame(ui::a11y::nodes());
}

void EditorWindow::Impl::bridge_focus(bool focused) {
    if (platform->bridge != nullptr) platform->bridge->window_focus(focused);
}

// pugl's X11 backend keeps FocusIn/FocusOut to itself, so the window asks the server once a tick
// whether it has the keyboard focus: losing it releases held keys and buttons (their releases go
// elsewhere), and a screen reader hears the window activated or deactivated.
void EditorWindow::Impl::poll_focus() {
    const bool focused = puglHasFocus(view);
    if (focused == platform->had_focus) return;
    platform->had_focus = focused;
    if (!focused && renderer != nullptr) renderer->input().push({InputEvent::Kind::FocusLost});
    bridge_focus(focused);
}

// Once the window is gone nothing is drawn, but whatever the server still sends is read and
// dropped: a host that polls our connection would otherwise find it readable forever.
void EditorWindow::Impl::drain() {
    Display* const dpy = platform->dpy;
    if (!lost || dpy == nullptr) return;
    XErrorTrap trap(dpy);
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
    }
}

// pugl asks for a redraw with an Expose sent through the X server; the round trip brings it back
// before the events are read.
void EditorWindow::Impl::sync_redisplay() {
    if (platform->dpy != nullptr) XSync(platform->dpy, False);
}

void EditorWindow::Impl::forward_key(bool press, std::uint32_t keycode, std::uint32_t x_state) {
    Display* const dpy = platform->dpy;
    if (dpy == nullptr || parent == 0 || keycode == 0) return;
    XEvent ev{};
    ev.xkey.type = press ? KeyPress : KeyRelease;
    ev.xkey.display = dpy;
    ev.xkey.window = static_cast<Window>(parent);
    ev.xkey.root = DefaultRootWindow(dpy);
    ev.xkey.subwindow = 0;
    ev.xkey.time = CurrentTime;
    ev.xkey.state = x_state;
    ev.xkey.keycode = keycode;
    ev.xkey.same_screen = True;
    XSendEvent(dpy, static_cast<Window>(parent), True, press ? KeyPressMask : KeyReleaseMask, &ev);
    XFlush(dpy);
    if (press)
        forwarded.insert(keycode);
    else
        forwarded.erase(keycode);
}

// What forwarding needs besides the key code: the modifier state.
std::uint32_t EditorWindow::Impl::native_state(const PuglKeyEvent& key) {
    std::uint32_t state = 0;
    if (key.state & PUGL_MOD_SHIFT) state |= ShiftMask;
    if (key.state & PUGL_MOD_CTRL) state |= ControlMask;
    if (key.state & PUGL_MOD_ALT) state |= Mod1Mask;
    if (key.state & PUGL_MOD_SUPER) state |= Mod4Mask;
    return state;
}

// pugl names every key the face uses on X11.
int EditorWindow::Impl::platform_key(const PuglKeyEvent&) { return -1; }

// X work on our connection runs with its errors trapped; an error means the window is gone.
void EditorWindow::Impl::guarded_call(void (*work)(void*), void* arg) {
    if (lost) return;
    XErrorTrap trap(platform->dpy);
    work(arg);
    if (trap.settle() != 0) lost = true;
    trap.let_go();  // settled just now: no second round trip when the trap ends
}

int EditorWindow::connection_fd() const noexcept {
    if (!impl_ || !impl_->world) return -1;
    Display* const dpy = impl_->platform->dpy;
    return dpy != nullptr ? ConnectionNumber(dpy) : -1;
}

std::vector<int> EditorWindow::bus_fds() const {
    if (!impl_ || impl_->platform->bridge == nullptr) return {};
    return impl_->platform->bridge->fds();
}

unsigned EditorWindow::bus_generation() const noexcept {
    return impl_ && impl_->platform->bridge != nullptr ? impl_->platform->bridge->generation() : 0;
}

}  // namespace skarnvel::window
