// The editor window's Win32 part: this library copy's window class, key forwarding to the
// host's window, noticing a host that destroyed its window under ours, and the screen-reader
// bridge over UI Automation.
#include <imgui.h>

#include <optional>
#include <string>

#include "window/editor_window_impl.h"
#include "window/platform_win32.h"
#include "access/uia/uia_bridge.h"
#include "ui/a11y.h"
#include "ui/input.h"

namespace skarnvel::window {

struct EditorWindow::Impl::Platform {
    std::string class_name;  // this library copy's window class, see platform_win32.h

    // The screen-reader bridge (see access/uia/uia_bridge.h).
    struct BridgeHost final : access::UiaBridge::Host {
        Impl& impl;
        explicit BridgeHost(Impl& i) : impl(i) {}
        bool request(ImGuiID id, ui::a11y::Action action, std::optional<double> value) override {
            // A hidden editor draws no frames that would take requests off the queue.
            if (impl.renderer == nullptr || !impl.visible() || impl.lost) return false;
            ScopedContext scope(impl.renderer->context());
            ui::a11y::request(id, action, value);
            impl.policy.changed(Change::access);
            return true;
        }
    };
    std::unique_ptr<BridgeHost> bridge_host;
    std::unique_ptr<access::UiaBridge> bridge;
};

EditorWindow::Impl::Impl() : platform(std::make_unique<Platform>()) {}

EditorWindow::Impl::~Impl() {
    platform->bridge.reset();                 // its providers are disconnected while the window still stands
    if (view != nullptr) puglFreeView(view);  // PUGL_DESTROY frees the renderer in its GL context
    if (world != nullptr) puglFreeWorld(world);
    if (!platform->class_name.empty()) win32::release_window_class(platform->class_name);
}

// A host may hand over any number; only a live window can take a child.
bool EditorWindow::Impl::parent_usable(std::uintptr_t parent) { return win32::window_alive(parent); }

bool EditorWindow::Impl::set_up_world() {
    platform->class_name = win32::window_class_name();
    puglSetClassName(world, platform->class_name.c_str());
    return true;
}

bool EditorWindow::Impl::realize() {
    if (puglRealize(view) != PUGL_SUCCESS) return false;
    // A host that hands keys back to its child must not get them again.
    win32::filter_key_echoes(static_cast<std::uintptr_t>(puglGetNativeView(view)));
    return true;
}

void EditorWindow::Impl::start_bridge() {
    platform->bridge_host = std::make_unique<Platform::BridgeHost>(*this);
    platform->bridge =
        access::UiaBridge::start(*platform->bridge_host, static_cast<std::uintptr_t>(puglGetNativeView(view)));
}

// Actions a screen reader asked for are queued for the next frame.
void EditorWindow::Impl::dispatch_bridge() {
    if (platform->bridge != nullptr) platform->bridge->dispatch();
}

// The frame's nodes become the snapshot UI Automation's threads answer from. A window timed by
// its own timer gets no idle calls, so the actions that arrived meanwhile are queued here too.
void EditorWindow::Impl::publish_frame() {
    if (platform->bridge == nullptr || renderer == nullptr) return;
    {
        ScopedContext scope(renderer->context());
        platform->bridge->frame(ui::a11y::nodes(), size(), scale(), visible() && !lost);
    }
    platform->bridge->dispatch();
}

void EditorWindow::Impl::bridge_focus(bool focused) {
    if (platform->bridge != nullptr) platform->bridge->window_focus(focused);
}

// Windows shows a window's picture whole: every frame goes through the paint cycle.
bool EditorWindow::Impl::draw_direct() { return false; }
void EditorWindow::Impl::note_context() {}

// pugl delivers focus changes as events here.
void EditorWindow::Impl::poll_focus() {}
// Window messages need no draining: there is no connection a host would poll.
void EditorWindow::Impl::drain() {}
void EditorWindow::Impl::sync_redisplay() {}

// The window and all its ancestors have the visible style (a host that hides its frame hides
// ours with it).
bool EditorWindow::Impl::viewable() {
    return view != nullptr && win32::window_visible(static_cast<std::uintptr_t>(puglGetNativeView(view)));
}

// `scan` is pugl's key code, `vk` the virtual key.
void EditorWindow::Impl::forward_key(bool press, std::uint32_t scan, std::uint32_t vk, std::uint32_t) {
    if (parent == 0 || scan == 0) return;
    win32::forward_key(parent, press, vk, scan);
    if (press)
        forwarded.insert(scan);
    else
        forwarded.erase(scan);
}

// Echoes are caught before pugl sees them (win32::filter_key_echoes).
bool EditorWindow::Impl::echoed(const PuglKeyEvent&) { return false; }

// pugl names every modifier key Windows has.
bool EditorWindow::Impl::modifier_key(const PuglKeyEvent&) const { return false; }

// No embedding protocol on Windows beyond the parent window itself.
void EditorWindow::Impl::created() {}
void EditorWindow::Impl::mapped(bool) {}
void EditorWindow::Impl::take_focus(const PuglButtonEvent&) { puglGrabFocus(view); }
// A parent that knows the message says so by answering it with a non-zero result.
bool EditorWindow::Impl::pass_focus(bool next) { return win32::pass_focus(parent, next); }
void EditorWindow::Impl::embedder_messages() {}

// What forwarding needs besides the key code: the virtual key.
std::uint32_t EditorWindow::Impl::native_state(const PuglKeyEvent& key) {
    return win32::virtual_key(key.key, key.keycode);
}

// pugl names no menu key on Windows: it reports the key by its scan code alone, which on PC
// keyboards only the menu key has.
int EditorWindow::Impl::platform_key(const PuglKeyEvent& key) {
    return key.key == 0 && key.keycode == win32::menu_key_scan ? ui::key_menu : -1;
}

// Screen readers on Windows hook the keyboard themselves: they see every key before any window.
bool EditorWindow::Impl::hold_for_reader(const PuglKeyEvent&) { return false; }

// A host may destroy its window, and ours with it, before it closes the editor: from then on
// the editor only waits to be destroyed.
void EditorWindow::Impl::guarded_call(void (*work)(void*), void* arg) {
    if (lost) return;
    work(arg);
    if (view != nullptr && !win32::window_alive(static_cast<std::uintptr_t>(puglGetNativeView(view)))) lost = true;
}

int EditorWindow::connection_fd() const noexcept {
    return -1;  // window messages come through the host's own message loop
}

std::vector<int> EditorWindow::bus_fds() const { return {}; }  // no bus sockets on Windows

unsigned EditorWindow::bus_generation() const noexcept { return 0; }

}  // namespace skarnvel::window
