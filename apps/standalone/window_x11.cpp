// The standalone program's window on X11: the plug-in's own editor, embedded through clap.gui
// "x11" as a DAW embeds it, below a slim strip of audio settings. The program's main thread
// is the editor's host thread: its run loop serves the editor's timers and fd watches.
#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "access/atspi/atspi_bridge.h"
#include "app.h"
#include "clap_abi/all.h"
#include "strip.h"
#include "strip_access.h"

namespace fs = std::filesystem;

namespace skarnvel::standalone {

namespace {

using Clock = std::chrono::steady_clock;

// Three rows of buttons (the audio settings, the presets, MIDI) and the status line.
constexpr int strip_height = 124;
constexpr int button_height = 26;
constexpr int margin = 8;
constexpr int row_step = button_height + 4;

// The XEmbed protocol's numbers (version 0): the window embeds the face as an XEmbed embedder,
// so the face asks it to move the keyboard on when Tab leaves its last control.
enum : long {
    xembed_embedded_notify = 0,
    xembed_request_focus = 3,
    xembed_focus_in = 4,
    xembed_focus_out = 5,
    xembed_focus_next = 6,
    xembed_focus_prev = 7,
};
enum : long { xembed_focus_current = 0, xembed_focus_first = 1, xembed_focus_last = 2 };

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
    // The program's menu for a control of the face (MIDI learn): asked for by the editor, shown
    // by the loop once the plug-in's call has returned.
    clap_host_context_menu_t context_menu{};
    Strip* strip = nullptr;
    struct MenuRequest {
        clap_id param;
        std::int32_t x, y;
    };
    std::optional<MenuRequest> menu_request;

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
        context_menu.populate = [](const clap_host_t* h, const clap_context_menu_target_t* target,
                                   const clap_context_menu_builder_t* builder) {
            EditorHost& self = of(h);
            if (target == nullptr || builder == nullptr || builder->add_item == nullptr || self.strip == nullptr) {
                return false;
            }
            if (target->kind != CLAP_CONTEXT_MENU_TARGET_KIND_PARAM) return true;
            for (const auto& entry : self.strip->menu_for(target->id)) {
                const clap_context_menu_entry_t item{entry.label.c_str(), entry.enabled, entry.action};
                builder->add_item(builder, CLAP_CONTEXT_MENU_ITEM_ENTRY, &item);
            }
            return true;
        };
        context_menu.perform = [](const clap_host_t* h, const clap_context_menu_target_t* target, clap_id action) {
            EditorHost& self = of(h);
            if (target == nullptr || self.strip == nullptr || target->kind != CLAP_CONTEXT_MENU_TARGET_KIND_PARAM) {
                return false;
            }
            return self.strip->perform(target->id, action);
        };
        context_menu.can_popup = [](const clap_host_t*) { return true; };
        context_menu.popup = [](const clap_host_t* h, const clap_context_menu_target_t* target, std::int32_t,
                                std::int32_t x, std::int32_t y) {
            EditorHost& self = of(h);
            if (target == nullptr || target->kind != CLAP_CONTEXT_MENU_TARGET_KIND_PARAM || self.strip == nullptr ||
                self.strip->menu_for(target->id).empty()) {
                return false;
            }
            self.menu_request = MenuRequest{target->id, x, y};
            return true;
        };
    }

    host::HostExtras extras() {
        host::HostExtras e;
        e.context = this;
        e.extensions = {{CLAP_EXT_TIMER_SUPPORT, &timer_support},
                        {CLAP_EXT_POSIX_FD_SUPPORT, &fd_support},
                        {CLAP_EXT_GUI, &gui},
                        {CLAP_EXT_CONTEXT_MENU, &context_menu},
                        {CLAP_EXT_CONTEXT_MENU_COMPAT, &context_menu}};
        return e;
    }
};

// A window was given the keyboard itself: not one of the focus events X sends to the windows
// between, or under the pointer while the focus is the root's.
bool given(const XFocusChangeEvent& event) { return event.detail == NotifyAncestor || event.detail == NotifyNonlinear; }

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    [[nodiscard]] bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

class WindowApp {
  public:
    WindowApp(const Options& o, Display* display) : strip_(o), display_(display), access_host_(*this) {}
    int run();

  private:
    // The strip's screen-reader bridge: the access room's AT-SPI bridge serving this window,
    // with the strip's buttons as its controls and the face's own frame (the plug-in's bridge,
    // which it publishes in its window's _XEMBED_AT_SPI_PATH) embedded as the last child.
    struct AccessHost final : access::AtspiBridge::Host {
        WindowApp& app;
        explicit AccessHost(WindowApp& a) : app(a) {}
        void request(ImGuiID id, ui::a11y::Action action, std::optional<double>) override {
            if (strip_request(app.strip_, id, action)) app.move_focus(FocusTo::Strip);
            app.redraw_strip();
        }
        [[nodiscard]] double pixel_scale() const override { return 1.0; }
        [[nodiscard]] ui::PixelSize window_size() const override {
            return {app.editor_width_, app.editor_height_ + static_cast<std::uint32_t>(strip_height)};
        }
        [[nodiscard]] bool shown() const override { return app.top_ != 0; }
        bool screen_origin(int& x, int& y) override {
            Window child = 0;
            return app.top_ != 0 && XTranslateCoordinates(app.display_, app.top_, DefaultRootWindow(app.display_), 0, 0,
                                                          &x, &y, &child) != 0;
        }
        // The strip sends no keys to the readers' registry: its keys are the window's own.
        void key_verdict(std::uint32_t, bool) override {}
        [[nodiscard]] std::string display_bus_address() override {
            std::string address;
            const Atom atom = XInternAtom(app.display_, "AT_SPI_BUS", True);
            if (atom == 0) return address;
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(app.display_, DefaultRootWindow(app.display_), atom, 0, 1024, False, AnyPropertyType,
                                   &type, &format, &count, &after, &data) == Success &&
                data != nullptr && format == 8)
                address.assign(reinterpret_cast<const char*>(data), count);
            if (data != nullptr) XFree(data);
            return address;
        }
    };
    void publish_access();
    void follow_focus();
    void read_face_plug();
    [[nodiscard]] Window face_window();

    bool open_editor();
    void draw_strip();
    void redraw_strip() {
        XClearWindow(display_, top_);
        draw_strip();
    }
    void on_key(const XKeyEvent& event);
    // `detail`: where the face's own focus comes in when it takes the keyboard (its first
    // control after Tab, its last after Shift+Tab, where it was otherwise).
    void move_focus(FocusTo to, long detail = xembed_focus_current);
    void send_xembed(long message, long detail = 0, long data1 = 0);
    void on_xembed(const XClientMessageEvent& message);
    void show_menu(const EditorHost::MenuRequest& request);

    Strip strip_;
    Display* display_;
    Window top_ = 0;
    Window container_ = 0;
    // The strip's keyboard focus window, as XEmbed embedders keep one: a key goes to the focus
    // window's descendant under the pointer, so with the focus on the top-level window a key
    // typed while the pointer rests over the face would reach the face. This window has none.
    Window focus_window_ = 0;
    Atom delete_atom_ = 0;
    XftFont* font_ = nullptr;
    XftDraw* draw_ = nullptr;
    std::uint32_t editor_width_ = 1080;
    std::uint32_t editor_height_ = 720;
    EditorHost editor_host_;
    const clap_plugin_gui_t* gui_ = nullptr;
    bool editor_created_ = false;
    Rect buttons_[control_count];
    AccessHost access_host_;
    std::unique_ptr<access::AtspiBridge> access_;
    Window watched_face_ = 0;           // the face's window, watched for its plug id
    std::string spoken_status_;         // the status line as the bridge last had it
    std::optional<Control> status_on_;  // where a reader hears it (see strip_nodes)
    Atom xembed_ = 0;
    bool face_focused_ = false;  // XEMBED_FOCUS_IN sent, XEMBED_FOCUS_OUT not yet
};

void WindowApp::publish_access() {
    if (access_ == nullptr) return;
    StripRect rects[control_count];
    for (int i = 0; i < control_count; ++i) rects[i] = {buttons_[i].x, buttons_[i].y, buttons_[i].w, buttons_[i].h};
    access_->child_focus(!strip_.focused());
    // The status stays with the control it arose on until it changes: taken away as the focus
    // leaves, its change would be spoken over the next control's name.
    if (strip_.status() != spoken_status_) {
        spoken_status_ = strip_.status();
        status_on_ = strip_.focused();
    }
    access_->frame(strip_nodes(strip_, rects, status_on_));
}

// The window is active for screen readers while the keyboard is anywhere in it, the face
// included (the face's own frame says where inside it).
void WindowApp::follow_focus() {
    if (access_ == nullptr) return;
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    bool inside = false;
    for (Window w = focus; w != 0 && w != PointerRoot;) {
        if (w == top_) {
            inside = true;
            break;
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, w, &root, &parent, &children, &count) == 0) break;
        if (children != nullptr) XFree(children);
        if (parent == root) break;
        w = parent;
    }
    publish_access();
    access_->window_focus(inside);
}

Window WindowApp::face_window() {
    Window root = 0, parent = 0, face = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, container_, &root, &parent, &children, &count) != 0 && count > 0) face = children[0];
    if (children != nullptr) XFree(children);
    return face;
}

// The face's window is watched for its keyboard focus and its plug id: the face's frame joins the
// window's tree once its bridge says where it is.
void WindowApp::read_face_plug() {
    const Window face = face_window();
    if (face == 0) return;
    if (face != watched_face_) {
        watched_face_ = face;
        XSelectInput(display_, face, PropertyChangeMask | FocusChangeMask);
    }
    if (access_ == nullptr) return;
    const Atom atom = XInternAtom(display_, "_XEMBED_AT_SPI_PATH", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string plug;
    if (XGetWindowProperty(display_, face, atom, 0, 1024, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 8)
        plug.assign(reinterpret_cast<const char*>(data), count);
    if (data != nullptr) XFree(data);
    access_->embed(plug);
}

void WindowApp::draw_strip() {
    if (draw_ == nullptr || font_ == nullptr) return;
    struct Publish {
        WindowApp& app;
        ~Publish() { app.publish_access(); }
    } publish{*this};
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
    XftColor ring = color(120, 180, 255);
    XftDrawRect(draw_, &background, 0, 0, editor_width_, strip_height);
    int x = margin;
    for (int i = 0; i < control_count; ++i) {
        const auto control = static_cast<Control>(i);
        const int row = strip_row(control);
        if (i > 0 && row != strip_row(static_cast<Control>(i - 1))) x = margin;
        const std::string s = strip_.label(control);
        XGlyphInfo extents{};
        XftTextExtentsUtf8(display_, font_, reinterpret_cast<const FcChar8*>(s.data()), static_cast<int>(s.size()),
                           &extents);
        const int w = extents.xOff + 2 * margin;
        Rect& r = buttons_[i];
        r = {x, margin / 2 + row * row_step, w, button_height};
        const bool muted_button = control == Control::Mute && strip_.muted();
        XftDrawRect(draw_, muted_button ? &mute_face : &face, r.x, r.y, static_cast<unsigned>(r.w),
                    static_cast<unsigned>(r.h));
        XftDrawStringUtf8(draw_, &text, font_, r.x + margin, r.y + (button_height + font_->ascent - font_->descent) / 2,
                          reinterpret_cast<const FcChar8*>(s.data()), static_cast<int>(s.size()));
        if (strip_.focused() == control) {
            // The focus ring: two pixels round the button, in a colour nothing else uses.
            const auto uw = static_cast<unsigned>(r.w), uh = static_cast<unsigned>(r.h);
            XftDrawRect(draw_, &ring, r.x, r.y, uw, 2);
            XftDrawRect(draw_, &ring, r.x, r.y + r.h - 2, uw, 2);
            XftDrawRect(draw_, &ring, r.x, r.y, 2, uh);
            XftDrawRect(draw_, &ring, r.x + r.w - 2, r.y, 2, uh);
        }
        x += w + margin / 2;
    }
    const std::string& status = strip_.status();
    if (!status.empty()) {
        XftDrawStringUtf8(draw_, strip_.warning() ? &alert : &text, font_, margin, strip_height - margin,
                          reinterpret_cast<const FcChar8*>(status.data()), static_cast<int>(status.size()));
    }
    for (XftColor* c : {&background, &face, &text, &alert, &mute_face, &ring}) {
        XftColorFree(display_, DefaultVisual(display_, DefaultScreen(display_)),
                     DefaultColormap(display_, DefaultScreen(display_)), c);
    }
    XFlush(display_);
}

bool WindowApp::open_editor() {
    gui_ = static_cast<const clap_plugin_gui_t*>(strip_.session().plugin_extension(CLAP_EXT_GUI));
    if (gui_ == nullptr || !gui_->is_api_supported(strip_.session().plugin(), CLAP_WINDOW_API_X11, false)) return false;
    if (!gui_->create(strip_.session().plugin(), CLAP_WINDOW_API_X11, false)) return false;
    editor_created_ = true;
    std::uint32_t w = 0, h = 0;
    if (gui_->get_size(strip_.session().plugin(), &w, &h) && w > 0 && h > 0) {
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
    // Keys: the strip's own while its focus window has the X focus, and the ones the face passes
    // on (sent to its parent, they rise to this window) while the face has it.
    XSelectInput(display_, top_, ExposureMask | ButtonPressMask | StructureNotifyMask | KeyPressMask | FocusChangeMask);
    container_ = XCreateSimpleWindow(display_, top_, 0, strip_height, editor_width_, editor_height_, 0, 0, 0);
    XMapWindow(display_, container_);
    focus_window_ =
        XCreateWindow(display_, top_, -1, -1, 1, 1, 0, CopyFromParent, InputOnly, CopyFromParent, 0, nullptr);
    XSelectInput(display_, focus_window_, KeyPressMask | FocusChangeMask);
    XMapWindow(display_, focus_window_);
    XMapWindow(display_, top_);
    XSync(display_, False);

    font_ = XftFontOpenName(display_, screen, "DejaVu Sans:size=10");
    draw_ = XftDrawCreate(display_, top_, DefaultVisual(display_, screen), DefaultColormap(display_, screen));

    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_X11;
    parent.x11 = container_;
    if (!gui_->set_parent(strip_.session().plugin(), &parent) || !gui_->show(strip_.session().plugin())) return false;
    // The window is the face's XEmbed embedder (the container its socket): the face then asks
    // for the keyboard on a click and hands it on when Tab leaves it. The keyboard itself is
    // given to the face's window, which takes the keys as a focused window does.
    xembed_ = XInternAtom(display_, "_XEMBED", False);
    send_xembed(xembed_embedded_notify, 0, static_cast<long>(container_));
    return true;
}

// The text a key types, as UTF-8: Latin-1 key symbols are their code points, and symbols from
// 0x1000000 on carry one directly. Empty for keys that type nothing.
std::string typed_text(const XKeyEvent& event) {
    char latin[8] = {};
    KeySym sym = NoSymbol;
    XLookupString(const_cast<XKeyEvent*>(&event), latin, sizeof latin, &sym, nullptr);
    std::uint32_t code = 0;
    if (sym >= 0x20 && sym <= 0xFF) {
        code = static_cast<std::uint32_t>(sym);
    } else if (sym >= 0x1000100 && sym <= 0x110FFFF) {
        code = static_cast<std::uint32_t>(sym - 0x1000000);
    } else {
        return {};
    }
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

void WindowApp::on_key(const XKeyEvent& event) {
    const KeySym sym = XLookupKeysym(const_cast<XKeyEvent*>(&event), 0);
    const bool shift = (event.state & ShiftMask) != 0;
    const bool ctrl = (event.state & ControlMask) != 0;
    std::optional<StripKey> key;
    // Page Up and Page Down step through the presets (USB foot switches type them) from the
    // strip, and from the face when it has no use for them (a focused knob takes them).
    if (sym == XK_Prior || sym == XK_Next || sym == XK_KP_Prior || sym == XK_KP_Next) {
        if (!ctrl) {
            move_focus(
                strip_.key(sym == XK_Prior || sym == XK_KP_Prior ? StripKey::PresetPrevious : StripKey::PresetNext));
            redraw_strip();
        }
        return;
    }
    if ((strip_.typing() || strip_.asking()) && !event.send_event && !ctrl) {
        if (sym == XK_Return || sym == XK_KP_Enter) {
            key = StripKey::Confirm;
        } else if (sym == XK_Escape) {
            key = StripKey::Cancel;
        } else if (sym == XK_BackSpace && strip_.typing()) {
            key = StripKey::Erase;
        } else if (strip_.typing()) {
            if (const std::string text = typed_text(event); !text.empty()) {
                strip_.type_text(text);
                redraw_strip();
                return;
            }
        }
        if (key) {
            strip_.key(*key);
            redraw_strip();
            return;
        }
    }
    if (sym == XK_m || sym == XK_M) {
        if (ctrl || !event.send_event) key = StripKey::ToggleMute;
    } else if (sym == XK_F6) {
        key = StripKey::SwitchPane;
    } else if (event.send_event || ctrl) {
        // A key the face passed on: only the window-wide keys above act on it, so the strip
        // never answers a key meant for the face.
    } else if (sym == XK_Tab || sym == XK_ISO_Left_Tab || sym == XK_KP_Tab) {
        key = shift ? StripKey::Previous : StripKey::Next;
    } else if (sym == XK_space || sym == XK_KP_Space) {
        key = shift ? StripKey::StepBack : StripKey::Step;
    } else if (sym == XK_Return || sym == XK_KP_Enter || sym == XK_Right) {
        key = StripKey::Step;
    } else if (sym == XK_Left) {
        key = StripKey::StepBack;
    }
    if (!key) return;
    // A key of the window's own while no button has the focus (the face had it, then the
    // window got the keyboard back from the window manager): the strip takes it again first.
    if (!event.send_event && !strip_.focused() && *key != StripKey::SwitchPane && *key != StripKey::ToggleMute) {
        move_focus(strip_.key(StripKey::SwitchPane));
        if (*key == StripKey::Next || *key == StripKey::Previous) {
            redraw_strip();
            return;
        }
    }
    long detail = xembed_focus_current;
    if (*key == StripKey::Next) detail = xembed_focus_first;
    if (*key == StripKey::Previous) detail = xembed_focus_last;
    move_focus(strip_.key(*key), detail);
    redraw_strip();
}

void WindowApp::send_xembed(long message, long detail, long data1) {
    const Window face = face_window();
    if (face == 0) return;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = face;
    ev.xclient.message_type = xembed_;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = CurrentTime;
    ev.xclient.data.l[1] = message;
    ev.xclient.data.l[2] = detail;
    ev.xclient.data.l[3] = data1;
    XSendEvent(display_, face, False, NoEventMask, &ev);
}

// What the face asks of its embedder: the keyboard on a click, and the strip's first (last)
// button when Tab (Shift+Tab) leaves its last (first) control.
void WindowApp::on_xembed(const XClientMessageEvent& message) {
    switch (message.data.l[1]) {
        case xembed_request_focus:
            strip_.focus_face();
            move_focus(FocusTo::Face);
            break;
        case xembed_focus_next:
        case xembed_focus_prev:
            strip_.focus(message.data.l[1] == xembed_focus_next ? Control::Input
                                                                : static_cast<Control>(control_count - 1));
            move_focus(FocusTo::Strip);
            break;
        default:
            return;
    }
    redraw_strip();
}

void WindowApp::move_focus(FocusTo to, long detail) {
    if (to == FocusTo::Strip) {
        if (face_focused_) send_xembed(xembed_focus_out);
        face_focused_ = false;
        XSetInputFocus(display_, focus_window_, RevertToParent, CurrentTime);
    } else if (to == FocusTo::Face) {
        send_xembed(xembed_focus_in, detail);
        face_focused_ = true;
        // The editor's window is the container's child.
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display_, container_, &root, &parent, &children, &count) != 0 && count > 0) {
            XSetInputFocus(display_, children[0], RevertToParent, CurrentTime);
        }
        if (children != nullptr) XFree(children);
    }
}

// The program's menu over the face: a small window of its own at the point the editor named,
// worked by the pointer and the keys (Up, Down, Enter, Escape) until an entry is picked or the
// menu is left. The plug-in's call has returned by now; the sound and MIDI run on their own
// threads meanwhile, and what came in by MIDI is picked up when the menu closes.
void WindowApp::show_menu(const EditorHost::MenuRequest& request) {
    const auto entries = strip_.menu_for(request.param);
    if (entries.empty() || font_ == nullptr) return;
    constexpr int item_height = 24;
    int width = 0;
    for (const auto& e : entries) {
        XGlyphInfo extents{};
        XftTextExtentsUtf8(display_, font_, reinterpret_cast<const FcChar8*>(e.label.data()),
                           static_cast<int>(e.label.size()), &extents);
        width = std::max(width, extents.xOff + 2 * margin);
    }
    const int height = item_height * static_cast<int>(entries.size());
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, container_, DefaultRootWindow(display_), request.x, request.y, &x, &y, &child);
    const int screen = DefaultScreen(display_);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.background_pixel = 0x3a3632;
    attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask;
    const Window menu = XCreateWindow(display_, RootWindow(display_, screen), x, y, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), 1, CopyFromParent, InputOutput, CopyFromParent,
                                      CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
    XStoreName(display_, menu, "Skarnvel menu");
    XMapRaised(display_, menu);
    XSync(display_, False);
    XGrabPointer(display_, menu, False, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
    XGrabKeyboard(display_, menu, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XftDraw* draw = XftDrawCreate(display_, menu, DefaultVisual(display_, screen), DefaultColormap(display_, screen));
    int hot = 0;
    while (hot < static_cast<int>(entries.size()) && !entries[static_cast<std::size_t>(hot)].enabled) ++hot;
    auto paint = [&] {
        auto color = [&](unsigned short r, unsigned short g, unsigned short b) {
            XftColor c{};
            XRenderColor rc{static_cast<unsigned short>(r * 257), static_cast<unsigned short>(g * 257),
                            static_cast<unsigned short>(b * 257), 0xffff};
            XftColorAllocValue(display_, DefaultVisual(display_, screen), DefaultColormap(display_, screen), &rc, &c);
            return c;
        };
        XftColor back = color(58, 54, 50), lit = color(120, 180, 255), text = color(235, 230, 220),
                 grey = color(140, 135, 128);
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const int top = static_cast<int>(i) * item_height;
            XftDrawRect(draw, static_cast<int>(i) == hot ? &lit : &back, 0, top, static_cast<unsigned>(width),
                        item_height);
            XftDrawStringUtf8(draw, entries[i].enabled ? &text : &grey, font_, margin,
                              top + (item_height + font_->ascent - font_->descent) / 2,
                              reinterpret_cast<const FcChar8*>(entries[i].label.data()),
                              static_cast<int>(entries[i].label.size()));
        }
        for (XftColor* c : {&back, &lit, &text, &grey}) {
            XftColorFree(display_, DefaultVisual(display_, screen), DefaultColormap(display_, screen), c);
        }
        XFlush(display_);
    };
    std::optional<std::uint32_t> picked;
    bool open = true;
    bool pressed_inside = false;
    while (open) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.xany.window != menu) {
            // The rest of the window waits (a redraw of the strip is cheap to lose: the menu's
            // close redraws it), except the window being closed.
            if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == delete_atom_) {
                XPutBackEvent(display_, &event);
                break;
            }
            continue;
        }
        const auto row_at = [&](int py) { return py >= 0 && py < height ? py / item_height : -1; };
        switch (event.type) {
            case Expose:
                if (event.xexpose.count == 0) paint();
                break;
            case MotionNotify: {
                const int row = event.xmotion.x >= 0 && event.xmotion.x < width ? row_at(event.xmotion.y) : -1;
                if (row >= 0 && row != hot) {
                    hot = row;
                    paint();
                }
                break;
            }
            case ButtonPress: {
                const bool inside = event.xbutton.x >= 0 && event.xbutton.x < width && row_at(event.xbutton.y) >= 0;
                if (!inside) open = false;
                pressed_inside = inside;
                break;
            }
            case ButtonRelease: {
                const int row = event.xbutton.x >= 0 && event.xbutton.x < width ? row_at(event.xbutton.y) : -1;
                // The release of the right click that opened the menu picks nothing.
                if (row >= 0 && pressed_inside && entries[static_cast<std::size_t>(row)].enabled) {
                    picked = entries[static_cast<std::size_t>(row)].action;
                    open = false;
                }
                break;
            }
            case KeyPress: {
                const KeySym sym = XLookupKeysym(&event.xkey, 0);
                const int count = static_cast<int>(entries.size());
                if (sym == XK_Escape) {
                    open = false;
                } else if (sym == XK_Down || sym == XK_Up) {
                    for (int step = 0; step < count; ++step) {
                        hot = (hot + (sym == XK_Down ? 1 : count - 1)) % count;
                        if (entries[static_cast<std::size_t>(hot)].enabled) break;
                    }
                    paint();
                } else if ((sym == XK_Return || sym == XK_KP_Enter || sym == XK_space) && hot < count &&
                           entries[static_cast<std::size_t>(hot)].enabled) {
                    picked = entries[static_cast<std::size_t>(hot)].action;
                    open = false;
                }
                break;
            }
            default:
                break;
        }
    }
    XUngrabKeyboard(display_, CurrentTime);
    XUngrabPointer(display_, CurrentTime);
    XftDrawDestroy(draw);
    XDestroyWindow(display_, menu);
    XSync(display_, False);
    if (picked) strip_.perform(request.param, *picked);
    redraw_strip();
}

int WindowApp::run() {
    editor_host_.strip = &strip_;
    strip_.open(editor_host_.extras());
    if (!open_editor()) fail("the plug-in's editor could not be opened in a window");
    access_ = access::AtspiBridge::start(access_host_);
    read_face_plug();
    draw_strip();
    strip_.start_audio();
    redraw_strip();
    follow_focus();

    // Ctrl+C in the terminal ends the program as closing the window does (the stop signals are
    // blocked in every thread, so they arrive here as readable data).
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP);
    const int signal_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    const auto* timer_ext =
        static_cast<const clap_plugin_timer_support_t*>(strip_.session().plugin_extension(CLAP_EXT_TIMER_SUPPORT));
    const auto* fd_ext = static_cast<const clap_plugin_posix_fd_support_t*>(
        strip_.session().plugin_extension(CLAP_EXT_POSIX_FD_SUPPORT));
    bool quit = false;
    auto next_health_check = Clock::now();
    while (!quit && !editor_host_.closed) {
        auto now = Clock::now();
        // Often enough for a foot controller's program change to load at once.
        auto wake = now + std::chrono::milliseconds(10);
        for (const auto& t : editor_host_.timers) wake = std::min(wake, t.due);
        const int timeout = static_cast<int>(
            std::max<long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count()));
        std::vector<pollfd> polled;
        polled.push_back({ConnectionNumber(display_), POLLIN, 0});
        polled.push_back({signal_fd, POLLIN, 0});
        if (access_ != nullptr)
            for (int fd : access_->fds()) polled.push_back({fd, POLLIN, 0});
        const std::size_t editor_first = polled.size();
        for (const auto& [fd, flags] : editor_host_.fds) {
            short events = 0;
            if ((flags & CLAP_POSIX_FD_READ) != 0) events |= POLLIN;
            if ((flags & CLAP_POSIX_FD_WRITE) != 0) events |= POLLOUT;
            polled.push_back({fd, events, 0});
        }
        XFlush(display_);
        poll(polled.data(), polled.size(), XPending(display_) > 0 ? 0 : timeout);
        if ((polled[1].revents & POLLIN) != 0) quit = true;
        if (access_ != nullptr) {
            access_->dispatch();
            if (!access_->alive()) access_.reset();
        }
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage && event.xclient.message_type == xembed_ &&
                event.xclient.window == container_) {
                on_xembed(event.xclient);
            } else if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == delete_atom_) {
                quit = true;
            } else if (event.type == Expose && event.xexpose.window == top_ && event.xexpose.count == 0) {
                draw_strip();
            } else if (event.type == ButtonPress && event.xbutton.window == top_ && event.xbutton.button == Button1) {
                for (int i = 0; i < control_count; ++i) {
                    if (buttons_[i].contains(event.xbutton.x, event.xbutton.y)) {
                        strip_.focus(static_cast<Control>(i));
                        move_focus(FocusTo::Strip);
                        strip_.act(static_cast<Control>(i));
                        redraw_strip();
                    }
                }
            } else if (event.type == KeyPress && (event.xkey.window == top_ || event.xkey.window == container_ ||
                                                  event.xkey.window == focus_window_)) {
                on_key(event.xkey);
            } else if (event.type == FocusIn && event.xfocus.window == watched_face_ && given(event.xfocus) &&
                       strip_.focused()) {
                // The face took the keyboard itself (a host's XEmbed face asks first, as a click
                // on it does; another may just take it): the strip's ring goes.
                strip_.focus_face();
                redraw_strip();
            } else if (event.type == FocusIn && event.xfocus.window == top_ && given(event.xfocus)) {
                // The window itself was given the keyboard (by the window manager): it goes on to
                // where the keyboard was in it, the strip's focus window or the face.
                move_focus(strip_.focused() ? FocusTo::Strip : FocusTo::Face);
            } else if (event.type == PropertyNotify && event.xproperty.window == watched_face_) {
                read_face_plug();
            }
            if (event.type == FocusIn || event.type == FocusOut) follow_focus();
        }
        for (std::size_t i = editor_first; i < polled.size() && fd_ext != nullptr; ++i) {
            clap_posix_fd_flags_t flags = 0;
            if ((polled[i].revents & (POLLIN | POLLHUP)) != 0) flags |= CLAP_POSIX_FD_READ;
            if ((polled[i].revents & POLLOUT) != 0) flags |= CLAP_POSIX_FD_WRITE;
            if ((polled[i].revents & POLLERR) != 0) flags |= CLAP_POSIX_FD_ERROR;
            if (flags != 0) fd_ext->on_fd(strip_.session().plugin(), polled[i].fd, flags);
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
            if (timer_ext != nullptr) timer_ext->on_timer(strip_.session().plugin(), id);
        }
        if (editor_host_.menu_request) {
            const EditorHost::MenuRequest request = *editor_host_.menu_request;
            editor_host_.menu_request.reset();
            show_menu(request);
        }
        if (strip_.check_midi()) redraw_strip();
        if (editor_host_.resize_requested) {
            editor_host_.resize_requested = false;
            if (gui_->set_size(strip_.session().plugin(), editor_host_.requested_width,
                               editor_host_.requested_height)) {
                editor_width_ = editor_host_.requested_width;
                editor_height_ = editor_host_.requested_height;
                XResizeWindow(display_, container_, editor_width_, editor_height_);
                XResizeWindow(display_, top_, editor_width_, editor_height_ + strip_height);
            }
        }
        if (now >= next_health_check) {
            next_health_check = now + std::chrono::milliseconds(50);
            if (strip_.check_health() || strip_.check_preset_changes()) redraw_strip();
        }
    }
    strip_.finish();
    access_.reset();
    if (editor_created_) {
        gui_->hide(strip_.session().plugin());
        gui_->destroy(strip_.session().plugin());
    }
    if (draw_ != nullptr) XftDrawDestroy(draw_);
    if (font_ != nullptr) XftFontClose(display_, font_);
    if (top_ != 0) XDestroyWindow(display_, top_);
    XSync(display_, False);
    if (signal_fd >= 0) close(signal_fd);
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
