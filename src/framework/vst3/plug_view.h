// The VST3 editor view: IPlugView (+ content scale) around the editor window, embedded in the
// host's X11 window (kPlatformTypeX11EmbedWindowID only) and driven by the host's
// Linux::IRunLoop: a timer of about 33 ms draws frames, an event handler on the X connection
// handles window events as they arrive. On Windows it embeds in the host's HWND
// (kPlatformTypeHWND only); there is no run-loop interface there, so the window's own timer
// (about 30 a second, delivered by the host's message loop) draws the frames, from attached
// until removed. All calls are [main-thread] and noexcept.
//
// Hosts close the view in either order: removed() then setFrame(nullptr), or setFrame(nullptr)
// then removed(); some never call removed() and just release the view. The window lives from
// attached() to the first removed() (or the view's end); the run loop's registrations live
// only while both the window and the frame that owns the loop are there. Each registration
// has a handler object of its own (RunLoopHandler), so whatever a run loop drops per
// unregister call, one call per registration leaves none behind, and a run loop that keeps
// references to its handlers never keeps the view alive.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace skarnvel::window {
class EditorWindow;
}
namespace skarnvel::framework {
template <typename Binding>
class HostContext;
class BusWatch;
}  // namespace skarnvel::framework
namespace skarnvel::editor {
struct Editor;
}

namespace skarnvel::framework::vst3 {

class Vst3Plugin;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

#if !defined(_WIN32)
class RunLoopHandler;
#endif

class PlugView final : public Steinberg::IPlugView, public Steinberg::IPlugViewContentScaleSupport {
  public:
    // Creates a view with one reference, owned by the caller. Holds a reference on `plugin`.
    explicit PlugView(Vst3Plugin& plugin);
    PlugView(const PlugView&) = delete;
    PlugView& operator=(const PlugView&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    // IPlugView
    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 key_code,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 key_code,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* new_size) override;
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setFrame(Steinberg::IPlugFrame* frame) override;
    Steinberg::tresult PLUGIN_API canResize() override;
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect* rect) override;

    // IPlugViewContentScaleSupport
    Steinberg::tresult PLUGIN_API setContentScaleFactor(ScaleFactor factor) override;

#if !defined(_WIN32)
    // What the run loop's handlers call: a timer tick, a watched descriptor readable.
    void on_timer() noexcept;
    void on_fd() noexcept;
#endif

    // For tests and diagnostics: whether the editor window is open.
    [[nodiscard]] window::EditorWindow* window() const noexcept { return window_.get(); }

  private:
    ~PlugView();
    void close_window() noexcept;
#if !defined(_WIN32)
    // The timer and the X connection's watch with the current frame's run loop.
    void start_run_loop();
    // Every registration with the run loop ends, one unregister call each.
    void stop_run_loop() noexcept;
    bool watch_fd(int fd);
    void unwatch_fd(int fd) noexcept;
    void watch_bus();
#endif
    [[nodiscard]] bool key(Steinberg::char16 key, Steinberg::int16 key_code, Steinberg::int16 modifiers, bool down);

    std::atomic<Steinberg::uint32> ref_count_{1};
    Vst3Plugin& plugin_;
    std::unique_ptr<editor::Editor> editor_;
    std::unique_ptr<HostContext<Vst3Plugin>> context_;  // edits go to the host's IComponentHandler
    std::unique_ptr<window::EditorWindow> window_;
    Steinberg::IPlugFrame* frame_ = nullptr;  // not owned (the host's)
#if !defined(_WIN32)
    Steinberg::Linux::IRunLoop* run_loop_ = nullptr;  // owned reference
    RunLoopHandler* timer_ = nullptr;                 // owned reference, while registered
    struct FdWatch {
        int fd;
        RunLoopHandler* handler;  // owned reference, while registered
    };
    std::vector<FdWatch> fd_watches_;  // the X connection and the bridge's sockets
#endif
    bool timer_registered_ = false;        // Windows: the window's own timer
    std::unique_ptr<BusWatch> bus_watch_;  // the screen-reader bridge's sockets (Linux)
    double scale_ = 1.0;
    Steinberg::int32 width_ = 0;  // physical pixels
    Steinberg::int32 height_ = 0;
};

#pragma GCC diagnostic pop

// The view createView(kEditor) hands out: a new PlugView with one reference, or null when it
// cannot be made.
[[nodiscard]] Steinberg::IPlugView* create_plug_view(Vst3Plugin& plugin) noexcept;

}  // namespace skarnvel::framework::vst3
