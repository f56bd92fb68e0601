// X protocol errors on the editor's own X connections, kept away from Xlib's default handler.
//
// Xlib's default error handler prints the error and ends the process. Inside a host that is
// never acceptable: a host may destroy its window before it closes our editor, or hand us a
// window id that is not a window, and the next request on our child window then fails. Every
// entry into our X code holds an XErrorTrap: while one is held, errors on a connection that
// belongs to an editor are counted instead, and errors on any other connection (the host's own)
// still go to whatever handler was installed before. Only the main thread runs X code.
#pragma once

#include <cstddef>

using Display = struct _XDisplay;  // NOLINT(bugprone-reserved-identifier): Xlib's own name for it

namespace skarnvel::window {

class XErrorTrap {
  public:
    // Marks `dpy` as one of ours (from its opening until just after its closing). Errors on it
    // are counted by the traps; on an unadopted connection they reach the previous handler.
    static void adopt(Display* dpy);
    static void release(Display* dpy);

    // Installs the handler (once, for the outermost trap). `dpy` may be null.
    explicit XErrorTrap(Display* dpy) noexcept;
    // Settles (unless the connection was let go) and puts the previous handler back.
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

    // Waits for the server to answer every request sent so far and returns how many errors
    // arrived on the connection since the trap was set.
    std::size_t settle() noexcept;
    // The connection is about to be closed: the trap must not touch it any more.
    void let_go() noexcept { dpy_ = nullptr; }

  private:
    Display* dpy_;
    std::size_t start_ = 0;
};

}  // namespace skarnvel::window
