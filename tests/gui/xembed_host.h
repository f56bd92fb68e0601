// The embedder's side of the XEmbed protocol, for the editor tests: reading the child's
// _XEMBED_INFO, sending it XEmbed messages, reading what it sends back, and passing keys on to
// it as an embedder does (synthetic events on the child).
#pragma once

#include <X11/Xlib.h>

#include <optional>
#include <utility>
#include <vector>

namespace xembed {

// Message numbers and flags of the protocol, version 0.
enum : long { embedded_notify = 0, window_activate = 1, request_focus = 3, focus_in = 4, focus_out = 5 };
constexpr long focus_first = 1;
constexpr long mapped = 1;

// The child's _XEMBED_INFO (version, flags), or nothing: such a child is refused.
inline std::optional<std::pair<long, long>> info(Display* dpy, Window child) {
    const Atom atom = XInternAtom(dpy, "_XEMBED_INFO", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::pair<long, long>> out;
    if (XGetWindowProperty(dpy, child, atom, 0, 2, False, atom, &type, &format, &count, &after, &data) == Success &&
        type == atom && format == 32 && count == 2 && data != nullptr) {
        const auto* l = reinterpret_cast<const long*>(data);
        out = std::make_pair(l[0], l[1]);
    }
    if (data != nullptr) XFree(data);
    return out;
}

inline void send(Display* dpy, Window child, long message, long detail = 0, long data1 = 0, long data2 = 0) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = child;
    ev.xclient.message_type = XInternAtom(dpy, "_XEMBED", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = message;
    ev.xclient.data.l[2] = detail;
    ev.xclient.data.l[3] = data1;
    ev.xclient.data.l[4] = data2;
    XSendEvent(dpy, child, False, NoEventMask, &ev);
    XFlush(dpy);
}

// The XEmbed messages the child sent to `embedder` since the last call.
inline std::vector<long> received(Display* dpy, Window embedder) {
    XSync(dpy, False);
    std::vector<long> out;
    XEvent ev;
    while (XCheckTypedWindowEvent(dpy, embedder, ClientMessage, &ev))
        if (ev.xclient.message_type == XInternAtom(dpy, "_XEMBED", False)) out.push_back(ev.xclient.data.l[1]);
    return out;
}

// A key as an embedder passes it on: a synthetic event on the child.
inline void key(Display* dpy, Window child, KeySym sym, bool press) {
    XEvent ev{};
    ev.xkey.type = press ? KeyPress : KeyRelease;
    ev.xkey.display = dpy;
    ev.xkey.window = child;
    ev.xkey.root = DefaultRootWindow(dpy);
    ev.xkey.time = CurrentTime;
    ev.xkey.keycode = XKeysymToKeycode(dpy, sym);
    ev.xkey.same_screen = True;
    XSendEvent(dpy, child, False, press ? KeyPressMask : KeyReleaseMask, &ev);
    XFlush(dpy);
}
}  // namespace xembed
