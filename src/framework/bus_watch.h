// The host's watch on the screen-reader bridge's sockets, kept in line with the editor window.
// The bridge opens and closes its connections as it starts, as assistive technology switches on
// and off and as buses go away, so a binding calls sync() after each call into the window
// (opening it, a tick, a readable socket) and clear() before closing it. Each binding supplies
// how its host watches a socket: `watch(fd)` registers one (false when the host refuses),
// `unwatch(fds)` drops the ones registered.
#pragma once

#include <algorithm>
#include <vector>

#include "window/editor_window.h"

namespace skarnvel::framework {

class BusWatch {
  public:
    template <class Watch, class Unwatch>
    void sync(const window::EditorWindow& window, Watch&& watch, Unwatch&& unwatch) {
        std::vector<int> now = window.bus_fds();
        const unsigned generation = window.bus_generation();
        if (now == wanted_ && generation == generation_) return;
        clear(unwatch);
        for (int fd : now)
            if (watch(fd)) watched_.push_back(fd);
        wanted_ = std::move(now);
        generation_ = generation;
    }

    template <class Unwatch>
    void clear(Unwatch&& unwatch) {
        if (!watched_.empty()) unwatch(watched_);
        watched_.clear();
        wanted_.clear();
    }

    [[nodiscard]] bool watches(int fd) const {
        return std::find(watched_.begin(), watched_.end(), fd) != watched_.end();
    }
    [[nodiscard]] bool watching() const noexcept { return !watched_.empty(); }

  private:
    std::vector<int> watched_;  // registered with the host
    std::vector<int> wanted_;   // the window's sockets at the last sync
    unsigned generation_ = 0;
};

}  // namespace skarnvel::framework
