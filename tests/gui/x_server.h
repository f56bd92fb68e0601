// A private X server for tests that open windows: Xvfb on a free display, found with
// -displayfd, started once per test program and stopped at its end. Tests call
// XServer::get() and skip when it returns null (no Xvfb installed).
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace guitest {

// Where start_server puts the number of the pipe it reads the server's first line from.
inline constexpr const char* fd_placeholder = "{fd}";

// Starts a helper server for tests (an X server, a message bus) as a child process and returns
// its pid (-1 on failure), with the first line the server writes to the pipe named by the
// argument `fd_placeholder` in `line` (empty if it wrote none). The server must not outlive a
// test program that dies (an abort, a sanitizer stop), and must not hold the program's output
// open: the test runner waits for that output to close before it moves on.
inline pid_t start_server(std::vector<std::string> argv, std::string& line) {
    line.clear();
    int fds[2];
    if (argv.empty() || pipe(fds) != 0) return -1;
    for (std::string& arg : argv)
        if (const auto at = arg.find(fd_placeholder); at != std::string::npos)
            arg.replace(at, std::strlen(fd_placeholder), std::to_string(fds[1]));
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (std::string& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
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
        execv(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    close(fds[0]);
    return pid;
}

// Stops a server start_server started.
inline void stop_server(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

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
        stop_server(pid_);
    }

  private:
    XServer() {
        if (access("/usr/bin/Xvfb", X_OK) != 0) {
            std::fprintf(stderr, "Xvfb is not installed: editor window tests are skipped\n");
            return;
        }
        // Xvfb writes the display number it chose, then a newline, once it accepts clients.
        std::string number;
        pid_ = start_server({"/usr/bin/Xvfb", "-displayfd", fd_placeholder, "-screen", "0", "2400x1600x24", "-nolisten",
                             "tcp", "-noreset"},
                            number);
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

// Whether the server takes synthetic pointer and key input (XTest).
inline bool has_xtest(Display* display) {
    int event = 0, error = 0, major = 0, minor = 0;
    return XTestQueryExtension(display, &event, &error, &major, &minor) != 0;
}

}  // namespace guitest

#define SKIP_WITHOUT_X()                     \
    auto* xserver = guitest::XServer::get(); \
    if (xserver == nullptr) GTEST_SKIP() << "no X server (Xvfb) available"

// As SKIP_WITHOUT_X, and the server must take synthetic input; `dpy` is its display.
#define SKIP_WITHOUT_XTEST()           \
    SKIP_WITHOUT_X();                  \
    Display* dpy = xserver->display(); \
    if (!guitest::has_xtest(dpy)) GTEST_SKIP() << "no XTest"
