// The host side of a VST3 editor: an IPlugFrame that is also the host's Linux::IRunLoop. It
// records timer and event-handler registrations and runs them on demand, the way a DAW's main
// loop would: `run(n)` fires every timer n times and handles the file descriptors that are
// readable in between.
//
// By default unregistering a handler drops all of its registrations. `sdk_habits` makes it
// behave as the SDK's own sample host does: each registration holds a reference on its
// handler, and one unregister call drops one registration (the oldest) and its reference, so a
// plug-in that registers a handler twice must unregister it twice.
#pragma once

#include <poll.h>

#include <algorithm>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"
#include "vst3_host_harness.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace guitest {

namespace sb = Steinberg;

class PlugFrame : public sb::IPlugFrame, public sb::Linux::IRunLoop {
  public:
    sb::tresult PLUGIN_API queryInterface(const sb::TUID requested, void** obj) override {
        if (obj == nullptr) return sb::kInvalidArgument;
        *obj = nullptr;
        if (vst3host::iid_is<sb::FUnknown>(requested) || vst3host::iid_is<sb::IPlugFrame>(requested)) {
            *obj = static_cast<sb::IPlugFrame*>(this);
        } else if (vst3host::iid_is<sb::Linux::IRunLoop>(requested) && offer_run_loop) {
            *obj = static_cast<sb::Linux::IRunLoop*>(this);
        } else {
            return sb::kNoInterface;
        }
        ++refs;
        return sb::kResultOk;
    }
    sb::uint32 PLUGIN_API addRef() override { return static_cast<sb::uint32>(++refs); }
    sb::uint32 PLUGIN_API release() override { return static_cast<sb::uint32>(--refs); }

    // IPlugFrame: agrees to every request, like a host with a resizable editor frame.
    sb::tresult PLUGIN_API resizeView(sb::IPlugView* view, sb::ViewRect* rect) override {
        if (view == nullptr || rect == nullptr) return sb::kInvalidArgument;
        resize_requests.push_back(*rect);
        return view->onSize(rect);
    }

    // IRunLoop
    sb::tresult PLUGIN_API registerEventHandler(sb::Linux::IEventHandler* handler,
                                                sb::Linux::FileDescriptor fd) override {
        if (handler == nullptr) return sb::kInvalidArgument;
        if (sdk_habits) handler->addRef();
        handlers.push_back({handler, fd});
        return sb::kResultOk;
    }
    sb::tresult PLUGIN_API unregisterEventHandler(sb::Linux::IEventHandler* handler) override {
        return drop(handlers, handler);
    }
    sb::tresult PLUGIN_API registerTimer(sb::Linux::ITimerHandler* handler, sb::Linux::TimerInterval ms) override {
        if (handler == nullptr) return sb::kInvalidArgument;
        if (sdk_habits) handler->addRef();
        timers.push_back({handler, ms});
        return sb::kResultOk;
    }
    sb::tresult PLUGIN_API unregisterTimer(sb::Linux::ITimerHandler* handler) override { return drop(timers, handler); }

    // Readable descriptors first, then one tick of every timer; `n` times.
    void run(int n) {
        for (int i = 0; i < n; ++i) {
            // A callback may unregister others: only those still registered are called.
            for (const auto& h : std::vector(handlers)) {
                if (!registered(handlers, h.handler)) continue;
                pollfd p{h.fd, POLLIN, 0};
                if (poll(&p, 1, 0) > 0) h.handler->onFDIsSet(h.fd);
            }
            for (const auto& t : std::vector(timers))
                if (registered(timers, t.handler)) t.handler->onTimer();
        }
    }

    // Sleeps until one of the registered descriptors is readable or `ms` have passed, as a
    // DAW's run loop sleeps between its ticks.
    void wait_fds(int ms) const {
        std::vector<pollfd> fds;
        for (const auto& h : handlers) fds.push_back({h.fd, POLLIN, 0});
        if (!fds.empty()) poll(fds.data(), fds.size(), ms);
    }

    template <class List, class H>
    static bool registered(const List& list, H* handler) {
        return std::any_of(list.begin(), list.end(), [&](const auto& h) { return h.handler == handler; });
    }
    template <class List, class H>
    sb::tresult drop(List& list, H* handler) {
        if (!sdk_habits) {
            const auto before = list.size();
            std::erase_if(list, [&](const auto& h) { return h.handler == handler; });
            return before != list.size() ? sb::kResultOk : sb::kResultFalse;
        }
        const auto it = std::find_if(list.begin(), list.end(), [&](const auto& h) { return h.handler == handler; });
        if (it == list.end()) return sb::kResultFalse;
        list.erase(it);
        handler->release();
        return sb::kResultOk;
    }

    struct Handler {
        sb::Linux::IEventHandler* handler;
        sb::Linux::FileDescriptor fd;
    };
    struct Timer {
        sb::Linux::ITimerHandler* handler;
        sb::Linux::TimerInterval interval;
    };
    std::vector<Handler> handlers;
    std::vector<Timer> timers;
    std::vector<sb::ViewRect> resize_requests;
    bool offer_run_loop = true;
    bool sdk_habits = false;
    int refs = 0;
};

}  // namespace guitest

#pragma GCC diagnostic pop
