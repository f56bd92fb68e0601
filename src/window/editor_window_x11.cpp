// The editor window's X11 part: the world's own X connection with its errors trapped (a host may
// destroy its window under ours), key forwarding as X events, focus polling, the client side
// of the XEmbed protocol, and the screen-reader bridge over the accessibility bus.
//
// XEmbed: the window carries _XEMBED_INFO from its creation (protocol version 0; the mapped
// flag while it is shown), so that embedders which look for it (the VST3 SDK's own host does)
// take it. An embedder that says so with XEMBED_EMBEDDED_NOTIFY keeps the keyboard focus on
// its own window and tells the editor with XEMBED_FOCUS_IN/OUT and WINDOW_(DE)ACTIVATE
// whether it has the keyboard; it passes the keys on itself. A click then asks for the focus
// with XEMBED_REQUEST_FOCUS instead of taking the X focus. Hosts that only hand over a parent
// window (most do) get the X focus taken on a click, as before.
#include <imgui.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string>

#include "access/atspi/atspi_bridge.h"
#include "window/editor_window_impl.h"
#include "window/x_error_trap.h"
#include "ui/a11y.h"

// Xlib last: its macros (None, Bool, Status...) must not reach the headers above.
#include <GL/glx.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace skarnvel::window {

namespace {

// The XEmbed protocol's numbers (version 0).
constexpr long xembed_mapped = 1L << 0;  // _XEMBED_INFO flag: the client wants to be mapped
enum : long {
    xembed_embedded_notify = 0,
    xembed_window_activate = 1,
    xembed_window_deactivate = 2,
    xembed_request_focus = 3,
    xembed_focus_in = 4,
    xembed_focus_out = 5,
    xembed_focus_next = 6,
    xembed_focus_prev = 7,
};
enum : long { xembed_focus_current = 0, xembed_focus_first = 1, xembed_focus_last = 2 };

struct MessageMatch {
    Window window;
    Atom type;
};

// How long a key waits for the screen readers' verdict before the face acts on it anyway: a
// registry or reader that is slow or gone costs the keys this much delay, never the editor's
// life. A reader answers in a few milliseconds.
constexpr auto reader_wait = std::chrono::milliseconds(300);

Bool is_message_for(Display*, XEvent* event, XPointer arg) {
    const auto* match = reinterpret_cast<const MessageMatch*>(arg);
    return event->type == ClientMessage && event->xclient.window == match->window &&
                   event->xclient.message_type == match->type && event->xclient.format == 32
               ? True
               : False;
}

}  // namespace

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
            impl.policy.changed(Change::access);
        }
        double pixel_scale() const override { return impl.scale(); }
        PixelSize window_size() const override { return impl.size(); }
        bool shown() const override { return impl.visible() && !impl.lost; }
        bool screen_origin(int& x, int& y) override {
            bool ok = false;
            Display* const display = impl.platform->dpy;
            impl.guarded([&] {
                Window child = 0;
                ok = XTranslateCoordinates(display, static_cast<Window>(puglGetNativeView(impl.view)),
                                           DefaultRootWindow(display), 0, 0, &x, &y, &child) != 0;
            });
            return ok && !impl.lost;
        }
        std::string display_bus_address() override {
            std::string address;
            Display* const display = impl.platform->dpy;
            impl.guarded([&] {
                const Atom atom = XInternAtom(display, "AT_SPI_BUS", True);
                if (atom == 0) return;
                Atom type = 0;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(display, DefaultRootWindow(display), atom, 0, 1024, False, AnyPropertyType,
                                       &type, &format, &count, &after, &data) == Success &&
                    data != nullptr && format == 8)
                    address.assign(reinterpret_cast<const char*>(data), count);
                if (data != nullptr) XFree(data);
            });
            return address;
        }
        void key_verdict(std::uint32_t token, bool consumed) override;
    };
    std::unique_ptr<BridgeHost> bridge_host;
    std::unique_ptr<access::AtspiBridge> bridge;

    // Key events the screen readers' registry has, oldest first, until its verdict comes (or
    // reader_wait passes). Later keys wait behind earlier ones, so the face sees them in order.
    struct HeldKey {
        PuglEvent event{};
        std::uint32_t token = 0;
        std::chrono::steady_clock::time_point sent;
        std::optional<bool> consumed;
    };
    std::deque<HeldKey> held_keys;
    // A verdict came too late: until the registry answers again, keys are still told to it but
    // the face acts on them at once.
    bool reader_slow = false;

    // pugl's X11 backend keeps FocusIn/FocusOut to itself (see poll_focus).
    bool had_focus = false;

    // XEmbed (see the top of this file).
    Atom xembed = 0;
    Atom xembed_info = 0;
    bool embedded = false;  // an embedder said so (XEMBED_EMBEDDED_NOTIFY)
    Window embedder = 0;
    bool embed_focus = false;   // XEMBED_FOCUS_IN until XEMBED_FOCUS_OUT
    bool embed_active = false;  // XEMBED_WINDOW_ACTIVATE until XEMBED_WINDOW_DEACTIVATE
    // The bridge's frame as a plug id in _XEMBED_AT_SPI_PATH, where an embedder's screen-reader
    // bridge finds it to hold the face in its own tree (GTK's sockets read it as well).
    std::string published_plug;

    // The keys forwarded last, to know their echo: a host that hands a key back sends the
    // event it got, time and all.
    struct Sent {
        std::uint32_t keycode = 0;
        std::uint32_t time = 0;
        bool press = false;
        bool pending = false;
    };
    std::array<Sent, 16> sent{};
    std::size_t next_sent = 0;

    void set_embed_info(Window window, bool shown) const {
        if (xembed_info == 0 || window == 0) return;
        const long info[2] = {0, shown ? xembed_mapped : 0};  // format 32 travels as long
        XChangeProperty(dpy, window, xembed_info, xembed_info, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(info), 2);
    }

    // The window's GL context, as pugl made it current for a paint, and the server's way to
    // show a part of the back buffer alone (GLX_MESA_copy_sub_buffer, which Mesa's software
    // renderer has): frames in which only the meters moved then copy only where they are.
    using CopySubBuffer = void (*)(Display*, GLXDrawable, int, int, int, int);
    GLXContext context = nullptr;
    CopySubBuffer copy_sub_buffer = nullptr;
    bool context_noted = false;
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
    platform->xembed = XInternAtom(platform->dpy, "_XEMBED", False);
    platform->xembed_info = XInternAtom(platform->dpy, "_XEMBED_INFO", False);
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

namespace {

// The held keys whose verdict came (or whose wait ran out), in order: those no reader consumed
// go on to the face. `all`: the registry is gone, nothing more will come.
void release_held_keys(EditorWindow::Impl& impl, bool all) {
    auto& held = impl.platform->held_keys;
    if (held.empty()) return;
    impl.guarded([&] {
        const auto now = std::chrono::steady_clock::now();
        while (!held.empty()) {
            auto& front = held.front();
            if (!front.consumed && !all && now - front.sent < reader_wait) break;
            if (!front.consumed && !all) impl.platform->reader_slow = true;
            const bool consumed = front.consumed.value_or(false);
            const PuglEvent event = front.event;
            held.pop_front();
            if (consumed) continue;  // a reader's own command: the face never sees it
            impl.replaying_key = true;
            impl.on_event(event);
            impl.replaying_key = false;
        }
    });
}

}  // namespace

void EditorWindow::Impl::Platform::BridgeHost::key_verdict(std::uint32_t token, bool consumed) {
    Platform& p = *impl.platform;
    p.reader_slow = false;
    for (HeldKey& h : p.held_keys) {
        if (h.token == token) h.consumed = consumed;
    }
    release_held_keys(impl, false);
}

void EditorWindow::Impl::dispatch_bridge() {
    auto& bridge = platform->bridge;
    if (bridge == nullptr) return;
    bridge->dispatch();
    if (!bridge->alive()) bridge.reset();
    release_held_keys(*this, bridge == nullptr);
    const std::string plug = bridge != nullptr ? bridge->plug_id() : std::string();
    if (plug == platform->published_plug || view == nullptr) return;
    platform->published_plug = plug;
    Display* const dpy = platform->dpy;
    guarded([&] {
        const Atom atom = XInternAtom(dpy, "_XEMBED_AT_SPI_PATH", False);
        const auto window = static_cast<Window>(puglGetNativeView(view));
        XChangeProperty(dpy, window, atom, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(plug.data()), static_cast<int>(plug.size()));
        XFlush(dpy);
    });
}

// A key event as the readers' registry describes it: the key symbol with the modifiers and
// locks of the moment applied (a keypad key means another thing with Num Lock), the hardware
// code readers bind their commands to, and the character it types or else its name.
bool EditorWindow::Impl::hold_for_reader(const PuglKeyEvent& key) {
    Platform& p = *platform;
    if (p.bridge == nullptr || !p.bridge->wants_keys() || lost || p.dpy == nullptr || key.keycode > 255) return false;
    access::AtspiBridge::KeyEvent e;
    e.press = key.type == PUGL_KEY_PRESS;
    e.keycode = key.keycode;
    e.modifiers = native_state(key);
    e.time = static_cast<std::uint32_t>(std::llround(key.time * 1000.0));
    KeySym sym = 0;
    guarded([&] {
        XkbStateRec state{};
        if (XkbGetState(p.dpy, XkbUseCoreKbd, &state) == Success) e.modifiers |= state.locked_mods;
        unsigned used = 0;
        if (XkbLookupKeySym(p.dpy, static_cast<KeyCode>(key.keycode), e.modifiers, &used, &sym) == 0) sym = 0;
    });
    if (sym == 0) sym = XkbKeycodeToKeysym(p.dpy, static_cast<KeyCode>(key.keycode), 0, 0);
    e.keysym = static_cast<std::uint32_t>(sym);
    // Latin-1 symbols are their characters; Unicode symbols carry theirs above 0x1000000.
    std::uint32_t c = 0;
    if ((sym >= 0x20 && sym <= 0x7E) || (sym >= 0xA0 && sym <= 0xFF)) c = static_cast<std::uint32_t>(sym);
    if (sym >= 0x1000100 && sym <= 0x110FFFF) c = static_cast<std::uint32_t>(sym - 0x1000000);
    if (c != 0 && (e.modifiers & ControlMask) == 0) {
        e.is_text = true;
        if (c < 0x80) {
            e.text.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            e.text.push_back(static_cast<char>(0xC0 | (c >> 6)));
            e.text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            e.text.push_back(static_cast<char>(0xE0 | (c >> 12)));
            e.text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            e.text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            e.text.push_back(static_cast<char>(0xF0 | (c >> 18)));
            e.text.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            e.text.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            e.text.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    } else if (const char* name = XKeysymToString(sym); name != nullptr) {
        e.text = name;
    }
    const std::uint32_t token = p.bridge->notify_key(e);
    if (token == 0) return false;
    // A registry that was too slow: told, not waited for (unless earlier keys still wait).
    if (p.reader_slow && p.held_keys.empty()) return false;
    Platform::HeldKey held;
    held.event.key = key;
    held.token = token;
    held.sent = std::chrono::steady_clock::now();
    p.held_keys.push_back(held);
    return true;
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
// Under an XEmbed embedder the window has the keyboard while the embedder says it has the focus
// and its own window is active.
void EditorWindow::Impl::poll_focus() {
    const bool focused = puglHasFocus(view) || (platform->embed_focus && platform->embed_active);
    if (focused == platform->had_focus) return;
    platform->had_focus = focused;
    policy.changed(Change::input);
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

void EditorWindow::Impl::note_context() {
    Platform& p = *platform;
    if (p.context_noted || p.dpy == nullptr) return;
    p.context_noted = true;
    p.context = glXGetCurrentContext();
    const char* extensions = glXQueryExtensionsString(p.dpy, DefaultScreen(p.dpy));
    if (p.context != nullptr && extensions != nullptr && std::strstr(extensions, "GLX_MESA_copy_sub_buffer") != nullptr)
        p.copy_sub_buffer = reinterpret_cast<Platform::CopySubBuffer>(
            glXGetProcAddressARB(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
}

// pugl paints a view only when the server's expose comes back, and then shows the whole back
// buffer; a frame in which only the meters moved is drawn here instead, with the context made
// current as pugl does, and only its rectangles are shown. A frame that drew whole is shown
// whole.
bool EditorWindow::Impl::draw_direct() {
    Platform& p = *platform;
    if (p.copy_sub_buffer == nullptr || renderer == nullptr || capture != nullptr || lost) return false;
    const auto window = static_cast<Window>(puglGetNativeView(view));
    if (glXMakeCurrent(p.dpy, window, p.context) == False) return false;
    // After a resize the first frame drawn here is shown whole, whatever pugl's paints showed
    // in between: shown only in part, the server went on showing a picture of the old size
    // (Mesa's software renderer: the new face offset against the window's corner, over the old
    // one, until something else was drawn whole).
    if (size() != direct_size) renderer->forget_shown();
    direct_size = size();
    draw_frame(true);
    if (last.drawn_only) {
        for (const PixelRect& r : *last.drawn_only) p.copy_sub_buffer(p.dpy, window, r.x, r.y, r.width, r.height);
    } else {
        glXSwapBuffers(p.dpy, window);
    }
    glXMakeCurrent(p.dpy, 0, nullptr);
    return true;
}

bool EditorWindow::Impl::viewable() {
    XWindowAttributes attributes{};
    Display* const dpy = platform->dpy;
    if (dpy == nullptr || view == nullptr) return false;
    return XGetWindowAttributes(dpy, static_cast<Window>(puglGetNativeView(view)), &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

namespace {

// The host's own top-level window above `from`: the topmost ancestor a window manager marks as
// a client window (WM_STATE), or without a window manager the ancestor just below the root.
// Unused keys go there rather than to the parent: toolkits route a key that reaches any of their
// windows to their focused widget and shortcuts (GTK through the top-level, Qt through its focus
// window), so for them nothing changes, while a plug-in framework's embedding window (and the
// framework's window holding it) takes keys for itself and passes none on to the host's toolkit.
Window host_top_level(Display* dpy, Window from) {
    const Atom wm_state = XInternAtom(dpy, "WM_STATE", True);
    Window w = from, client = 0, top = from;
    for (int depth = 0; depth < 64; ++depth) {  // a tree this deep is no host's
        if (wm_state != 0) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(dpy, w, wm_state, 0, 0, False, AnyPropertyType, &type, &format, &count, &after,
                                   &data) == Success &&
                type != 0)
                client = w;
            if (data != nullptr) XFree(data);
        }
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned n = 0;
        if (XQueryTree(dpy, w, &root, &up, &children, &n) == 0) break;
        if (children != nullptr) XFree(children);
        top = w;
        if (up == 0 || up == root) break;
        w = up;
    }
    return client != 0 ? client : top;
}

}  // namespace

void EditorWindow::Impl::forward_key(bool press, std::uint32_t keycode, std::uint32_t x_state, std::uint32_t time) {
    Display* const dpy = platform->dpy;
    if (dpy == nullptr || parent == 0 || keycode == 0) return;
    const Window target = host_top_level(dpy, static_cast<Window>(parent));
    XEvent ev{};
    ev.xkey.type = press ? KeyPress : KeyRelease;
    ev.xkey.display = dpy;
    ev.xkey.window = target;
    ev.xkey.root = DefaultRootWindow(dpy);
    ev.xkey.subwindow = 0;
    ev.xkey.time = time;  // the key's own time: what the host's shortcuts and our echo check see
    ev.xkey.state = x_state;
    ev.xkey.keycode = keycode;
    ev.xkey.same_screen = True;
    XSendEvent(dpy, target, True, press ? KeyPressMask : KeyReleaseMask, &ev);
    XFlush(dpy);
    platform->sent[platform->next_sent] = {keycode, time, press, true};
    platform->next_sent = (platform->next_sent + 1) % platform->sent.size();
    if (press)
        forwarded.insert(keycode);
    else
        forwarded.erase(keycode);
}

// A host hands a key back with XSendEvent, so only a synthetic event can be an echo: the same
// key, press or release, at the same time as one forwarded.
bool EditorWindow::Impl::echoed(const PuglKeyEvent& key) {
    if ((key.flags & PUGL_IS_SEND_EVENT) == 0) return false;
    const bool press = key.type == PUGL_KEY_PRESS;
    const auto time = static_cast<std::uint32_t>(std::llround(key.time * 1000.0));
    for (Platform::Sent& sent : platform->sent) {
        if (sent.pending && sent.keycode == key.keycode && sent.time == time && sent.press == press) {
            sent.pending = false;
            return true;
        }
    }
    return false;
}

bool EditorWindow::Impl::modifier_key(const PuglKeyEvent& key) const {
    if (platform->dpy == nullptr || key.keycode > 255) return false;
    const KeySym sym = XkbKeycodeToKeysym(platform->dpy, static_cast<KeyCode>(key.keycode), 0, 0);
    return IsModifierKey(sym);
}

void EditorWindow::Impl::created() { platform->set_embed_info(static_cast<Window>(puglGetNativeView(view)), false); }

void EditorWindow::Impl::mapped(bool shown) {
    platform->set_embed_info(static_cast<Window>(puglGetNativeView(view)), shown);
}

void EditorWindow::Impl::take_focus(const PuglButtonEvent& button) {
    Platform& p = *platform;
    if (!p.embedded || p.embedder == 0) {
        puglGrabFocus(view);
        return;
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = p.embedder;
    ev.xclient.message_type = p.xembed;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(std::llround(button.time * 1000.0));
    ev.xclient.data.l[1] = xembed_request_focus;
    XSendEvent(p.dpy, p.embedder, False, NoEventMask, &ev);
    XFlush(p.dpy);
}

// Only an embedder that said so with XEMBED_EMBEDDED_NOTIFY is asked to move the focus on.
bool EditorWindow::Impl::pass_focus(bool next) {
    Platform& p = *platform;
    if (!p.embedded || p.embedder == 0 || lost) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = p.embedder;
    ev.xclient.message_type = p.xembed;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = next ? xembed_focus_next : xembed_focus_prev;
    guarded([&] {
        XSendEvent(p.dpy, p.embedder, False, NoEventMask, &ev);
        XFlush(p.dpy);
    });
    return !lost;
}

// pugl drops client messages it does not know, so the embedder's are taken off the queue first.
void EditorWindow::Impl::embedder_messages() {
    Platform& p = *platform;
    if (p.dpy == nullptr || p.xembed == 0 || view == nullptr || lost) return;
    MessageMatch match{static_cast<Window>(puglGetNativeView(view)), p.xembed};
    XEvent ev;
    bool any = false;
    while (XCheckIfEvent(p.dpy, &ev, &is_message_for, reinterpret_cast<XPointer>(&match)) != 0) {
        any = true;
        const long* l = ev.xclient.data.l;
        switch (l[1]) {
            case xembed_embedded_notify:
                p.embedded = true;
                p.embedder = l[3] != 0 ? static_cast<Window>(l[3]) : static_cast<Window>(parent);
                break;
            case xembed_window_activate:
                p.embed_active = true;
                break;
            case xembed_window_deactivate:
                p.embed_active = false;
                break;
            case xembed_focus_in:
                p.embed_focus = true;
                // Focus comes in at the first or last control, as Tab or Shift+Tab would bring it.
                if (l[2] == xembed_focus_first || l[2] == xembed_focus_last) focus_end(l[2] == xembed_focus_last);
                break;
            case xembed_focus_out:
                p.embed_focus = false;
                break;
            default:
                break;  // modality and accelerators: nothing the editor has
        }
    }
    if (any) poll_focus();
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
