// The VST3 view on Windows: embedded in the host's HWND. VST3 has no run-loop interface there,
// so the window's own timer (about 30 a second, delivered by the host's message loop) draws the
// frames, from attached until removed, and the window does not depend on the frame the host
// sets.
#include <memory>

#include "framework/vst3/plug_view.h"
#include "window/editor_window.h"

namespace skarnvel::framework::vst3 {

namespace sb = Steinberg;

struct PlugView::Platform {
    bool timer_registered = false;  // the window's own timer
};

void PlugView::PlatformDeleter::operator()(Platform* platform) const noexcept { delete platform; }

std::unique_ptr<PlugView::Platform, PlugView::PlatformDeleter> PlugView::make_platform(PlugView&) {
    return std::unique_ptr<Platform, PlatformDeleter>(new Platform);
}

sb::FIDString PlugView::platform_type() noexcept { return sb::kPlatformTypeHWND; }

bool PlugView::can_attach() const noexcept { return true; }

bool PlugView::start_frames() {
    platform_->timer_registered = window_->start_timer();
    return platform_->timer_registered;
}

void PlugView::stop_frames() noexcept {
    if (platform_->timer_registered && window_ != nullptr) window_->stop_timer();
    platform_->timer_registered = false;
}

// Windows frames have no run loop (the window times its own frames), so the window stays open
// whatever frame the host sets.
void PlugView::change_frame(sb::IPlugFrame* frame) { frame_ = frame; }

}  // namespace skarnvel::framework::vst3
