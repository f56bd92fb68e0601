// A private JACK server with the dummy driver for one test, on a name of its own
// (JACK_DEFAULT_SERVER is set to it for this process and the programs it starts).
#pragma once

#include <jack/jack.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "process.h"

namespace skarnvel::test {

inline constexpr std::uint32_t period = 256;

// One private JACK server with the dummy driver for one test.
class JackServer {
  public:
    JackServer(const std::filesystem::path& dir, std::uint32_t rate) : dir_(dir) {
        // One name per build folder: the client library keeps a registry of eight server names
        // and takes back a dead server's entry only for a server of the same name, so fresh
        // names would fill it up; tests of one build run one server at a time (RESOURCE_LOCK).
        name_ = "skarnvel-test-" + std::to_string(std::hash<std::string>{}(SKARNVEL_BUILD_DIR) % 100000);
        ::setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        // -r: no real-time scheduling (the test machine may not grant it); -S: every client
        // finishes each cycle before the next, so a loaded machine slows the graph down instead
        // of skipping a client; -t: a slow client is not thrown out. The dummy driver keeps
        // time with the system clock.
        started_ = child_.start({"/usr/bin/jackd", "-r", "-S", "-t", "5000", "-n", name_, "-d", "dummy", "-r",
                                 std::to_string(rate), "-p", std::to_string(period), "-C", "2", "-P", "2"},
                                dir / ("jackd-" + name_ + ".out"), dir / ("jackd-" + name_ + ".err"));
        // Ready once a client gets in.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (started_ && std::chrono::steady_clock::now() < until) {
            jack_status_t status{};
            if (jack_client_t* c = jack_client_open("skarnvel-ready", JackNoStartServer, &status)) {
                // Ready once the driver's ports are there too.
                const char** ports = jack_get_ports(c, "system:", nullptr, 0);
                ready_ = ports != nullptr && ports[0] != nullptr;
                jack_free(static_cast<void*>(ports));
                jack_client_close(c);
                if (ready_) break;
            }
            if (!child_.running()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~JackServer() { stop(); }
    [[nodiscard]] bool ready() const { return ready_; }
    [[nodiscard]] std::string log() const { return child_.err() + child_.out(); }
    void stop() {
        if (!started_) return;
        child_.signal(SIGTERM);
        if (!child_.wait(std::chrono::seconds(5))) child_.signal(SIGKILL);
        child_.wait(std::chrono::seconds(5));
        started_ = false;
    }

  private:
    std::filesystem::path dir_;
    std::string name_;
    Child child_;
    bool started_ = false;
    bool ready_ = false;
};

}  // namespace skarnvel::test
