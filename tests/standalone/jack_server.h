// A private JACK server with the dummy driver for one test, on a name of its own
// (JACK_DEFAULT_SERVER is set to it for this process and the programs it starts).
#pragma once

#include <jack/jack.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "process.h"

namespace skarnvel::test {

inline constexpr std::uint32_t period = 256;

// One private JACK server with the dummy driver for one test.
class JackServer {
  public:
    JackServer(const std::filesystem::path& dir, std::uint32_t rate) : dir_(dir) {
        // The client library keeps a registry of eight server names and takes back a dead
        // server's entry only for a server of the same name, so fresh names per test would
        // fill it up: a small pool of names is tried in turn, and a name a live server holds
        // (another test run on this machine) makes jackd exit at once, so the next is taken.
        for (int k = 0; k < 4 && !ready_; ++k) start(dir, rate, "skarnvel-test-" + std::to_string(k));
    }
    // A server on exactly this name (a server coming back where a program expects it).
    JackServer(const std::filesystem::path& dir, std::uint32_t rate, const std::string& name) : dir_(dir) {
        start(dir, rate, name);
    }
    ~JackServer() { stop(); }
    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] std::string log() const { return child_ ? child_->err() + child_->out() : ""; }
    void stop() {
        if (!child_) return;
        child_->signal(SIGTERM);
        if (!child_->wait(std::chrono::seconds(5))) child_->signal(SIGKILL);
        child_->wait(std::chrono::seconds(5));
        child_.reset();
    }

  private:
    void start(const std::filesystem::path& dir, std::uint32_t rate, const std::string& name) {
        stop();
        name_ = name;
        ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        child_ = std::make_unique<Child>();
        // -r: no real-time scheduling (the test machine may not grant it); -S: every client
        // finishes each cycle before the next, so a loaded machine slows the graph down instead
        // of skipping a client; -t: a slow client is not thrown out. The dummy driver keeps
        // time with the system clock.
        if (!child_->start({"/usr/bin/jackd", "-r", "-S", "-t", "5000", "-n", name, "-d", "dummy", "-r",
                            std::to_string(rate), "-p", std::to_string(period), "-C", "2", "-P", "2"},
                           dir / ("jackd-" + name + ".out"), dir / ("jackd-" + name + ".err"))) {
            return;
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until && child_->running()) {
            jack_status_t status{};
            if (jack_client_t* c = jack_client_open("skarnvel-ready", JackNoStartServer, &status)) {
                // Ready once the driver's ports are there, and the server is this test's own.
                const char** ports = jack_get_ports(c, "system:", nullptr, 0);
                ready_ = ports != nullptr && ports[0] != nullptr && child_->running();
                jack_free(static_cast<void*>(ports));
                jack_client_close(c);
                if (ready_) return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    std::filesystem::path dir_;
    std::string name_;
    std::unique_ptr<Child> child_;
    bool ready_ = false;
};

}  // namespace skarnvel::test
