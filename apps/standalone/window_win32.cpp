// The standalone program's window on Windows: the plug-in's own editor, embedded through
// clap.gui "win32" as a DAW embeds it, below the settings strip drawn with GDI. The editor
// times its own frames on Windows, so the program's message loop is all it needs.
//
// The program is per-monitor DPI aware (its manifest): the strip is laid out in 96-DPI units
// scaled by the window's monitor, and the face is sized through the plug-in's own scale (CLAP
// gui set_scale), so Windows never stretches a bitmap of either; moving to a monitor of another
// DPI scales both again.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>

#include "access/uia/uia_bridge.h"
#include "app.h"
#include "clap_abi/all.h"
#include "host/text_paths.h"
#include "strip.h"
#include "strip_access.h"

namespace skarnvel::standalone {

namespace {

// The strip's measures at 96 DPI: three rows of buttons (the audio settings, the presets, MIDI)
// and the status line.
constexpr int strip_height = 124;
constexpr int button_height = 26;
constexpr int row_step = button_height + 4;
constexpr int margin = 8;
constexpr int font_points = 9;
constexpr UINT_PTR health_timer = 1;
constexpr UINT refocus_message = WM_APP + 1;
constexpr const wchar_t* window_class = L"SkarnvelStandalone";

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// The per-monitor DPI calls of Windows 10 (1607 and later), looked up so the program still
// starts where they are missing, and then runs at 96 DPI.
struct DpiCalls {
    using ForWindow = UINT(WINAPI*)(HWND);
    using AdjustRect = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    ForWindow for_window = nullptr;
    AdjustRect adjust_rect = nullptr;

    DpiCalls() {
        if (HMODULE user32 = GetModuleHandleW(L"user32.dll"); user32 != nullptr) {
            for_window =
                reinterpret_cast<ForWindow>(reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
            adjust_rect = reinterpret_cast<AdjustRect>(
                reinterpret_cast<void*>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
        }
    }
    [[nodiscard]] UINT of(HWND window) const {
        const UINT dpi = for_window != nullptr ? for_window(window) : 0;
        return dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
    }
    void adjust(RECT& r, DWORD style, UINT dpi) const {
        if (adjust_rect == nullptr || adjust_rect(&r, style, FALSE, 0, dpi) == 0) AdjustWindowRect(&r, style, FALSE);
    }
};

// The program's menu for a control of the face (MIDI learn), as the plug-in's host: shown with
// the system's own popup menu where the editor asks, on the thread of its window's messages.
struct MenuHost {
    Strip* strip = nullptr;
    HWND owner = nullptr;
    clap_host_context_menu_t menu{};

    static MenuHost& of(const clap_host_t* h) { return *static_cast<MenuHost*>(host::ClapSession::context_of(h)); }

    MenuHost() {
        menu.populate = [](const clap_host_t* h, const clap_context_menu_target_t* target,
                           const clap_context_menu_builder_t* builder) {
            MenuHost& self = of(h);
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
        menu.perform = [](const clap_host_t* h, const clap_context_menu_target_t* target, clap_id action) {
            MenuHost& self = of(h);
            if (target == nullptr || self.strip == nullptr || target->kind != CLAP_CONTEXT_MENU_TARGET_KIND_PARAM) {
                return false;
            }
            return self.strip->perform(target->id, action);
        };
        menu.can_popup = [](const clap_host_t*) { return true; };
        menu.popup = [](const clap_host_t* h, const clap_context_menu_target_t* target, std::int32_t, std::int32_t x,
                        std::int32_t y) {
            MenuHost& self = of(h);
            if (target == nullptr || target->kind != CLAP_CONTEXT_MENU_TARGET_KIND_PARAM || self.strip == nullptr ||
                self.owner == nullptr) {
                return false;
            }
            const auto entries = self.strip->menu_for(target->id);
            if (entries.empty()) return false;
            HMENU popup = CreatePopupMenu();
            for (const auto& e : entries) {
                AppendMenuW(popup, MF_STRING | (e.enabled ? 0U : MF_GRAYED), e.action, wide(e.label).c_str());
            }
            // (x, y) are in the editor window's coordinates, below the strip.
            POINT at{x, y};
            if (HWND face = GetWindow(self.owner, GW_CHILD); face != nullptr) ClientToScreen(face, &at);
            const auto picked = static_cast<std::uint32_t>(
                TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, self.owner, nullptr));
            DestroyMenu(popup);
            if (picked != 0) self.strip->perform(target->id, picked);
            InvalidateRect(GetParent(self.owner) != nullptr ? GetParent(self.owner) : self.owner, nullptr, TRUE);
            return true;
        };
    }
    host::HostExtras extras(Strip& s) {
        strip = &s;
        host::HostExtras e;
        e.context = this;
        e.extensions = {{CLAP_EXT_CONTEXT_MENU, &menu}, {CLAP_EXT_CONTEXT_MENU_COMPAT, &menu}};
        return e;
    }
};

class WindowApp {
  public:
    explicit WindowApp(const Options& o) : strip_(o) {}
    int run();

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    // The container's procedure over the system's static control: it answers the face's
    // "Skarnvel.FocusNext" and "Skarnvel.FocusPrev" (Tab from its last control, Shift+Tab from
    // its first) by taking the keyboard onto the strip's first or last button.
    static LRESULT CALLBACK container_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    // The strip's UI Automation provider: the access room's bridge on the program's window, the
    // strip's buttons as its elements (the face's window, a child window, is its own).
    struct AccessHost final : access::UiaBridge::Host {
        WindowApp& app;
        explicit AccessHost(WindowApp& a) : app(a) {}
        bool request(ImGuiID id, ui::a11y::Action action, std::optional<double>) override {
            if (!strip_control(id)) return false;
            if (strip_request(app.strip_, id, action)) app.move_focus(FocusTo::Strip);
            app.redraw();
            return true;
        }
    };
    void publish_access();
    LRESULT handle(HWND window, UINT message, WPARAM w, LPARAM l);
    void paint(HDC dc);
    // A key for the strip: its own (the window has the focus) or one the face passed on.
    void on_key(WPARAM key, bool from_face);
    void move_focus(FocusTo to);
    void redraw() {
        RECT area{0, 0, static_cast<LONG>(editor_width_), px(strip_height)};
        InvalidateRect(top_, &area, TRUE);
    }
    // A length of the strip, in 96-DPI units, in this monitor's pixels.
    [[nodiscard]] int px(int length) const { return MulDiv(length, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI); }
    // Takes the monitor's DPI: the face's scale and size, the strip's font, the window's frame.
    // `suggested` is where Windows proposes the window go (a move to another monitor), or null.
    void apply_dpi(UINT dpi, const RECT* suggested);

    MenuHost menu_host_;  // before the strip: the session it opens keeps a pointer to it
    Strip strip_;
    HWND top_ = nullptr;
    HWND container_ = nullptr;
    WNDPROC static_procedure_ = nullptr;
    AccessHost access_host_{*this};
    std::unique_ptr<access::UiaBridge> access_;
    std::string spoken_status_;
    std::optional<Control> status_on_;
    UINT focus_next_ = 0, focus_prev_ = 0;
    HFONT font_ = nullptr;
    const clap_plugin_gui_t* gui_ = nullptr;
    bool editor_created_ = false;
    std::uint32_t editor_width_ = 1080;
    std::uint32_t editor_height_ = 720;
    RECT buttons_[control_count]{};
    bool face_may_take_focus_ = false;
    wchar_t high_surrogate_ = 0;  // a click on the face, or a key for it, came first
    DpiCalls dpi_calls_;
    UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
    static constexpr DWORD style_ = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
};

void WindowApp::apply_dpi(UINT dpi, const RECT* suggested) {
    dpi_ = dpi;
    host::ClapSession& session = strip_.session();
    // The face keeps its logical size; its pixels follow the scale.
    gui_->set_scale(session.plugin(), static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI);
    std::uint32_t w = 0, h = 0;
    if (gui_->get_size(session.plugin(), &w, &h) && w > 0 && h > 0) {
        editor_width_ = w;
        editor_height_ = h;
    }
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    LOGFONTW font = metrics.lfMessageFont;
    font.lfHeight = -MulDiv(font_points, static_cast<int>(dpi), 72);
    font.lfWidth = 0;
    if (font_ != nullptr) DeleteObject(font_);
    font_ = CreateFontIndirectW(&font);

    RECT frame{0, 0, static_cast<LONG>(editor_width_), static_cast<LONG>(editor_height_) + px(strip_height)};
    dpi_calls_.adjust(frame, style_, dpi);
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int x = 0, y = 0;
    if (suggested != nullptr) {
        x = suggested->left;
        y = suggested->top;
    } else {
        flags |= SWP_NOMOVE;
    }
    SetWindowPos(top_, nullptr, x, y, frame.right - frame.left, frame.bottom - frame.top, flags);
    SetWindowPos(container_, nullptr, 0, px(strip_height), static_cast<int>(editor_width_),
                 static_cast<int>(editor_height_), SWP_NOZORDER | SWP_NOACTIVATE);
    if (HWND editor = GetWindow(container_, GW_CHILD); editor != nullptr) {
        gui_->set_size(session.plugin(), editor_width_, editor_height_);
    }
    InvalidateRect(top_, nullptr, TRUE);
}

LRESULT CALLBACK WindowApp::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_NCCREATE) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 hands the creation record over as an integer
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(l);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 keeps a window's own pointer as an integer
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 keeps the pointer as an integer
    auto* self = reinterpret_cast<WindowApp*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return self != nullptr ? self->handle(window, message, w, l) : DefWindowProcW(window, message, w, l);
}

// After each paint: the strip's buttons as drawn, to the bridge (see strip_nodes for the
// status line).
void WindowApp::publish_access() {
    if (access_ == nullptr) return;
    StripRect rects[control_count];
    for (int i = 0; i < control_count; ++i) {
        const RECT& r = buttons_[i];
        rects[i] = {r.left, r.top, r.right - r.left, r.bottom - r.top};
    }
    if (strip_.status() != spoken_status_) {
        spoken_status_ = strip_.status();
        status_on_ = strip_.focused();
    }
    RECT client{};
    GetClientRect(top_, &client);
    access_->frame(strip_nodes(strip_, rects, status_on_),
                   {static_cast<std::uint32_t>(client.right), static_cast<std::uint32_t>(client.bottom)}, 1.0,
                   IsWindowVisible(top_) != FALSE);
}

LRESULT CALLBACK WindowApp::container_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 keeps the pointer as an integer
    auto* self = reinterpret_cast<WindowApp*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, w, l);
    if (message != 0 && (message == self->focus_next_ || message == self->focus_prev_)) {
        self->strip_.focus(message == self->focus_next_ ? Control::Input : static_cast<Control>(control_count - 1));
        self->move_focus(FocusTo::Strip);
        self->redraw();
        return 1;
    }
    return CallWindowProcW(self->static_procedure_, window, message, w, l);
}

LRESULT WindowApp::handle(HWND window, UINT message, WPARAM w, LPARAM l) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(window, &ps);
            paint(dc);
            EndPaint(window, &ps);
            publish_access();
            return 0;
        }
        case WM_LBUTTONDOWN: {
            const POINT p{static_cast<short>(LOWORD(l)), static_cast<short>(HIWORD(l))};
            for (int i = 0; i < control_count; ++i) {
                if (PtInRect(&buttons_[i], p) != 0) {
                    strip_.focus(static_cast<Control>(i));
                    move_focus(FocusTo::Strip);
                    strip_.act(static_cast<Control>(i));
                    redraw();
                }
            }
            return 0;
        }
        case WM_KEYDOWN:
            on_key(w, false);
            return 0;
        case WM_CHAR:
            // The text of a preset's name, as Windows composes it (UTF-16, a pair for the
            // characters beyond the first plane).
            if (strip_.typing() && w >= 0x20 && w != 0x7F) {
                const auto unit = static_cast<wchar_t>(w);
                if (unit >= 0xD800 && unit < 0xDC00) {
                    high_surrogate_ = unit;
                } else {
                    std::wstring text;
                    if (unit >= 0xDC00 && unit < 0xE000 && high_surrogate_ != 0) text += high_surrogate_;
                    text += unit;
                    high_surrogate_ = 0;
                    strip_.type_text(host::utf8_of_wide(text));
                    redraw();
                }
            }
            return 0;
        case WM_PARENTNOTIFY:
            // A click on the face (sent before the face sees it): it may take the keyboard.
            if (LOWORD(w) == WM_LBUTTONDOWN || LOWORD(w) == WM_RBUTTONDOWN || LOWORD(w) == WM_MBUTTONDOWN) {
                face_may_take_focus_ = true;
            }
            return 0;
        case WM_SETFOCUS:
            if (access_ != nullptr) access_->window_focus(true);
            return 0;
        case WM_KILLFOCUS:
            if (access_ != nullptr) access_->window_focus(false);
            // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 hands the window over as an integer
            if (w != 0 && IsChild(top_, reinterpret_cast<HWND>(w)) != 0 && strip_.focused()) {
                if (face_may_take_focus_) {
                    // The face took the keyboard (a click on it, or a key that left the strip):
                    // the strip's ring goes.
                    strip_.focus_face();
                    redraw();
                } else {
                    // The face's window takes the focus whenever it is shown; the keyboard stays
                    // on the strip's button until the player moves it.
                    PostMessageW(top_, refocus_message, 0, 0);
                }
            }
            face_may_take_focus_ = false;
            return 0;
        case refocus_message:
            if (strip_.focused()) SetFocus(top_);
            return 0;
        case WM_TIMER:
            if (w == health_timer) {
                if (stop_requested()) {
                    DestroyWindow(window);
                } else {
                    // Three checks, each run: a program change must not wait for a redraw.
                    const bool health = strip_.check_health();
                    const bool presets = strip_.check_preset_changes();
                    const bool midi = strip_.check_midi();
                    if (health || presets || midi) redraw();
                    if (access_ != nullptr) access_->dispatch();
                }
            }
            return 0;
        case WM_DPICHANGED:
            // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 hands the proposed frame over as an integer
            apply_dpi(HIWORD(w), reinterpret_cast<const RECT*>(l));
            return 0;
        case WM_CLOSE:
            DestroyWindow(window);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, w, l);
    }
}

void WindowApp::on_key(WPARAM key, bool from_face) {
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    std::optional<StripKey> strip_key;
    // Page Up and Page Down step through the presets (USB foot switches type them) from the
    // strip, and from the face when it has no use for them (a focused knob takes them).
    if ((key == VK_PRIOR || key == VK_NEXT) && !ctrl) {
        move_focus(strip_.key(key == VK_PRIOR ? StripKey::PresetPrevious : StripKey::PresetNext));
        redraw();
        return;
    }
    if ((strip_.typing() || strip_.asking()) && !from_face && !ctrl) {
        if (key == VK_RETURN) {
            strip_key = StripKey::Confirm;
        } else if (key == VK_ESCAPE) {
            strip_key = StripKey::Cancel;
        } else if (key == VK_BACK && strip_.typing()) {
            strip_key = StripKey::Erase;
        } else if (strip_.typing() && key != VK_TAB && key != VK_F6) {
            return;  // the text comes as WM_CHAR
        }
        if (strip_key) {
            strip_.key(*strip_key);
            redraw();
            return;
        }
    }
    if (key == 'M') {
        if (ctrl || !from_face) strip_key = StripKey::ToggleMute;
    } else if (key == VK_F6) {
        strip_key = StripKey::SwitchPane;
    } else if (from_face || ctrl) {
        // A key the face passed on: only the window-wide keys above act on it, so the strip
        // never answers a key meant for the face.
    } else if (key == VK_TAB) {
        strip_key = shift ? StripKey::Previous : StripKey::Next;
    } else if (key == VK_SPACE) {
        strip_key = shift ? StripKey::StepBack : StripKey::Step;
    } else if (key == VK_RETURN || key == VK_RIGHT) {
        strip_key = StripKey::Step;
    } else if (key == VK_LEFT) {
        strip_key = StripKey::StepBack;
    }
    if (!strip_key) return;
    // A key of the window's own while no button has the focus (the face had it, then the
    // window got the keyboard back): the strip takes it again first.
    if (!from_face && !strip_.focused() && *strip_key != StripKey::SwitchPane && *strip_key != StripKey::ToggleMute) {
        move_focus(strip_.key(StripKey::SwitchPane));
        if (*strip_key == StripKey::Next || *strip_key == StripKey::Previous) {
            redraw();
            return;
        }
    }
    move_focus(strip_.key(*strip_key));
    redraw();
}

void WindowApp::move_focus(FocusTo to) {
    if (to == FocusTo::Strip) {
        SetFocus(top_);
    } else if (to == FocusTo::Face) {
        // The editor's window is the container's child.
        if (HWND editor = GetWindow(container_, GW_CHILD); editor != nullptr) {
            face_may_take_focus_ = true;
            SetFocus(editor);
        }
    }
}

void WindowApp::paint(HDC dc) {
    RECT all{0, 0, static_cast<LONG>(editor_width_), px(strip_height)};
    HBRUSH background = CreateSolidBrush(RGB(34, 32, 30));
    HBRUSH face = CreateSolidBrush(RGB(58, 54, 50));
    HBRUSH mute_face = CreateSolidBrush(RGB(150, 40, 30));
    HBRUSH ring = CreateSolidBrush(RGB(120, 180, 255));
    FillRect(dc, &all, background);
    HGDIOBJ old_font = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(235, 230, 220));
    int x = px(margin);
    for (int i = 0; i < control_count; ++i) {
        const auto control = static_cast<Control>(i);
        if (i > 0 && strip_row(control) != strip_row(static_cast<Control>(i - 1))) x = px(margin);
        const int top = margin / 2 + strip_row(control) * row_step;
        const std::wstring text = wide(strip_.label(control));
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
        RECT& r = buttons_[i];
        r = {x, px(top), x + size.cx + 2 * px(margin), px(top + button_height)};
        FillRect(dc, &r, control == Control::Mute && strip_.muted() ? mute_face : face);
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (strip_.focused() == control) {
            // The focus ring: two pixels round the button, in a colour nothing else uses.
            RECT inner = r;
            FrameRect(dc, &r, ring);
            InflateRect(&inner, -std::max(1, px(1)), -std::max(1, px(1)));
            FrameRect(dc, &inner, ring);
        }
        x = r.right + px(margin / 2);
    }
    if (!strip_.status().empty()) {
        const std::wstring text = wide(strip_.status());
        SetTextColor(dc, strip_.warning() ? RGB(255, 170, 60) : RGB(235, 230, 220));
        RECT line{px(margin), px(margin / 2 + 2 * row_step + button_height + 2),
                  static_cast<LONG>(editor_width_) - px(margin), px(strip_height)};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &line, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, old_font);
    DeleteObject(background);
    DeleteObject(face);
    DeleteObject(mute_face);
    DeleteObject(ring);
}

int WindowApp::run() {
    strip_.open(menu_host_.extras(strip_));
    host::ClapSession& session = strip_.session();
    gui_ = static_cast<const clap_plugin_gui_t*>(session.plugin_extension(CLAP_EXT_GUI));
    if (gui_ == nullptr || !gui_->create(session.plugin(), CLAP_WINDOW_API_WIN32, false)) {
        fail("the plug-in's editor could not be opened in a window");
    }
    editor_created_ = true;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WindowApp::procedure;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.hIcon = LoadIconW(instance, L"skarnvel");
    wc.lpszClassName = window_class;
    RegisterClassExW(&wc);
    // A fixed size: the face keeps the size it asked for, in the pixels of the monitor the
    // window opens on (known once the window is there, hidden, so it is sized before it shows).
    top_ = CreateWindowExW(0, window_class, L"Skarnvel", style_, CW_USEDEFAULT, CW_USEDEFAULT,
                           static_cast<int>(editor_width_), static_cast<int>(editor_height_), nullptr, nullptr,
                           instance, this);
    container_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, strip_height,
                                 static_cast<int>(editor_width_), static_cast<int>(editor_height_), top_, nullptr,
                                 instance, nullptr);
    if (top_ == nullptr || container_ == nullptr) {
        fail("cannot create the program's window (error " + std::to_string(GetLastError()) + ")");
    }
    menu_host_.owner = container_;
    focus_next_ = RegisterWindowMessageW(L"Skarnvel.FocusNext");
    focus_prev_ = RegisterWindowMessageW(L"Skarnvel.FocusPrev");
    SetWindowLongPtrW(container_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 hands the procedure over as an integer
    static_procedure_ = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(container_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WindowApp::container_procedure)));
    apply_dpi(dpi_calls_.of(top_), nullptr);
    clap_window_t parent{};
    parent.api = CLAP_WINDOW_API_WIN32;
    parent.win32 = container_;
    if (!gui_->set_parent(session.plugin(), &parent) || !gui_->show(session.plugin())) {
        fail("the plug-in's editor could not be opened in a window");
    }
    access_ = access::UiaBridge::start(access_host_, reinterpret_cast<std::uintptr_t>(top_));
    ShowWindow(top_, SW_SHOWNORMAL);
    UpdateWindow(top_);
    SetFocus(top_);  // the keyboard starts on the strip's first button
    strip_.start_audio();
    redraw();
    // Often enough for a foot controller's program change to load at once.
    SetTimer(top_, health_timer, 10, nullptr);

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // The face posts the keys it does not use to its parent, the container: the window-wide
        // ones among them (Ctrl+M, F6) are the strip's.
        if (message.hwnd == container_ && message.message == WM_KEYDOWN) {
            on_key(message.wParam, true);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    strip_.finish();
    access_.reset();
    if (editor_created_) {
        gui_->hide(session.plugin());
        gui_->destroy(session.plugin());
    }
    if (font_ != nullptr) DeleteObject(font_);
    return 0;
}

}  // namespace

int run_window(const Options& o) {
    WindowApp app(o);
    return app.run();
}

}  // namespace skarnvel::standalone
