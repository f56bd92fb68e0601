#include "window/x_error_trap.h"

#include <X11/Xlib.h>

#include <array>
#include <utility>

namespace skarnvel::window {
namespace {

// A handful of editors at most are open at once; a fixed table keeps the handler free of
// allocation (it may run inside any Xlib call).
struct Adopted {
    Display* dpy = nullptr;
    std::size_t errors = 0;
};
std::array<Adopted, 64> adopted{};
int depth = 0;
XErrorHandler previous = nullptr;

Adopted* find(Display* dpy) {
    if (dpy == nullptr) return nullptr;
    for (Adopted& a : adopted) {
        if (a.dpy == dpy) return &a;
    }
    return nullptr;
}

int on_error(Display* dpy, XErrorEvent* event) {
    if (Adopted* a = find(dpy)) {
        ++a->errors;
        return 0;
    }
    // Not ours: the host's connection keeps the handling it asked for.
    return previous != nullptr ? previous(dpy, event) : 0;
}

}  // namespace

void XErrorTrap::adopt(Display* dpy) {
    if (dpy == nullptr || find(dpy) != nullptr) return;
    for (Adopted& a : adopted) {
        if (a.dpy == nullptr) {
            a = {dpy, 0};
            return;
        }
    }
}

void XErrorTrap::release(Display* dpy) {
    if (Adopted* a = find(dpy)) *a = {};
}

XErrorTrap::XErrorTrap(Display* dpy) noexcept : dpy_(dpy) {
    if (depth++ == 0) {
        previous = XSetErrorHandler(&on_error);
        // Another trap's handler left installed would loop back here; never chain to ourselves.
        if (previous == &on_error) previous = nullptr;
    }
    if (const Adopted* a = find(dpy_)) start_ = a->errors;
}

XErrorTrap::~XErrorTrap() {
    settle();
    if (--depth == 0) {
        XSetErrorHandler(previous);
        previous = nullptr;
    }
}

std::size_t XErrorTrap::settle() noexcept {
    if (dpy_ == nullptr) return 0;
    // Errors come before the reply of a later request: when the server has answered the last
    // request sent (a round trip just ended), every error is in already. Only then is the round
    // trip of XSync saved, so a window that only asked the server something costs one, not two.
    if (LastKnownRequestProcessed(dpy_) + 1 != NextRequest(dpy_)) XSync(dpy_, False);
    const Adopted* a = find(dpy_);
    return a != nullptr ? a->errors - start_ : 0;
}

}  // namespace skarnvel::window
