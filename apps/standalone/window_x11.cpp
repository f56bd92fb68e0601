// The standalone program's window on X11: the plug-in's own editor, embedded through clap.gui
// "x11" as a DAW embeds it, below a slim strip of audio settings. The program's main thread
// is the editor's host thread: its run loop serves the editor's timers and fd watches.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app.h"
#include "framework/clap/abi/all.h"
#include "plugin/identity.h"

namespace fs = std::filesystem;

namespace skarnvel::standalone {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int strip_height = 60;
constexpr int button_height = 26;
constexpr int margin = 8;

// The host side of the editor: timers, fd watches and resize requests, answered on the main
// thread by the loop in WindowApp::run.
struct EditorHost {
    struct Timer {
        clap_id id;
        std::uint32_t period_ms;
        Clock::time_point due;
    };
    std::vector<Timer> timers;
    std::vector<std::pair<int, clap_posix_fd_flags_t>> fds;
    clap_id next_id = 1;
    bool resize_requested = false;
    std::uint32_t requested_width = 0;
    std::uint32_t requested_height = 0;
    bool closed = false;

    clap_host_timer_support_t timer_support{};
    clap_host_posix_fd_support_t fd_support{};
    clap_host_gui_t gui{};

    static EditorHost& of(const clap_host_t* host) {
        return *static_cast<EditorHost*>(host::ClapSession::context_of(host));
    }

    EditorHost() {
        timer_support.register_timer = [](const clap_host_t* h, std::uint32_t period, clap_id* id) {
            if (id == nullptr) return false;
            EditorHost& self = of(h);
            *id = self.next_id++;
            const std::uint32_t ms = std::max<std::uint32_t>(period, 1);
            self.timers.push_back({*id, ms, Clock::now() + std::chrono::milliseconds(ms)});
            return true;
        };
        timer_support.unregister_timer = [](const clap_host_t* h, clap_id id) {
            auto& list = of(h).timers;
            const auto before = list.size();
            list.erase(std::remove_if(list.begin(), list.end(), [&](const Timer& t) { return t.id == id; }),
                       list.end());
            return list.size() != before;
        };
        fd_support.register_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
            auto& list = of(h).fds;
            for (const auto& entry : list) {
                if (entry.first == fd) return false;
            }
            list.emplace_back(fd, flags);
            return true;
        };
        fd_support.modify_fd = [](const clap_host_t* h, int fd, clap_posix_fd_flags_t flags) {
            for (auto& entry : of(h).fds) {
                if (entry.first == fd) {
                    entry.second = flags;
                    return true;
                }
            }
            return false;
        };
        fd_support.unregister_fd = [](const clap_host_t* h, int fd) {
            auto& list = of(h).fds;
            const auto before = list.size();
            list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& e) { return e.first == fd; }),
                       list.end());
            return list.size() != before;
        };
        gui.resize_hints_changed = [](const clap_host_t*) {};
        gui.request_resize = [](const clap_host_t* h, std::uint32_t width, std::uint32_t height) {
            EditorHost& self = of(h);
            self.resize_requested = true;
            self.requested_width = width;
            self.requested_height = height;
            return true;
        };
        gui.request_show = [](const clap_host_t*) { return true; };
        gui.request_hide = [](const clap_host_t*) { return false; };
        gui.closed = [](const clap_host_t* h, bool) { of(h).closed = true; };
    }

    host::HostExtras extras() {
        host::HostExtras e;
        e.context = this;
        e.extensions = {
            {CLAP_EXT_TIMER_SUPPORT, &timer_support}, {CLAP_EXT_POSIX_FD_SUPPORT, &fd_support}, {CLAP_EXT_GUI, &gui}};
        return e;
    }
};

enum class Control { Input, Output, Channel, Rate, Buffer, Mute, Count };

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    [[nodiscard]] bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

class WindowApp {
  public:
    WindowApp(const Options& o, Display* display) : options_(o), choice_(o), display_(display) {}
    int run();

  private:
    bool open_editor();
    void restart_audio(bool first);
    void act(Control control);
    void draw_strip();
    void set_status(std::string text, bool warning) {
        status_ = std::move(text);
        warning_ = warning;
    }
    std::vector<Device> devices() { return io_->devices(); }
    std::string label(Control control) const;

    Options options_;
    Options choice_;  // what the strip asks for now
    Display* display_;
    Window top_ = 0;
    Window container_ = 0;
    Atom delete_atom_ = 0;
    XftFont* font_ = nullptr;
    XftDraw* draw_ = nullptr;
    std::uint32_t editor_width_ = 1080;
    std::uint32_t editor_height_ = 720;

    EditorHost editor_host_;
    std::unique_ptr<host::ClapSession> session_;
    const clap_plugin_gui_t* gui_ = nullptr;
    bool editor_created_ = false;
    std::unique_ptr<AudioIo> io_;
    std::unique_ptr<Player> player_;
    Settings settings_;
    std::string status_;
    bool warning_ = false;
    Rect buttons_[static_cast<int>(Control::Count)];
};

std::string WindowApp::label(Control control) const {
    const bool running = player_ && player_->running();
    const Plan* plan = running ? &player_->plan() : nullptr;
    switch (control) {
        case Control::Input:
            return "Input: " + (plan != nullptr ? plan->input_name : choice_.input.value_or("(none)"));
        case Control::Output:
            return "Output: " + (plan != nullptr ? plan->output_name : choice_.output.value_or("(none)"));
        case Control::Channel: {
            if (plan == nullptr) return "Channel";
            if (plan->request.input_channels == 2) return "Stereo in and out";
            return "Guitar on input " + std::to_string(plan->request.first_input_channel + 1) + " (to both outputs)";
        }
        case Control::Rate:
            return plan != nullptr ? std::to_string(plan->request.rate) + " Hz" : "Rate";
        case Control::Buffer: {
            if (plan == nullptr) return "Buffer";
            char text[64];
            std::snprintf(text, sizeof text, "Buffer %u (%.1f ms)", player_->buffer(),
                          1000.0 * player_->buffer() / plan->request.rate);
            return text;
        }
        case Control::Mute:
            return player_ && player_->muted() ? "Unmute" : "Mute";
        case Control::Count:
            break;
    }
    return {};
}

void WindowApp::draw_strip() {
    if (draw_ == nullptr || font_ == nullptr) return;
    auto color = [&](unsigned short r, unsigned short g, unsigned short b) {
        XftColor c{};
        XRenderColor rc{static_cast<unsigned short>(r * 257), static_cast<unsigned short>(g * 257),
                        static_cast<unsigned short>(b * 257), 0xffff};
        XftColorAllocValue(display_, DefaultVisual(display_, DefaultScreen(display_)),
                           DefaultColormap(display_, DefaultScreen(display_)), &rc, &c);
        return c;
    };
    XftColor background = color(34, 32, 30);
    XftColor face = color(58, 54, 50);
    XftColor text = color(235, 230, 220);
    XftColor alert = color(255, 170, 60);
    XftColor mute_face = color(150, 40, 30);
    XftDrawRect(draw_, &background, 0, 0, editor_width_, strip_height);
    int x = margin;
    for (int i = 0; i < static_cast<int>(Control::Count); ++i) {
        const auto control = static_cast<Control>(i);
        const std::string s = label(control);
        XGlyphInfo extents{};
        XftTextExtentsUtf8(display_, font_, reinterpret_cast<const FcChar8*>(s.data()), static_cast<int>(s.size()),
                           &extents);
        const int w = extents.xOff + 2 * margin;
        Rect& r = buttons_[i];
        r = {x, margin / 2, w, button_height};
        const bool muted_button = control == Control::Mute && player_ && player_->muted();
        XftDrawRect(draw_, muted_button ? &mute_face : &face, r.x, r.y, static_cast<unsigned>(r.w),
                    static_cast<unsigned>(r.h));
        XftDrawStringUtf8(draw_, &text, font_, r.x + margin, r.y + (button_height + font_->ascent - font_->descent) / 2,
                          reinterpret_cast<const FcChar8*>(s.data()), static_cast<int>(s.size()));
        x += w + margin / 2;
    }
    if (!status_.empty()) {
        XftDrawStringUtf8(draw_, warning_ ? &alert : &text, font_, margin, strip_height - margin,
                          reinterpret_cast<const FcChar8*>(status_.data()), static_cast<int>(status_.size()));
    }
    for (XftColor* c : {&background, &face, &text, &alert, &mute_face}) {
        XftColorFree(display_, DefaultVisual(display_, DefaultScreen(display_)),
                     DefaultColormap(display_, DefaultScreen(display_)), c);
    }
    XFlush(display_);
}

bool WindowApp::open_editor() {
    gui_ = static_cast<const clap_plugin_gui_t*>(session_->plugin_extension(CLAP_EXT_GUI));
    if (gui_ == nullptr || !gui_->is_api_supported(session_->plugin(), CLAP_WINDOW_API_X11, false)) return false;
    if (!gui_->create(session_->plugin(), CLAP_WINDOW_API_X11, false)) return false;
    editor_created_ = true;
    std::uint32_t w = 0, h = 0;
    if (gui_->get_size(session_->plugin(), &w, &h) && w > 0 && h > 0) {
        editor_width_ = w;
        editor_height_ = h;
    }
    const int screen = DefaultScreen(display_);
    top_ = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, editor_width_,
                               editor_height_ + strip_height, 0, 0, 0x221f1d);
    XStoreName(display_, top_, "Skarnvel");
    XClassHint class_hint{const_cast<char*>("skarnvel-standalone"), const_cast<char*>("Skarnvel")};
    XSetClassHint(display_, top_, &class_hint);
    // A fixed size: the face keeps the size it asked for.
    XSizeHints* hints = XAllocSizeHints();
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = static_cast<int>(editor_width_);
    hints->min_height = hints->max_height = static_cast<int>(editor_height_) + strip_height;
    XSetWMNormalHints(display_, top_, hints);
    XFree(hints);
    delete_atom_ = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display_, top_, &delete_atom_, 1);
    XSelectInput(display_, top_, ExposureMask | ButtonPressMask | StructureNotifyMask);
    container_ = XCreateSimpleWindow(display_, top_, 0, strip_height, editor_width_, editor_height_, 0, 0, 0);
    XMapWindow(display_, container_);
    XMapWindow(display_, top_);
    XSync(display_, False);

    font_ = XftFontOpenName(display_, screen, "DejaVu Sans:size=10");
    draw_ = XftDrawCreate(display_, top_, DefaultVisual(display_, screen), DefaultColormap(display_, screen));

    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = container_;
    return gui_->set_parent(session_->plugin(), &parent) && gui_->show(session_->plugin());
}

void WindowApp::restart_audio(bool first) {
    player_->stop();
    try {
        Plan plan = plan_stream(*io_, choice_, settings_);
        plan.strict_buffer = false;  // the strip shows what the device took
        const bool same_device = plan.request.input_device == plan.request.output_device;
        if (first) {
            player_->set_muted(settings_.muted || same_device);
            if (same_device) {
                set_status(
                    "Input and output are the same device: the output is muted, so the speakers cannot "
                    "feed back into the guitar. Unmute when you listen on headphones.",
                    true);
            }
        } else {
            set_status("", false);
        }
        player_->start(plan);
        player_->describe(settings_);
        // What was chosen stays chosen when something else changes.
        choice_.input = plan.input_name;
        choice_.output = plan.output_name;
        choice_.device.reset();
        choice_.channel = plan.request.input_channels == 2 ? 0 : plan.request.first_input_channel + 1;
        choice_.rate = plan.request.rate;
        choice_.buffer = plan.request.buffer;
    } catch (const Refusal& refusal) {
        set_status("No sound: " + refusal.message + ". Pick another setting above.", true);
    }
}

void WindowApp::act(Control control) {
    const auto list = devices();
    auto next_device = [&](const std::optional<std::string>& current, bool input) -> std::optional<std::string> {
        std::vector<std::string> names;
        for (const auto& d : list) {
            if ((input ? d.inputs : d.outputs) > 0) names.push_back(d.name);
        }
        if (names.empty()) return current;
        auto at = std::find(names.begin(), names.end(), current.value_or(""));
        if (at == names.end() || ++at == names.end()) return names.front();
        return *at;
    };
    switch (control) {
        case Control::Input:
            choice_.input = next_device(choice_.input, true);
            choice_.rate.reset();
            choice_.channel = 1;
            break;
        case Control::Output:
            choice_.output = next_device(choice_.output, false);
            choice_.rate.reset();
            break;
        case Control::Channel: {
            std::uint32_t inputs = 1, outputs = 2;
            for (const auto& d : list) {
                if (d.name == choice_.input.value_or("")) inputs = d.inputs;
                if (d.name == choice_.output.value_or("")) outputs = d.outputs;
            }
            const std::uint32_t now = choice_.channel.value_or(1);
            if (now == 0) {
                choice_.channel = 1;
            } else if (now < inputs) {
                choice_.channel = now + 1;
            } else {
                choice_.channel = inputs >= 2 && outputs >= 2 ? 0 : 1;
            }
            break;
        }
        case Control::Rate: {
            std::vector<std::uint32_t> offered;
            for (const auto& d : list) {
                if (d.name != choice_.input.value_or("")) continue;
                for (std::uint32_t r : d.rates) {
                    if (is_supported_rate(r)) offered.push_back(r);
                }
            }
            if (offered.empty()) return;
            auto at = std::find(offered.begin(), offered.end(), choice_.rate.value_or(0));
            choice_.rate = at == offered.end() || ++at == offered.end() ? offered.front() : *at;
            break;
        }
        case Control::Buffer: {
            constexpr std::uint32_t sizes[] = {64, 128, 256, 512, 1024, 2048};
            const std::uint32_t now = choice_.buffer.value_or(256);
            std::uint32_t next = sizes[0];
            for (std::uint32_t s : sizes) {
                if (s > now) {
                    next = s;
                    break;
                }
            }
            choice_.buffer = next;
            break;
        }
        case Control::Mute:
            player_->set_muted(!player_->muted());
            if (!player_->muted() && warning_) set_status("", false);
            draw_strip();
            return;
        case Control::Count:
            return;
    }
    restart_audio(false);
    XClearWindow(display_, top_);
    draw_strip();
}

int WindowApp::run() {
    const fs::path folder = config_folder();
    settings_ = load_settings(folder.empty() ? fs::path() : settings_path(folder));
    std::string error;
    session_ =
        host::ClapSession::open(options_.plugin, plugin::identity.plugin_id, error, program, editor_host_.extras());
    if (!session_) fail(error);
    load_start_state(*session_, options_, folder.empty() ? fs::path() : state_path(folder));
    io_ = AudioIo::create(options_.api.value_or(settings_.api), error);
    if (!io_) fail(error);
    player_ = std::make_unique<Player>(*session_, *io_);
    if (!open_editor()) fail("the plug-in's editor could not be opened in a window");
    set_status("Opening the audio device...", false);
    draw_strip();
    restart_audio(true);
    if (status_ == "Opening the audio device...") set_status("", false);
    XClearWindow(display_, top_);
    draw_strip();

    // Ctrl+C in the terminal ends the program as closing the window does (the stop signals are
    // blocked in every thread, so they arrive here as readable data).
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    const int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    const auto* timer_ext =
        static_cast<const clap_plugin_timer_support_t*>(session_->plugin_extension(CLAP_EXT_TIMER_SUPPORT));
    const auto* fd_ext =
        static_cast<const clap_plugin_posix_fd_support_t*>(session_->plugin_extension(CLAP_EXT_POSIX_FD_SUPPORT));
    bool quit = false;
    auto next_health_check = Clock::now();
    while (!quit && !editor_host_.closed) {
        auto now = Clock::now();
        auto wake = now + std::chrono::milliseconds(50);
        for (const auto& t : editor_host_.timers) wake = std::min(wake, t.due);
        const int timeout = static_cast<int>(
            std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count()));
        std::vector<pollfd> polled;
        polled.push_back({ConnectionNumber(display_), POLLIN, 0});
        polled.push_back({signal_fd, POLLIN, 0});
        for (const auto& [fd, flags] : editor_host_.fds) {
            short events = 0;
            if ((flags & CLAP_POSIX_FD_READ) != 0) events |= POLLIN;
            if ((flags & CLAP_POSIX_FD_WRITE) != 0) events |= POLLOUT;
            polled.push_back({fd, events, 0});
        }
        XFlush(display_);
        poll(polled.data(), polled.size(), XPending(display_) > 0 ? 0 : timeout);
        if ((polled[1].revents & POLLIN) != 0) quit = true;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == delete_atom_) {
                quit = true;
            } else if (event.type == Expose && event.xexpose.window == top_ && event.xexpose.count == 0) {
                draw_strip();
            } else if (event.type == ButtonPress && event.xbutton.window == top_ && event.xbutton.button == Button1) {
                for (int i = 0; i < static_cast<int>(Control::Count); ++i) {
                    if (buttons_[i].contains(event.xbutton.x, event.xbutton.y)) act(static_cast<Control>(i));
                }
            }
        }
        for (std::size_t i = 2; i < polled.size() && fd_ext != nullptr; ++i) {
            clap_posix_fd_flags_t flags = 0;
            if ((polled[i].revents & (POLLIN | POLLHUP)) != 0) flags |= CLAP_POSIX_FD_READ;
            if ((polled[i].revents & POLLOUT) != 0) flags |= CLAP_POSIX_FD_WRITE;
            if ((polled[i].revents & POLLERR) != 0) flags |= CLAP_POSIX_FD_ERROR;
            if (flags != 0) fd_ext->on_fd(session_->plugin(), polled[i].fd, flags);
        }
        now = Clock::now();
        // A timer callback may register or drop timers, so the due ones are picked first.
        std::vector<clap_id> due;
        for (auto& t : editor_host_.timers) {
            if (t.due <= now) {
                due.push_back(t.id);
                t.due = std::max(t.due + std::chrono::milliseconds(t.period_ms), now);
            }
        }
        for (clap_id id : due) {
            if (timer_ext != nullptr) timer_ext->on_timer(session_->plugin(), id);
        }
        if (editor_host_.resize_requested) {
            editor_host_.resize_requested = false;
            if (gui_->set_size(session_->plugin(), editor_host_.requested_width, editor_host_.requested_height)) {
                editor_width_ = editor_host_.requested_width;
                editor_height_ = editor_host_.requested_height;
                XResizeWindow(display_, container_, editor_width_, editor_height_);
                XResizeWindow(display_, top_, editor_width_, editor_height_ + strip_height);
            }
        }
        if (now >= next_health_check) {
            next_health_check = now + std::chrono::milliseconds(50);
            std::string why;
            if (player_->running() && !player_->healthy(why)) {
                player_->stop();
                set_status("The audio device stopped: " + why + ". No sound until you pick a device above.", true);
                XClearWindow(display_, top_);
                draw_strip();
            }
        }
    }
    player_->stop();
    if (editor_created_) {
        gui_->hide(session_->plugin());
        gui_->destroy(session_->plugin());
    }
    if (draw_ != nullptr) XftDrawDestroy(draw_);
    if (font_ != nullptr) XftFontClose(display_, font_);
    if (top_ != 0) XDestroyWindow(display_, top_);
    XSync(display_, False);
    if (signal_fd >= 0) close(signal_fd);
    settings_.muted = player_->muted();
    save_all(*session_, settings_, folder);
    player_.reset();
    return 0;
}

}  // namespace

int run_window(const Options& o) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fail("cannot open a window: no X display (is DISPLAY set?); add --no-gui to play without one");
    }
    int code = 0;
    {
        WindowApp app(o, display);
        code = app.run();
    }
    XCloseDisplay(display);
    return code;
}

}  // namespace skarnvel::standalone
