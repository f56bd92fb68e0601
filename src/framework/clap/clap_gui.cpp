#include "framework/clap/clap_gui.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/editor.h"
#include "editor/face.h"
#include "framework/clap/plugin.h"
#include "framework/bus_watch.h"
#include "window/editor_window.h"
#include "framework/host_context.h"
#include "window/size_policy.h"

namespace skarnvel::framework::clap {

namespace {

// The host's menu for a parameter through "clap.context-menu". Only a host that can pop its
// menu up over the embedded window is asked; otherwise the editor shows no menu of its own.
void popup_host_menu(const ClapPlugin& plugin, std::uint32_t id, std::int32_t x, std::int32_t y) noexcept {
    const auto* menu = static_cast<const clap_host_context_menu_t*>(plugin.host_extension(CLAP_EXT_CONTEXT_MENU));
    if (menu == nullptr)
        menu = static_cast<const clap_host_context_menu_t*>(plugin.host_extension(CLAP_EXT_CONTEXT_MENU_COMPAT));
    if (menu == nullptr || menu->can_popup == nullptr || menu->popup == nullptr) return;
    if (!menu->can_popup(plugin.host())) return;
    const clap_context_menu_target_t target{CLAP_CONTEXT_MENU_TARGET_KIND_PARAM, id};
    menu->popup(plugin.host(), &target, 0, x, y);
}

const clap_host_timer_support_t* host_timers(const ClapPlugin& plugin) noexcept {
    const auto* t = static_cast<const clap_host_timer_support_t*>(plugin.host_extension(CLAP_EXT_TIMER_SUPPORT));
    return t != nullptr && t->register_timer != nullptr && t->unregister_timer != nullptr ? t : nullptr;
}

const clap_host_posix_fd_support_t* host_fds(const ClapPlugin& plugin) noexcept {
    const auto* f = static_cast<const clap_host_posix_fd_support_t*>(plugin.host_extension(CLAP_EXT_POSIX_FD_SUPPORT));
    return f != nullptr && f->register_fd != nullptr && f->unregister_fd != nullptr ? f : nullptr;
}

// The one window API of this build: the platform's own, embedded.
#if defined(_WIN32)
constexpr const char* native_api = CLAP_WINDOW_API_WIN32;
// Windows hosts deliver the editor window's messages through their own message loop, and the
// window can time its own frames, so the editor needs nothing of the host's run loop; it still
// takes the host's timer when there is one (frames then come when the host wants them).
constexpr bool needs_host_run_loop = false;
std::uintptr_t parent_of(const clap_window_t& window) noexcept {
    return reinterpret_cast<std::uintptr_t>(window.win32);
}
#else
constexpr const char* native_api = CLAP_WINDOW_API_X11;
constexpr bool needs_host_run_loop = true;
std::uintptr_t parent_of(const clap_window_t& window) noexcept { return static_cast<std::uintptr_t>(window.x11); }
#endif

bool is_native(const char* api) noexcept { return api != nullptr && std::strcmp(api, native_api) == 0; }

// Whether the host can drive an editor now. Asked at every call that could start one, never once
// when the host takes the extension: some hosts look at a plug-in's extensions (to decide whether
// it has an editor at all) through a stand-in host that offers none of its own, or before their
// own are ready, and a table hidden then is never asked for again. The host's extensions may be
// asked for from init on.
bool host_can_serve(const ClapPlugin& plugin) noexcept {
    if (!plugin.initialized()) return false;
    return !needs_host_run_loop || (host_timers(plugin) != nullptr && host_fds(plugin) != nullptr);
}

}  // namespace

class ClapGui {
  public:
    ClapGui(ClapPlugin& plugin, const clap_host_timer_support_t* timers, const clap_host_posix_fd_support_t* fds)
        : plugin_(plugin),
          timers_(timers),
          fds_(fds),
          editor_(editor::create(plugin.params())),
          context_(plugin),
          size_(window::to_pixels(editor_.values.width, editor_.values.height, scale_)) {
        context_.set_menu_handler(
            [&plugin](std::uint32_t id, std::int32_t x, std::int32_t y) { popup_host_menu(plugin, id, x, y); });
    }

    ~ClapGui() {
        stop_run_loop();
        window_.reset();
    }

    bool set_scale(double scale) noexcept {
        if (!std::isfinite(scale) || scale <= 0.0) return false;
        // The logical size stays; the same face is drawn with more (or fewer) pixels.
        const double logical_w = size_.width / scale_;
        const double logical_h = size_.height / scale_;
        scale_ = window::sanitize_scale(scale);
        size_ = window::clamp_pixels(
            window::to_pixels(static_cast<float>(logical_w), static_cast<float>(logical_h), scale_), editor_.values,
            scale_);
        if (window_) {
            window_->set_scale(scale_);
            window_->set_size(size_);
        }
        return true;
    }

    bool get_size(std::uint32_t* width, std::uint32_t* height) const noexcept {
        if (width == nullptr || height == nullptr) return false;
        *width = size_.width;
        *height = size_.height;
        return true;
    }

    bool get_resize_hints(clap_gui_resize_hints_t* hints) const noexcept {
        if (hints == nullptr) return false;
        // Free on both axes: the face letterboxes itself to keep its 3:2 shape.
        hints->can_resize_horizontally = editor_.values.resizable;
        hints->can_resize_vertically = editor_.values.resizable;
        hints->preserve_aspect_ratio = false;
        hints->aspect_ratio_width = 0;
        hints->aspect_ratio_height = 0;
        return true;
    }

    bool adjust_size(std::uint32_t* width, std::uint32_t* height) const noexcept {
        if (width == nullptr || height == nullptr) return false;
        const auto clamped = window::clamp_pixels({*width, *height}, editor_.values, scale_);
        *width = clamped.width;
        *height = clamped.height;
        return true;
    }

    // The size taken is the clamped one; true only when that is what the host asked for.
    bool set_size(std::uint32_t width, std::uint32_t height) {
        const window::PixelSize wanted{width, height};
        size_ = window::clamp_pixels(wanted, editor_.values, scale_);
        if (window_) window_->set_size(size_);
        return size_ == wanted;
    }

    bool set_parent(const clap_window_t* window) {
        if (window == nullptr || !is_native(window->api) || parent_of(*window) == 0 || window_) return false;
        window_ = window::EditorWindow::open(*editor_.face, context_, parent_of(*window), size_, scale_);
        if (!window_) return false;
        clap_id timer = CLAP_INVALID_ID;
        if (timers_ != nullptr && timers_->register_timer(plugin_.host(), 33, &timer) && timer != CLAP_INVALID_ID)
            timer_ = timer;
        const int fd = window_->connection_fd();
        if (fd >= 0 && fds_ != nullptr && fds_->register_fd(plugin_.host(), fd, CLAP_POSIX_FD_READ)) fd_ = fd;
        watch_bus();
        if (timer_ == CLAP_INVALID_ID && !needs_host_run_loop) own_timer_ = window_->start_timer();
        if (timer_ == CLAP_INVALID_ID && !own_timer_) {
            // No frames would ever come: better no editor than a frozen one.
            stop_run_loop();
            window_.reset();
            return false;
        }
        return true;
    }

    bool show() {
        if (!window_) return false;
        window_->show();
        window_->idle();  // the first frame at once, so the host never shows an empty rectangle
        return true;
    }

    bool hide() {
        if (!window_) return false;
        window_->hide();
        return true;
    }

    void on_timer(clap_id id) {
        if (id != timer_ || !window_) return;
        in_callback_ = true;
        window_->idle();
        watch_bus();
        in_callback_ = false;
    }

    void on_fd(int fd, clap_posix_fd_flags_t flags) {
        if ((fd != fd_ && !bus_.watches(fd)) || !window_) return;
        in_callback_ = true;
        if ((flags & (CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR)) != 0) window_->pump_events();
        watch_bus();
        in_callback_ = false;
    }

    [[nodiscard]] bool in_callback() const noexcept { return in_callback_; }
    // gui.destroy arrived inside a callback: the window ends once the callback has returned.
    void defer_destroy() {
        destroy_pending_ = true;
        hide();
    }
    [[nodiscard]] bool destroy_pending() const noexcept { return destroy_pending_; }

  private:
    // The screen-reader bridge's sockets are watched like the X connection, so a reader's call
    // is answered when it arrives; without fd support the timer's ticks answer it.
    void unwatch_bus(const std::vector<int>& fds) noexcept {
        for (int fd : fds) fds_->unregister_fd(plugin_.host(), fd);
    }
    void watch_bus() {
        if (fds_ == nullptr || !window_) return;
        bus_.sync(
            *window_, [&](int fd) { return fds_->register_fd(plugin_.host(), fd, CLAP_POSIX_FD_READ); },
            [&](const std::vector<int>& fds) { unwatch_bus(fds); });
    }

    void stop_run_loop() noexcept {
        bus_.clear([&](const std::vector<int>& fds) { unwatch_bus(fds); });
        if (timer_ != CLAP_INVALID_ID) timers_->unregister_timer(plugin_.host(), timer_);
        if (fd_ >= 0) fds_->unregister_fd(plugin_.host(), fd_);
        if (own_timer_ && window_) window_->stop_timer();
        timer_ = CLAP_INVALID_ID;
        fd_ = -1;
        own_timer_ = false;
    }

    ClapPlugin& plugin_;
    const clap_host_timer_support_t* timers_;
    const clap_host_posix_fd_support_t* fds_;
    editor::Editor editor_;
    HostContext<ClapPlugin> context_;  // edits become CLAP gesture and value events
    double scale_ = 1.0;
    window::PixelSize size_;
    std::unique_ptr<window::EditorWindow> window_;
    clap_id timer_ = CLAP_INVALID_ID;
    int fd_ = -1;
    BusWatch bus_;
    bool own_timer_ = false;  // frames from the window's own timer (no host timer on Windows)
    bool in_callback_ = false;
    bool destroy_pending_ = false;
};

void ClapGuiDeleter::operator()(ClapGui* gui) const noexcept {
    try {
        delete gui;
    } catch (...) {}
}

namespace {

ClapGui* gui_of(const clap_plugin_t* p) noexcept {
    auto* self = ClapPlugin::from(p);
    return self != nullptr ? self->gui().get() : nullptr;
}

// Every entry point: no exception crosses into the host.
template <typename F>
bool guarded(F&& f) noexcept {
    try {
        return f();
    } catch (...) {
        return false;
    }
}

// A host that cannot drive the editor is told here, where CLAP lets a plug-in refuse, and again
// by create; every other call before a create answers false or does nothing.
bool gui_is_api_supported(const clap_plugin_t* p, const char* api, bool is_floating) {
    const auto* self = ClapPlugin::from(p);
    return self != nullptr && is_native(api) && !is_floating && host_can_serve(*self);
}

bool gui_get_preferred_api(const clap_plugin_t* p, const char** api, bool* is_floating) {
    const auto* self = ClapPlugin::from(p);
    if (self == nullptr || api == nullptr || is_floating == nullptr || !host_can_serve(*self)) return false;
    *api = native_api;
    *is_floating = false;
    return true;
}

bool gui_create(const clap_plugin_t* p, const char* api, bool is_floating) {
    return guarded([&] {
        auto* self = ClapPlugin::from(p);
        if (self == nullptr || !self->initialized() || self->gui() || is_floating) return false;
        if (api != nullptr && !is_native(api)) return false;
        if (!host_can_serve(*self)) return false;
        self->gui().reset(new ClapGui(*self, host_timers(*self), host_fds(*self)));
        return true;
    });
}

void gui_destroy(const clap_plugin_t* p) {
    auto* self = ClapPlugin::from(p);
    if (self == nullptr) return;
    // Nothing is unregistered or destroyed from inside the editor's own timer or fd callback:
    // the callback's wrapper ends the window once it has returned.
    if (self->gui() && self->gui()->in_callback()) {
        try {
            self->gui()->defer_destroy();
        } catch (...) {}
        return;
    }
    self->gui().reset();
}

bool gui_set_scale(const clap_plugin_t* p, double scale) {
    ClapGui* gui = gui_of(p);
    return gui != nullptr && gui->set_scale(scale);
}

bool gui_get_size(const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
    ClapGui* gui = gui_of(p);
    return gui != nullptr && gui->get_size(width, height);
}

bool gui_can_resize(const clap_plugin_t* p) { return gui_of(p) != nullptr; }

bool gui_get_resize_hints(const clap_plugin_t* p, clap_gui_resize_hints_t* hints) {
    ClapGui* gui = gui_of(p);
    return gui != nullptr && gui->get_resize_hints(hints);
}

bool gui_adjust_size(const clap_plugin_t* p, std::uint32_t* width, std::uint32_t* height) {
    ClapGui* gui = gui_of(p);
    return gui != nullptr && gui->adjust_size(width, height);
}

bool gui_set_size(const clap_plugin_t* p, std::uint32_t width, std::uint32_t height) {
    return guarded([&] {
        ClapGui* gui = gui_of(p);
        return gui != nullptr && gui->set_size(width, height);
    });
}

bool gui_set_parent(const clap_plugin_t* p, const clap_window_t* window) {
    return guarded([&] {
        ClapGui* gui = gui_of(p);
        return gui != nullptr && gui->set_parent(window);
    });
}

bool gui_set_transient(const clap_plugin_t*, const clap_window_t*) { return false; }

void gui_suggest_title(const clap_plugin_t*, const char*) {}

bool gui_show(const clap_plugin_t* p) {
    return guarded([&] {
        ClapGui* gui = gui_of(p);
        return gui != nullptr && gui->show();
    });
}

bool gui_hide(const clap_plugin_t* p) {
    return guarded([&] {
        ClapGui* gui = gui_of(p);
        return gui != nullptr && gui->hide();
    });
}

void end_if_destroyed(const clap_plugin_t* p) noexcept {
    ClapGui* gui = gui_of(p);
    if (gui != nullptr && gui->destroy_pending() && !gui->in_callback()) ClapPlugin::from(p)->gui().reset();
}

void timer_on_timer(const clap_plugin_t* p, clap_id id) {
    guarded([&] {
        if (ClapGui* gui = gui_of(p)) gui->on_timer(id);
        return true;
    });
    end_if_destroyed(p);
}

void fd_on_fd(const clap_plugin_t* p, int fd, clap_posix_fd_flags_t flags) {
    guarded([&] {
        if (ClapGui* gui = gui_of(p)) gui->on_fd(fd, flags);
        return true;
    });
    end_if_destroyed(p);
}

const clap_plugin_gui_t gui_table{
    gui_is_api_supported, gui_get_preferred_api, gui_create,           gui_destroy,     gui_set_scale,
    gui_get_size,         gui_can_resize,        gui_get_resize_hints, gui_adjust_size, gui_set_size,
    gui_set_parent,       gui_set_transient,     gui_suggest_title,    gui_show,        gui_hide,
};
const clap_plugin_timer_support_t timer_table{timer_on_timer};
const clap_plugin_posix_fd_support_t fd_table{fd_on_fd};

}  // namespace

const void* gui_extension(const ClapPlugin&, const char* id) noexcept {
    // Offered to every host whatever it supports: is_api_supported and create refuse a host that
    // cannot drive the editor, and the timer and fd tables act only on what the editor registered.
    if (id == nullptr) return nullptr;
    if (std::strcmp(id, CLAP_EXT_GUI) == 0) return &gui_table;
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) return &timer_table;
    // Windows has no file descriptors to watch: the host's message loop delivers the window's.
    if (needs_host_run_loop && std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0) return &fd_table;
    return nullptr;
}

}  // namespace skarnvel::framework::clap
