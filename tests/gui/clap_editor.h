// The CLAP editor as a host drives it, for the GUI tests: the host's run loop (timer-support
// and posix-fd-support, fired on demand) and one plug-in instance with its editor embedded in
// an X11 parent window of the tests' own X server.
#pragma once

#include <poll.h>

#include <map>
#include <memory>
#include <vector>

#include "clap_host_harness.h"
// X11 last: its macros clash with names in the headers above.
#include "x_server.h"

namespace guitest {

using namespace skarnvel::test;

// The host's run loop: timers and fd watches the plug-in registers, fired on demand.
class RunLoop {
  public:
    explicit RunLoop(TestHost& host) : host_(host) {
        registry()[host.host()] = this;
        timers_.register_timer = [](const clap_host_t* h, std::uint32_t period, clap_id* id) {
            if (id == nullptr) return false;
            auto& self = *registry().at(h);
            *id = self.next_id_++;
            self.timers[*id] = period;
            return true;
        };
        timers_.unregister_timer = [](const clap_host_t* h, clap_id id) {
            auto& self = *registry().at(h);
            if (self.firing_ == id) ++self.unregistered_inside_callback;
            return self.timers.erase(id) == 1;
        };
        fds_.register_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
            registry().at(h)->fds[fd] = flags;
            return true;
        };
        fds_.modify_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
            auto& self = *registry().at(h);
            if (self.fds.count(fd) == 0) return false;
            self.fds[fd] = flags;
            return true;
        };
        fds_.unregister_fd = [](const clap_host_t* h, int fd) { return registry().at(h)->fds.erase(fd) == 1; };
        host.provide(CLAP_EXT_TIMER_SUPPORT, &timers_);
        host.provide(CLAP_EXT_POSIX_FD_SUPPORT, &fds_);
    }
    ~RunLoop() { registry().erase(host_.host()); }

    // Readable fds, then every timer once; `n` times.
    void run(const clap_plugin_t* plugin, int n) {
        const auto* timer_ext =
            static_cast<const clap_plugin_timer_support_t*>(plugin->get_extension(plugin, CLAP_EXT_TIMER_SUPPORT));
        const auto* fd_ext = static_cast<const clap_plugin_posix_fd_support_t*>(
            plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        for (int i = 0; i < n; ++i) {
            if (auto* x = guitest::XServer::get()) XSync(x->display(), False);
            for (const auto& [fd, flags] : std::map(fds)) {
                pollfd p{fd, POLLIN, 0};
                if (poll(&p, 1, 0) > 0 && fd_ext != nullptr) fd_ext->on_fd(plugin, fd, CLAP_POSIX_FD_READ);
            }
            for (const auto& [id, period] : std::map(timers)) {
                firing_ = id;
                if (timer_ext != nullptr) timer_ext->on_timer(plugin, id);
                firing_ = CLAP_INVALID_ID;
            }
        }
    }

    // Only the fd watch: waits up to `timeout_ms` for a registered fd to become readable and
    // hands each readable one to the plug-in. No timer fires.
    void run_fds(const clap_plugin_t* plugin, int timeout_ms) {
        const auto* fd_ext = static_cast<const clap_plugin_posix_fd_support_t*>(
            plugin->get_extension(plugin, CLAP_EXT_POSIX_FD_SUPPORT));
        std::vector<pollfd> set;
        for (const auto& [fd, flags] : fds) set.push_back({fd, POLLIN, 0});
        if (fd_ext == nullptr || set.empty() || poll(set.data(), set.size(), timeout_ms) <= 0) return;
        for (const pollfd& p : set)
            if ((p.revents & POLLIN) != 0) fd_ext->on_fd(plugin, p.fd, CLAP_POSIX_FD_READ);
    }

    std::map<clap_id, std::uint32_t> timers;
    std::map<int, clap_posix_fd_flags_t> fds;
    int unregistered_inside_callback = 0;

  private:
    static std::map<const clap_host_t*, RunLoop*>& registry() {
        static std::map<const clap_host_t*, RunLoop*> r;
        return r;
    }
    TestHost& host_;
    clap_host_timer_support_t timers_{};
    clap_host_posix_fd_support_t fds_{};
    clap_id next_id_ = 7;
    clap_id firing_ = CLAP_INVALID_ID;
};

struct Editor {
    Editor(ClapLibrary& library, Display* display) : loop(host), plugin(library, host), display_(display) {
        if (!plugin || !plugin.init()) return;
        gui = plugin.extension<clap_plugin_gui_t>(CLAP_EXT_GUI);
        parent = guitest::XServer::get()->make_parent(1620, 1080);
    }
    ~Editor() {
        if (gui != nullptr && created) gui->destroy(plugin.get());
        if (parent != 0) XDestroyWindow(display_, parent);
        XSync(display_, False);
    }
    bool open() {
        created = gui->create(plugin.get(), CLAP_WINDOW_API_X11, false);
        if (!created) return false;
        clap_window_t w{};
        w.api = CLAP_WINDOW_API_X11;
        w.x11 = parent;
        return gui->set_parent(plugin.get(), &w) && gui->show(plugin.get());
    }
    void run(int n) { loop.run(plugin.get(), n); }
    // The editor's own window inside the parent (0 when there is none).
    Window child_window() {
        Window root = 0, parent_of = 0, first = 0;
        Window* list = nullptr;
        unsigned count = 0;
        XQueryTree(display_, parent, &root, &parent_of, &list, &count);
        if (list != nullptr && count > 0) first = list[0];
        if (list != nullptr) XFree(list);
        return first;
    }
    unsigned children() {
        Window root = 0, parent_of = 0;
        Window* list = nullptr;
        unsigned count = 0;
        XQueryTree(display_, parent, &root, &parent_of, &list, &count);
        if (list != nullptr) XFree(list);
        return count;
    }

    TestHost host;
    RunLoop loop;
    ClapPluginHandle plugin;
    const clap_plugin_gui_t* gui = nullptr;
    Window parent = 0;
    bool created = false;
    Display* display_;
};

}  // namespace guitest
