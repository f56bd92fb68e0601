// A private X server for tests that open windows: Xvfb on a free display, found with
// -displayfd, started once per test program and stopped at its end. Tests call
// XServer::get() and skip when it returns null (no Xvfb installed).
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace guitest {

class XServer {
  public:
    // The running server, or null when none can be started. Sets DISPLAY for the process.
    static XServer* get() {
        static XServer server;
        return server.display_ != nullptr ? &server : nullptr;
    }
    [[nodiscard]] Display* display() const { return display_; }

    // A mapped top-level window at (0, 0), standing in for the host's editor frame.
    Window make_parent(unsigned width, unsigned height) {
        const Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, width, height, 0, 0, 0);
        XSelectInput(display_, w, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapRaised(display_, w);
        XSync(display_, False);
        return w;
    }

    ~XServer() {
        if (display_ != nullptr) XCloseDisplay(display_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
        }
    }

  private:
    XServer() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            std::fprintf(stderr, "Xvfb is not installed: editor window tests are skipped\n");
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            // The server must not outlive a test program that dies (an abort, a sanitizer stop),
            // and must not hold the program's output open: the test runner waits for that
            // output to close before it moves on.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() == 1) _exit(127);
            close(fds[0]);
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, STDIN_FILENO);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
                if (null > STDERR_FILENO) close(null);
            }
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2400x1600x24", "-nolisten",
                  "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return;
        }
        // Xvfb writes the display number it chose, then a newline, once it accepts clients.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        close(fds[0]);
        if (number.empty()) {
            std::fprintf(stderr, "Xvfb did not start: editor window tests are skipped\n");
            return;
        }
        const std::string name = ":" + number;
        setenv("DISPLAY", name.c_str(), 1);
        display_ = XOpenDisplay(name.c_str());
    }

    pid_t pid_ = -1;
    Display* display_ = nullptr;
};

// Window-system work happens between frames: lets the server catch up.
inline void settle(Display* display) { XSync(display, False); }

}  // namespace guitest

#define SKIP_WITHOUT_X()                                                         \
    auto* xserver = guitest::XServer::get();                                     \
    if (xserver == nullptr) GTEST_SKIP() << "no X server (Xvfb) available"
