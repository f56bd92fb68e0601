#include "framework/gui/editor_window.h"

#include <imgui.h>

// pugl's headers leave C linkage to the includer.
extern "C" {
#include <pugl/gl.h>
#include <pugl/pugl.h>
}

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>

#include "editor/face.h"
#include "framework/gui/face_renderer.h"
#if defined(_WIN32)
#include <string>

#include "framework/gui/platform_win32.h"
#else
#include "framework/gui/atspi_bridge.h"
#include "framework/gui/x_error_trap.h"
#include "ui/a11y.h"

// Xlib last: its macros (None, Bool, Status...) must not reach the headers above.
#include <X11/Xlib.h>
#endif

namespace skarnvel::framework::gui {

struct EditorWindow::Impl {
    EditorWindow* owner = nullptr;
    editor::Face* face = nullptr;
    editor::EditorContext* context = nullptr;
    PuglWorld* world = nullptr;
    PuglView* view = nullptr;
    std::unique_ptr<FaceRenderer> renderer;
    std::uintptr_t parent = 0;
#if defined(_WIN32)
    std::string class_name;  // this library copy's window class, see platform_win32.h
#else
    Display* dpy = nullptr;  // the world's own X connection
#endif
    bool renderer_failed = false;
    // The X server refused a request on our window: the host destroyed its window under us.
    // From then on the editor only waits to be destroyed.
    bool lost = false;
    FaceRenderer::FrameResult last;
    std::vector<std::uint8_t>* capture = nullptr;  // set while capture_frame waits for a frame
    bool self_timed = false;                        // frames come from start_timer's timer
    std::set<std::uint32_t> forwarded;  // key codes whose press went to the host
    // The id of the window's own frame timer (EditorWindow::start_timer).
    static constexpr std::uintptr_t frame_timer = 1;

#if defined(_WIN32)
    ~Impl() {
        if (view != nullptr) puglFreeView(view);  // PUGL_DESTROY frees the renderer in its GL context
        if (world != nullptr) puglFreeWorld(world);
        if (!class_name.empty()) win32::release_window_class(class_name);
    }

    // A host may destroy its window, and ours with it, before it closes the editor: from then
    // on the editor only waits to be destroyed.
    template <class Work>
    void guarded(Work&& work) {
        if (lost) return;
        work();
        if (view != nullptr && !win32::window_alive(static_cast<std::uintptr_t>(puglGetNativeView(view)))) lost = true;
    }

    // Window messages need no draining: there is no connection a host would poll.
    void drain() {}
    // pugl delivers focus changes as events here; there is no screen-reader bridge on Windows.
    void poll_focus() {}
    void bridge_focus(bool) {}

    // A key no control of the face used goes to the host's window, where the host's own
    // shortcuts (transport, undo...) expect it. `scan` is pugl's key code, `vk` the virtual key.
    void forward_key(bool press, std::uint32_t scan, std::uint32_t vk) {
        if (parent == 0 || scan == 0) return;
        win32::forward_key(parent, press, vk, scan);
        if (press) forwarded.insert(scan);
        else forwarded.erase(scan);
    }

    // What forwarding needs besides the key code: the virtual key.
    static std::uint32_t native_state(const PuglKeyEvent& key) { return win32::virtual_key(key.key, key.keycode); }
#else
    // The screen-reader bridge, when an accessibility bus is there (see atspi_bridge.h).
    struct BridgeHost final : AtspiBridge::Host {
        Impl& impl;
        explicit BridgeHost(Impl& i) : impl(i) {}
        void request(ImGuiID id, ui::a11y::Action action, std::optional<double> value) override {
            // A hidden editor draws no frames that would take requests off the queue.
            if (impl.renderer == nullptr || !impl.owner->visible_ || impl.lost) return;
            ScopedContext scope(impl.renderer->context());
            ui::a11y::request(id, action, value);
        }
        double pixel_scale() const override { return impl.owner->scale_; }
        PixelSize window_size() const override { return impl.owner->size_; }
        bool shown() const override { return impl.owner->visible_ && !impl.lost; }
        bool screen_origin(int& x, int& y) override {
            bool ok = false;
            impl.guarded([&] {
                Window child = 0;
                ok = XTranslateCoordinates(impl.dpy, static_cast<Window>(puglGetNativeView(impl.view)),
                                           DefaultRootWindow(impl.dpy), 0, 0, &x, &y, &child) != 0;
            });
            return ok && !impl.lost;
        }
        std::string display_bus_address() override {
            std::string address;
            impl.guarded([&] {
                const Atom atom = XInternAtom(impl.dpy, "AT_SPI_BUS", True);
                if (atom == 0) return;
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(impl.dpy, DefaultRootWindow(impl.dpy), atom, 0, 1024, False, AnyPropertyType,
                                       &type, &format, &count, &after, &data) == Success &&
                    data != nullptr && format == 8)
                    address.assign(reinterpret_cast<const char*>(data), count);
                if (data != nullptr) XFree(data);
            });
            return address;
        }
    };
    std::unique_ptr<BridgeHost> bridge_host;
    std::unique_ptr<AtspiBridge> bridge;

    void start_bridge() {
        bridge_host = std::make_unique<BridgeHost>(*this);
        bridge = AtspiBridge::start(*bridge_host);
    }

    // Calls that arrived are answered and their actions queued before the next frame runs.
    void dispatch_bridge() {
        if (bridge == nullptr) return;
        bridge->dispatch();
        if (!bridge->alive()) bridge.reset();
    }

    void bridge_focus(bool focused) {
        if (bridge != nullptr) bridge->window_focus(focused);
    }

    // pugl's X11 backend keeps FocusIn/FocusOut to itself, so the window asks the server once a
    // tick whether it has the keyboard focus: losing it releases held keys and buttons (their
    // releases go elsewhere), and a screen reader hears the window activated or deactivated.
    bool had_focus = false;
    void poll_focus() {
        const bool focused = puglHasFocus(view);
        if (focused == had_focus) return;
        had_focus = focused;
        if (!focused && renderer != nullptr) renderer->input().push({InputEvent::Kind::FocusLost});
        bridge_focus(focused);
    }

    void publish_frame() {
        if (bridge == nullptr || renderer == nullptr) return;
        ScopedContext scope(renderer->context());
        bridge->frame(ui::a11y::nodes());
    }

    ~Impl() {
        bridge.reset();  // the connection closes before the window goes
        XErrorTrap trap(dpy);
        if (view != nullptr) puglFreeView(view);  // PUGL_DESTROY frees the renderer in its GL context
        if (world != nullptr) {
            trap.settle();
            trap.let_go();
            puglFreeWorld(world);  // closes the connection; its last errors still reach the trap
        }
        XErrorTrap::release(dpy);
    }

    // Runs X work on our connection with its errors trapped; an error means the window is gone.
    template <class Work>
    void guarded(Work&& work) {
        if (lost) return;
        XErrorTrap trap(dpy);
        work();
        if (trap.settle() != 0) lost = true;
        trap.let_go();  // settled just now: no second round trip when the trap ends
    }

    // Once the window is gone nothing is drawn, but whatever the server still sends is read and
    // dropped: a host that polls our connection would otherwise find it readable forever.
    void drain() {
        if (!lost || dpy == nullptr) return;
        XErrorTrap trap(dpy);
        while (XPending(dpy) > 0) {
            XEvent event;
            XNextEvent(dpy, &event);
        }
    }
#endif

    [[nodiscard]] float to_points(double pixels) const noexcept {
        return static_cast<float>(pixels / owner->scale_);
    }

#if !defined(_WIN32)
    [[nodiscard]] Display* display() const noexcept { return dpy; }
#endif

    static InputEvent with_mods(InputEvent e, PuglMods mods) {
        e.ctrl = (mods & PUGL_MOD_CTRL) != 0;
        e.shift = (mods & PUGL_MOD_SHIFT) != 0;
        e.alt = (mods & PUGL_MOD_ALT) != 0;
        e.super = (mods & PUGL_MOD_SUPER) != 0;
        return e;
    }

    static int imgui_key(std::uint32_t key) {
        switch (key) {
            case '\t': return ImGuiKey_Tab;
            case PUGL_KEY_LEFT: return ImGuiKey_LeftArrow;
            case PUGL_KEY_RIGHT: return ImGuiKey_RightArrow;
            case PUGL_KEY_UP: return ImGuiKey_UpArrow;
            case PUGL_KEY_DOWN: return ImGuiKey_DownArrow;
            case PUGL_KEY_PAGE_UP: return ImGuiKey_PageUp;
            case PUGL_KEY_PAGE_DOWN: return ImGuiKey_PageDown;
            case PUGL_KEY_HOME: return ImGuiKey_Home;
            case PUGL_KEY_END: return ImGuiKey_End;
            case PUGL_KEY_INSERT: return ImGuiKey_Insert;
            case PUGL_KEY_DELETE: return ImGuiKey_Delete;
            case PUGL_KEY_BACKSPACE: return ImGuiKey_Backspace;
            case ' ': return ImGuiKey_Space;
            case '\r':
            case '\n': return ImGuiKey_Enter;
            case PUGL_KEY_ESCAPE: return ImGuiKey_Escape;
            case 'a': return ImGuiKey_A;
            case 'c': return ImGuiKey_C;
            case 'v': return ImGuiKey_V;
            case 'x': return ImGuiKey_X;
            case 'y': return ImGuiKey_Y;
            case 'z': return ImGuiKey_Z;
            default: return -1;
        }
    }

#if !defined(_WIN32)
    // A key no control of the face used goes to the host's window, where the host's own
    // shortcuts (transport, undo...) expect it.
    void forward_key(bool press, std::uint32_t keycode, std::uint32_t x_state) {
        Display* const dpy = display();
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
        if (press) forwarded.insert(keycode);
        else forwarded.erase(keycode);
    }

    static std::uint32_t x_state_of(PuglMods mods) {
        std::uint32_t state = 0;
        if (mods & PUGL_MOD_SHIFT) state |= ShiftMask;
        if (mods & PUGL_MOD_CTRL) state |= ControlMask;
        if (mods & PUGL_MOD_ALT) state |= Mod1Mask;
        if (mods & PUGL_MOD_SUPER) state |= Mod4Mask;
        return state;
    }

    // What forwarding needs besides the key code: the modifier state.
    static std::uint32_t native_state(const PuglKeyEvent& key) { return x_state_of(key.state); }
#endif

    // The frame just drawn, from the back buffer before it is shown; rows top to bottom.
    void read_pixels(std::vector<std::uint8_t>& out) const {
        const auto w = static_cast<std::size_t>(owner->size_.width);
        const auto h = static_cast<std::size_t>(owner->size_.height);
        std::vector<std::uint8_t> rows(w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        if (glGetError() != GL_NO_ERROR) return;
        out.resize(rows.size());
        for (std::size_t y = 0; y < h; ++y)
            std::copy_n(rows.data() + (h - 1 - y) * w * 4, w * 4, out.data() + y * w * 4);
    }

    void draw_frame() {
        last = renderer->frame(*face, *context, to_points(owner->size_.width), to_points(owner->size_.height),
                               static_cast<float>(owner->scale_));
        ++owner->frames_;
#if !defined(_WIN32)
        publish_frame();
#endif
        if (capture != nullptr) read_pixels(*capture);
        // Only after the frame is it known whether a control used the key.
        if (!last.key_consumed) {
            for (const InputEvent& press : last.key_presses) forward_key(true, press.native_code, press.native_state);
        }
    }

    PuglStatus on_event(const PuglEvent& event) {
        switch (event.type) {
            case PUGL_CREATE:
                renderer = FaceRenderer::create();
                renderer_failed = renderer == nullptr;
                break;
            case PUGL_DESTROY:
                if (renderer != nullptr) renderer->detach(*face);
                renderer.reset();
                break;
            case PUGL_CONFIGURE:
                owner->size_ = {static_cast<std::uint32_t>(event.configure.width),
                                static_cast<std::uint32_t>(event.configure.height)};
                break;
            case PUGL_EXPOSE:
                if (renderer != nullptr) {
                    draw_frame();
                    // Timed by its own timer, input that had to wait (a click's release) gets
                    // the next paint at once.
                    if (self_timed && last.more_input) puglPostRedisplay(view);
                }
                break;
            case PUGL_MOTION:
                if (renderer != nullptr) {
                    InputEvent e{InputEvent::Kind::Move, to_points(event.motion.x), to_points(event.motion.y)};
                    renderer->input().push(with_mods(e, event.motion.state));
                }
                break;
            case PUGL_POINTER_OUT:
                if (renderer != nullptr) renderer->input().push({InputEvent::Kind::Leave});
                break;
            case PUGL_BUTTON_PRESS:
            case PUGL_BUTTON_RELEASE:
                if (renderer != nullptr) {
                    // A click takes the keyboard, so keys reach the face.
                    if (event.type == PUGL_BUTTON_PRESS) puglGrabFocus(view);
                    InputEvent move{InputEvent::Kind::Move, to_points(event.button.x), to_points(event.button.y)};
                    renderer->input().push(with_mods(move, event.button.state));
                    InputEvent e{InputEvent::Kind::Button};
                    e.index = static_cast<int>(event.button.button);
                    e.down = event.type == PUGL_BUTTON_PRESS;
                    renderer->input().push(with_mods(e, event.button.state));
                }
                break;
            case PUGL_SCROLL:
                if (renderer != nullptr) {
                    InputEvent e{InputEvent::Kind::Wheel, static_cast<float>(event.scroll.dx),
                                 static_cast<float>(event.scroll.dy)};
                    renderer->input().push(with_mods(e, event.scroll.state));
                }
                break;
            case PUGL_KEY_PRESS:
            case PUGL_KEY_RELEASE: {
                const bool press = event.type == PUGL_KEY_PRESS;
                const int key = imgui_key(event.key.key);
                const std::uint32_t state = native_state(event.key);
                if (!press && forwarded.count(event.key.keycode) != 0) forward_key(false, event.key.keycode, state);
                if (renderer == nullptr || key < 0) {
                    // No control of the face knows this key.
                    if (press) forward_key(true, event.key.keycode, state);
                    break;
                }
                InputEvent e{InputEvent::Kind::Key};
                e.index = key;
                e.down = press;
                e.native_code = event.key.keycode;
                e.native_state = state;
                renderer->input().push(with_mods(e, event.key.state));
                break;
            }
            case PUGL_FOCUS_IN:  // Windows; on X11 see poll_focus
                bridge_focus(true);
                break;
            case PUGL_FOCUS_OUT:
                if (renderer != nullptr) renderer->input().push({InputEvent::Kind::FocusLost});
                bridge_focus(false);
                break;
            case PUGL_TIMER:
                // The window's own timer asks for a paint, which the host's message loop brings
                // when nothing else waits: no frame runs inside another, and a frame slower than
                // the timer cannot pile up.
                if (event.timer.id == frame_timer && !lost) puglPostRedisplay(view);
                break;
            default:
                break;
        }
        return PUGL_SUCCESS;
    }

    // pugl asks for a redraw with an Expose sent through the X server; the round trip brings
    // it back before the events are read, so the frame is drawn now, not one tick later.
    void draw_now() {
        puglPostRedisplay(view);
#if !defined(_WIN32)
        if (Display* dpy = display()) XSync(dpy, False);
#endif
        puglUpdate(world, 0.0);
    }

    static PuglStatus dispatch(PuglView* view, const PuglEvent* event) {
        auto* self = static_cast<Impl*>(puglGetHandle(view));
        if (self == nullptr || event == nullptr) return PUGL_SUCCESS;
        try {
            return self->on_event(*event);
        } catch (...) {
            return PUGL_FAILURE;  // never let an exception unwind through pugl's C frames
        }
    }
};

std::unique_ptr<EditorWindow> EditorWindow::open(editor::Face& face, editor::EditorContext& context,
                                                 std::uintptr_t parent, PixelSize size, double scale) {
    if (parent == 0) return nullptr;
#if defined(_WIN32)
    // A host may hand over any number; only a live window can take a child.
    if (!win32::window_alive(parent)) return nullptr;
#else
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') return nullptr;
#endif

    std::unique_ptr<EditorWindow> window(new EditorWindow());
    window->scale_ = sanitize_scale(scale);
    window->size_ = {std::max<std::uint32_t>(size.width, 1), std::max<std::uint32_t>(size.height, 1)};
    window->impl_ = std::make_unique<Impl>();
    Impl& impl = *window->impl_;
    impl.owner = window.get();
    impl.face = &face;
    impl.context = &context;
    impl.parent = parent;

    impl.world = puglNewWorld(PUGL_MODULE, static_cast<PuglWorldFlags>(0));
    if (impl.world == nullptr) return nullptr;
#if defined(_WIN32)
    impl.class_name = win32::window_class_name();
    puglSetClassName(impl.world, impl.class_name.c_str());
#else
    impl.dpy = static_cast<Display*>(puglGetNativeWorld(impl.world));
    if (impl.dpy == nullptr) return nullptr;
    XErrorTrap::adopt(impl.dpy);
    puglSetClassName(impl.world, "Skarnvel");
#endif
    impl.view = puglNewView(impl.world);
    if (impl.view == nullptr) return nullptr;

    PuglView* const view = impl.view;
    puglSetHandle(view, &impl);
    puglSetEventFunc(view, &Impl::dispatch);
    puglSetBackend(view, puglGlBackend());
    puglSetViewHint(view, PUGL_CONTEXT_VERSION_MAJOR, 3);
    puglSetViewHint(view, PUGL_CONTEXT_VERSION_MINOR, 2);
    puglSetViewHint(view, PUGL_USE_COMPAT_PROFILE, PUGL_FALSE);
    puglSetViewHint(view, PUGL_DOUBLE_BUFFER, PUGL_TRUE);
    // The host's main thread must never block on a vertical retrace.
    puglSetViewHint(view, PUGL_SWAP_INTERVAL, 0);
    puglSetViewHint(view, PUGL_RESIZABLE, PUGL_TRUE);
    puglSetViewHint(view, PUGL_IGNORE_KEY_REPEAT, PUGL_FALSE);
    puglSetSizeHint(view, PUGL_DEFAULT_SIZE, static_cast<PuglSpan>(window->size_.width),
                    static_cast<PuglSpan>(window->size_.height));
    puglSetParentWindow(view, static_cast<PuglNativeView>(parent));
#if defined(_WIN32)
    const bool realized = puglRealize(view) == PUGL_SUCCESS;
#else
    // The trap ends before a failed window is destroyed: it must not outlive the connection.
    const bool realized = [&] {
        XErrorTrap trap(impl.dpy);
        // A host may hand over any number; only a live window can take a child.
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(impl.dpy, static_cast<Window>(parent), &attributes) == 0) return false;
        return puglRealize(view) == PUGL_SUCCESS && trap.settle() == 0;
    }();
#endif
    if (!realized || impl.renderer_failed || impl.renderer == nullptr) return nullptr;
#if !defined(_WIN32)
    impl.start_bridge();
#endif
    return window;
}

EditorWindow::~EditorWindow() = default;

void EditorWindow::set_size(PixelSize size) {
    size = {std::max<std::uint32_t>(size.width, 1), std::max<std::uint32_t>(size.height, 1)};
    size_ = size;
    // size_ is already updated, so it holds the wanted size until a CONFIGURE event reports the
    // real one.
    if (impl_ && impl_->view) impl_->guarded([&] { puglSetSize(impl_->view, size.width, size.height); });
}

// Asks for no repaint; draw_frame reads the new scale at the next frame.
void EditorWindow::set_scale(double scale) noexcept { scale_ = sanitize_scale(scale); }

void EditorWindow::show() {
    if (!impl_ || !impl_->view) return;
    impl_->guarded([&] { puglShow(impl_->view); });
    visible_ = true;
}

void EditorWindow::hide() {
    if (!impl_ || !impl_->view) return;
    impl_->guarded([&] { puglHide(impl_->view); });
    visible_ = false;
}

void EditorWindow::idle() {
    if (!impl_ || !impl_->view) return;
    Impl& impl = *impl_;
#if !defined(_WIN32)
    impl.dispatch_bridge();
#endif
    impl.guarded([&] {
        if (!visible_) {
            puglUpdate(impl.world, 0.0);
            return;
        }
        impl.poll_focus();
        impl.draw_now();
        // Input that had to wait for a later frame (a click's release) gets one at once.
        for (int i = 0; i < 4 && impl.last.more_input; ++i) impl.draw_now();
    });
    impl.drain();
}

void EditorWindow::pump_events() {
    if (!impl_ || !impl_->world) return;
#if !defined(_WIN32)
    impl_->dispatch_bridge();
#endif
    impl_->guarded([&] { puglUpdate(impl_->world, 0.0); });
    impl_->drain();
}

int EditorWindow::connection_fd() const noexcept {
#if defined(_WIN32)
    return -1;  // window messages come through the host's own message loop
#else
    if (!impl_ || !impl_->world) return -1;
    Display* const dpy = impl_->display();
    return dpy != nullptr ? ConnectionNumber(dpy) : -1;
#endif
}

bool EditorWindow::start_timer() {
    if (!impl_ || !impl_->view || impl_->lost) return false;
    // About 33 ms between ticks. self_timed also makes the EXPOSE handler ask for another paint
    // while input waits, which idle() otherwise does with its loop.
    impl_->self_timed = puglStartTimer(impl_->view, Impl::frame_timer, 1.0 / 30.0) == PUGL_SUCCESS;
    return impl_->self_timed;
}

void EditorWindow::stop_timer() noexcept {
    if (!impl_ || !impl_->view || !impl_->self_timed) return;
    puglStopTimer(impl_->view, Impl::frame_timer);
    impl_->self_timed = false;
}

std::vector<std::uint8_t> EditorWindow::capture_frame() {
    std::vector<std::uint8_t> pixels;
    if (!impl_ || !impl_->renderer || !visible_) return pixels;
    // Points at a local vector, so it must be reset before returning: any later frame would
    // otherwise write through a dangling pointer.
    impl_->capture = &pixels;
    impl_->guarded([&] { impl_->draw_now(); });
    impl_->capture = nullptr;
    return pixels;
}

std::uintptr_t EditorWindow::native_window() const noexcept {
    if (!impl_ || !impl_->view) return 0;
    return static_cast<std::uintptr_t>(puglGetNativeView(impl_->view));
}

bool EditorWindow::key(const HostKey& key) {
    if (!impl_ || !impl_->renderer || !visible_ || key.imgui_key < 0 || key.imgui_key >= ImGuiKey_COUNT) return false;
    InputEvent e{InputEvent::Kind::Key};
    e.index = key.imgui_key;
    e.down = key.down;
    e.ctrl = key.ctrl;
    e.shift = key.shift;
    e.alt = key.alt;
    e.super = key.super;
    impl_->renderer->input().push(e);
    if (!key.down) return false;  // releases change nothing the host would act on
    // The host wants the answer now: run frames until the press has been seen by the face.
    bool consumed = false;
    impl_->guarded([&] {
        for (int i = 0; i < 6; ++i) {
            impl_->draw_now();
            for (const InputEvent& press : impl_->last.key_presses) {
                if (press.index == key.imgui_key) {
                    consumed = impl_->last.key_consumed;
                    return;
                }
            }
        }
    });
    return consumed;
}

bool EditorWindow::wheel(float steps) {
    // Only NaN differs from itself, so this turns away NaN steps. The return value true means that
    // the step was queued, not that a control used it; no frame is drawn here.
    if (!impl_ || !impl_->renderer || !(steps == steps)) return false;
    impl_->renderer->input().push({InputEvent::Kind::Wheel, 0.0f, steps});
    return true;
}

void EditorWindow::focus(bool has_focus) {
    if (!impl_) return;
    // The face is told only of a loss, while the bridge hears of both changes.
    if (!has_focus && impl_->renderer) impl_->renderer->input().push({InputEvent::Kind::FocusLost});
    impl_->bridge_focus(has_focus);
}

}  // namespace skarnvel::framework::gui
