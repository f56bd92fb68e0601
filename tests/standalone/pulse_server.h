// A private PulseAudio server for one test: a null sink (paced by the system clock) and its
// monitor as the only devices, on a socket in the test's folder, without a session bus or a
// user's configuration. PULSE_SERVER is set to it for this process and the programs it starts,
// which also makes ALSA's default device the server's (the ALSA plug-ins' own rule while a
// server answers).
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "process.h"

namespace skarnvel::test {

class PulseServer {
  public:
    explicit PulseServer(const std::filesystem::path& dir) {
        const std::filesystem::path home = dir / "pulse";
        std::filesystem::create_directories(home / "run");
        const std::filesystem::path socket = home / "native";
        // The server keeps its files under these; none may be the user's or another test's.
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
        ::setenv("PULSE_RUNTIME_PATH", (home / "run").c_str(), 1);
        ::setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
        child_ = std::make_unique<Child>();
        if (!child_->start({"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                            "--log-target=stderr", "--log-level=error", "-L", "module-null-sink", "-L",
                            "module-native-protocol-unix socket=" + socket.string() + " auth-anonymous=1"},
                           home / "pulse.out", home / "pulse.err")) {
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until && child_->running()) {
            if (std::filesystem::exists(socket)) {
                // The socket is made before the sink is loaded; a moment more for the modules.
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                ready_ = child_->running();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ~PulseServer() {
        if (!child_) return;
        child_->signal(SIGTERM);
        if (!child_->wait(std::chrono::seconds(5))) child_->signal(SIGKILL);
        child_->wait(std::chrono::seconds(5));
    }
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;
    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] std::string log() const { return child_ ? child_->err() : ""; }

  private:
    std::unique_ptr<Child> child_;
    bool ready_ = false;
};

}  // namespace skarnvel::test
