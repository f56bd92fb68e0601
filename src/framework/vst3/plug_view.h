// The VST3 editor view: IPlugView (+ content scale) around the editor window, embedded in the
// host's X11 window (kPlatformTypeX11EmbedWindowID only) and driven by the host's
// Linux::IRunLoop: a timer of about 33 ms draws frames, an event handler on the X connection
// handles window events as they arrive. On Windows it embeds in the host's HWND
// (kPlatformTypeHWND only); there is no run-loop interface there, so the window's own timer
// (about 30 a second, delivered by the host's message loop) draws the frames, from attached
// until removed. All calls are [main-thread] and noexcept. The platform's part (how frames are
// driven, what a new frame brings) is in plug_view_linux.cpp and plug_view_win32.cpp; the build
// compiles the one of its platform.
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

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace skarnvel::window {
class EditorWindow;
}
namespace skarnvel::framework {
template <typename Binding>
class HostContext;
}  // namespace skarnvel::framework
namespace skarnvel::editor {
struct Editor;
}

namespace skarnvel::framework::vst3 {

class Vst3Plugin;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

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

    // For tests and diagnostics: whether the editor window is open.
    [[nodiscard]] window::EditorWindow* window() const noexcept { return window_.get(); }

    // The platform's state (the run loop's registrations on Linux, the window's timer on
    // Windows), defined by the platform file.
    struct Platform;
    struct PlatformDeleter {
        void operator()(Platform* platform) const noexcept;
    };

  private:
    ~PlugView();
    void close_window() noexcept;
    [[nodiscard]] bool key(Steinberg::char16 key, Steinberg::int16 key_code, Steinberg::int16 modifiers, bool down);

    // What each platform file defines.
    [[nodiscard]] static std::unique_ptr<Platform, PlatformDeleter> make_platform(PlugView& view);
    // The one platform type of this build: the system's own window handle.
    [[nodiscard]] static Steinberg::FIDString platform_type() noexcept;
    // Whether attached() may open the window now (on Linux only with the host's run loop:
    // without it nothing would ever draw or handle events).
    [[nodiscard]] bool can_attach() const noexcept;
    // Starts the frames of the window just opened; false when none would ever come. May throw.
    [[nodiscard]] bool start_frames();
    // Ends them, before the window closes.
    void stop_frames() noexcept;
    // setFrame's work: the host's new frame (or none).
    void change_frame(Steinberg::IPlugFrame* frame);

    std::atomic<Steinberg::uint32> ref_count_{1};
    Vst3Plugin& plugin_;
    std::unique_ptr<editor::Editor> editor_;
    std::unique_ptr<HostContext<Vst3Plugin>> context_;  // edits go to the host's IComponentHandler
    std::unique_ptr<window::EditorWindow> window_;
    Steinberg::IPlugFrame* frame_ = nullptr;  // not owned (the host's)
    std::unique_ptr<Platform, PlatformDeleter> platform_;
    double scale_ = 1.0;
    Steinberg::int32 width_ = 0;  // physical pixels
    Steinberg::int32 height_ = 0;
};

#pragma GCC diagnostic pop

// The view createView(kEditor) hands out: a new PlugView with one reference, or null when it
// cannot be made.
[[nodiscard]] Steinberg::IPlugView* create_plug_view(Vst3Plugin& plugin) noexcept;

}  // namespace skarnvel::framework::vst3
