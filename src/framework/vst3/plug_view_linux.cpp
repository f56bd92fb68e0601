// The VST3 view on Linux: embedded in the host's X11 window and driven by the host's
// Linux::IRunLoop, which belongs to the frame the host sets. A timer of about 33 ms draws
// frames; event handlers on the X connection and on the screen-reader bridge's sockets handle
// what arrives as it arrives.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/bus_watch.h"
#include "framework/vst3/plug_view.h"
#include "window/editor_window.h"

namespace skarnvel::framework::vst3 {

namespace sb = Steinberg;

namespace {

bool same_iid(const sb::TUID a, const sb::TUID b) { return std::memcmp(a, b, sizeof(sb::TUID)) == 0; }

class RunLoopHandler;

}  // namespace

// The registrations with the current frame's run loop, and what their handlers call.
struct PlugView::Platform {
    explicit Platform(PlugView& v) noexcept : view(v) {}
    Platform(const Platform&) = delete;
    Platform& operator=(const Platform&) = delete;
    ~Platform() {
        if (run_loop != nullptr) run_loop->release();
    }

    // What the run loop's handlers call: a timer tick, a watched descriptor readable.
    void on_timer() noexcept;
    void on_fd() noexcept;
    // The timer and the X connection's watch with the current frame's run loop.
    void start_run_loop();
    // Every registration with the run loop ends, one unregister call each.
    void stop_run_loop() noexcept;
    bool watch_fd(int fd);
    void unwatch_fd(int fd) noexcept;
    void watch_bus();

    PlugView& view;
    sb::Linux::IRunLoop* run_loop = nullptr;  // owned reference
    RunLoopHandler* timer = nullptr;          // owned reference, while registered
    struct FdWatch {
        int fd;
        RunLoopHandler* handler;  // owned reference, while registered
    };
    std::vector<FdWatch> fd_watches;      // the X connection and the bridge's sockets
    std::unique_ptr<BusWatch> bus_watch;  // the screen-reader bridge's sockets
};

namespace {

// One registration with the host's run loop: the view's timer, or the watch on one descriptor.
// Run loops may keep their own references to a handler and may call it until unregistration
// returns; once the view lets it go, a late call does nothing.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class RunLoopHandler final : public sb::Linux::ITimerHandler, public sb::Linux::IEventHandler {
  public:
    explicit RunLoopHandler(PlugView::Platform& view) noexcept : view_(&view) {}
    RunLoopHandler(const RunLoopHandler&) = delete;
    RunLoopHandler& operator=(const RunLoopHandler&) = delete;

    sb::tresult PLUGIN_API queryInterface(const sb::TUID iid, void** obj) override {
        if (obj == nullptr) return sb::kInvalidArgument;
        *obj = nullptr;
        if (same_iid(iid, sb::FUnknown::iid) || same_iid(iid, sb::Linux::ITimerHandler::iid)) {
            *obj = static_cast<sb::Linux::ITimerHandler*>(this);
        } else if (same_iid(iid, sb::Linux::IEventHandler::iid)) {
            *obj = static_cast<sb::Linux::IEventHandler*>(this);
        } else {
            return sb::kNoInterface;
        }
        addRef();
        return sb::kResultOk;
    }
    sb::uint32 PLUGIN_API addRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    sb::uint32 PLUGIN_API release() override {
        const sb::uint32 left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return left;
    }

    void PLUGIN_API onTimer() override {
        // The view may let this handler go from inside the call (the host closes the editor
        // from its menu): the handler stays until the call returns.
        addRef();
        if (view_ != nullptr) view_->on_timer();
        release();
    }
    void PLUGIN_API onFDIsSet(sb::Linux::FileDescriptor) override {
        addRef();
        if (view_ != nullptr) view_->on_fd();
        release();
    }

    // The view's reference ends; calls after this do nothing.
    void let_go() noexcept {
        view_ = nullptr;
        release();
    }

  private:
    ~RunLoopHandler() = default;
    std::atomic<sb::uint32> refs_{1};
    PlugView::Platform* view_;
};
#pragma GCC diagnostic pop

}  // namespace

void PlugView::PlatformDeleter::operator()(Platform* platform) const noexcept { delete platform; }

std::unique_ptr<PlugView::Platform, PlugView::PlatformDeleter> PlugView::make_platform(PlugView& view) {
    return std::unique_ptr<Platform, PlatformDeleter>(new Platform(view));
}

sb::FIDString PlugView::platform_type() noexcept { return sb::kPlatformTypeX11EmbedWindowID; }

bool PlugView::can_attach() const noexcept { return platform_->run_loop != nullptr; }

bool PlugView::start_frames() {
    platform_->start_run_loop();
    return true;
}

void PlugView::stop_frames() noexcept { platform_->stop_run_loop(); }

// The run loop belongs to the frame: a new frame (or none) ends the old registrations. The
// window stays until removed() (hosts may take the frame away first); only the registrations
// move: they end with the old frame's loop and, while the window is open, start again with the
// new one's.
void PlugView::change_frame(sb::IPlugFrame* frame) {
    if (frame == frame_) return;
    Platform& p = *platform_;
    p.stop_run_loop();
    if (p.run_loop != nullptr) {
        p.run_loop->release();
        p.run_loop = nullptr;
    }
    frame_ = frame;
    if (frame_ != nullptr) {
        void* loop = nullptr;
        if (frame_->queryInterface(sb::Linux::IRunLoop::iid, &loop) == sb::kResultOk && loop != nullptr)
            p.run_loop = static_cast<sb::Linux::IRunLoop*>(loop);
    }
    if (window_ != nullptr && p.run_loop != nullptr) {
        try {
            p.start_run_loop();
        } catch (...) {
            p.stop_run_loop();
        }
    }
}

void PlugView::Platform::on_timer() noexcept {
    try {
        if (view.window_ != nullptr) view.window_->idle();
        watch_bus();
    } catch (...) {}
}

void PlugView::Platform::on_fd() noexcept {
    try {
        if (view.window_ != nullptr) view.window_->pump_events();
        watch_bus();
    } catch (...) {}
}

void PlugView::Platform::start_run_loop() {
    if (view.window_ == nullptr || run_loop == nullptr) return;
    if (timer == nullptr) {
        auto* handler = new RunLoopHandler(*this);
        if (run_loop->registerTimer(handler, 33) == sb::kResultOk)
            timer = handler;
        else
            handler->let_go();
    }
    const int fd = view.window_->connection_fd();
    if (fd >= 0) watch_fd(fd);
    watch_bus();
}

void PlugView::Platform::stop_run_loop() noexcept {
    if (bus_watch != nullptr)
        bus_watch->clear([&](const std::vector<int>& fds) {
            for (int fd : fds) unwatch_fd(fd);
        });
    bus_watch.reset();
    while (!fd_watches.empty()) unwatch_fd(fd_watches.back().fd);
    if (timer != nullptr) {
        if (run_loop != nullptr) run_loop->unregisterTimer(timer);
        timer->let_go();
        timer = nullptr;
    }
}

bool PlugView::Platform::watch_fd(int fd) {
    for (const FdWatch& w : fd_watches)
        if (w.fd == fd) return true;
    auto* handler = new RunLoopHandler(*this);
    try {
        fd_watches.reserve(fd_watches.size() + 1);
    } catch (...) {
        handler->let_go();
        throw;
    }
    if (run_loop->registerEventHandler(handler, fd) != sb::kResultOk) {
        handler->let_go();
        return false;
    }
    fd_watches.push_back({fd, handler});
    return true;
}

void PlugView::Platform::unwatch_fd(int fd) noexcept {
    const auto it = std::find_if(fd_watches.begin(), fd_watches.end(), [&](const FdWatch& w) { return w.fd == fd; });
    if (it == fd_watches.end()) return;
    RunLoopHandler* const handler = it->handler;
    fd_watches.erase(it);
    if (run_loop != nullptr) run_loop->unregisterEventHandler(handler);
    handler->let_go();
}

// The screen-reader bridge's sockets are watched like the X connection, so a reader's call is
// answered when it arrives; each socket has its own handler, so one changing touches no other.
void PlugView::Platform::watch_bus() {
    if (view.window_ == nullptr || run_loop == nullptr) return;
    if (bus_watch == nullptr) bus_watch = std::make_unique<BusWatch>();
    bus_watch->sync(
        *view.window_, [&](int fd) { return watch_fd(fd); },
        [&](const std::vector<int>& fds) {
            for (int fd : fds) unwatch_fd(fd);
        });
}

}  // namespace skarnvel::framework::vst3
