#include "window/platform_win32.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

extern "C" {
#include <pugl/pugl.h>
}

#include <bitset>
#include <cstdio>
#include <new>

namespace skarnvel::window::win32 {

namespace {

HMODULE this_module() noexcept {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&this_module), &module)) {
        module = GetModuleHandleW(nullptr);
    }
    return module;
}

}  // namespace

std::string window_class_name() {
    char name[64];
    std::snprintf(name, sizeof name, "SkarnvelEditor-%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(this_module())));
    return name;
}

void release_window_class(const std::string& name) noexcept {
    // Fails while another editor's window still uses the class; the last one succeeds.
    UnregisterClassA(name.c_str(), this_module());
}

std::uint32_t virtual_key(std::uint32_t pugl_key, std::uint32_t scan) noexcept {
    switch (pugl_key) {
        case PUGL_KEY_LEFT:
            return VK_LEFT;
        case PUGL_KEY_RIGHT:
            return VK_RIGHT;
        case PUGL_KEY_UP:
            return VK_UP;
        case PUGL_KEY_DOWN:
            return VK_DOWN;
        case PUGL_KEY_PAGE_UP:
            return VK_PRIOR;
        case PUGL_KEY_PAGE_DOWN:
            return VK_NEXT;
        case PUGL_KEY_HOME:
            return VK_HOME;
        case PUGL_KEY_END:
            return VK_END;
        case PUGL_KEY_INSERT:
            return VK_INSERT;
        case PUGL_KEY_DELETE:
            return VK_DELETE;
        case PUGL_KEY_ESCAPE:
            return VK_ESCAPE;
        case PUGL_KEY_BACKSPACE:
            return VK_BACK;
        case '\t':
            return VK_TAB;
        case '\r':
            return VK_RETURN;
        case ' ':
            return VK_SPACE;
        default:
            break;
    }
    if (pugl_key >= PUGL_KEY_F1 && pugl_key <= PUGL_KEY_F12) return VK_F1 + (pugl_key - PUGL_KEY_F1);
    if (pugl_key == 0 && scan == menu_key_scan) return VK_APPS;
    return MapVirtualKeyW(scan, MAPVK_VSC_TO_VK_EX);
}

namespace {

bool extended(std::uint32_t vk) noexcept {
    switch (vk) {
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_HOME:
        case VK_END:
        case VK_INSERT:
        case VK_DELETE:
        case VK_RCONTROL:
        case VK_RMENU:
        case VK_APPS:
            return true;
        default:
            return false;
    }
}

}  // namespace

namespace {

// lParam bit 25 is reserved in key messages; ours carry it.
constexpr LPARAM forwarded_mark = LPARAM{1} << 25;
constexpr LPARAM was_down = LPARAM{1} << 30;
constexpr const wchar_t* filter_property = L"SkarnvelKeyEchoFilter";

struct EchoFilter {
    WNDPROC next = nullptr;
    std::bitset<512> down;  // by scan code, extended keys in the upper half
};

std::size_t key_index(LPARAM bits) noexcept {
    const auto l = static_cast<std::uint32_t>(bits);
    return ((l >> 16) & 0xFFu) | (((l >> 24) & 1u) << 8);
}

LRESULT CALLBACK echo_filter_proc(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* filter = static_cast<EchoFilter*>(GetPropW(window, filter_property));
    if (filter == nullptr) return DefWindowProcW(window, message, w, l);
    const WNDPROC next = filter->next;
    switch (message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            if ((l & forwarded_mark) != 0) return 0;
            const std::size_t key = key_index(l);
            if ((l & was_down) == 0 && filter->down[key]) return 0;
            filter->down[key] = true;
            break;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP:
            if ((l & forwarded_mark) != 0) return 0;
            filter->down[key_index(l)] = false;
            break;
        case WM_KILLFOCUS:
            filter->down.reset();  // releases now go elsewhere
            break;
        case WM_NCDESTROY:
            RemovePropW(window, filter_property);
            SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(next));
            delete filter;
            break;
        default:
            break;
    }
    return CallWindowProcW(next, window, message, w, l);
}

}  // namespace

bool filter_key_echoes(std::uintptr_t window) noexcept {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the host hands its window over as an integer
    const auto hwnd = reinterpret_cast<HWND>(window);
    if (hwnd == nullptr || !IsWindow(hwnd) || GetPropW(hwnd, filter_property) != nullptr) return false;
    auto* filter = new (std::nothrow) EchoFilter();
    if (filter == nullptr) return false;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): Win32 keeps a window's procedure as an integer
    filter->next = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(hwnd, GWLP_WNDPROC));
    if (filter->next == nullptr || !SetPropW(hwnd, filter_property, filter)) {
        delete filter;
        return false;
    }
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&echo_filter_proc));
    return true;
}

void forward_key(std::uintptr_t parent, bool press, std::uint32_t vk, std::uint32_t scan) noexcept {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the host hands its window over as an integer
    const auto window = reinterpret_cast<HWND>(parent);
    if (vk == 0 || window == nullptr || !IsWindow(window)) return;
    // The key message's lParam: repeat count 1, scan code, extended-key flag; a release also
    // carries "was down" and "transition".
    auto bits = static_cast<std::uint32_t>(1u | ((scan & 0xFFu) << 16));
    if (extended(vk)) bits |= 1u << 24;
    if (!press) bits |= (1u << 30) | (1u << 31);
    PostMessageW(window, press ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk),
                 static_cast<LPARAM>(bits) | forwarded_mark);
}

bool pass_focus(std::uintptr_t parent, bool next) noexcept {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the host hands its window over as an integer
    const auto window = reinterpret_cast<HWND>(parent);
    if (window == nullptr || !IsWindow(window)) return false;
    const UINT message = RegisterWindowMessageW(next ? L"Skarnvel.FocusNext" : L"Skarnvel.FocusPrev");
    DWORD_PTR answer = 0;
    if (message == 0 || SendMessageTimeoutW(window, message, 0, 0, SMTO_ABORTIFHUNG | SMTO_NORMAL, 200, &answer) == 0)
        return false;
    return answer != 0;
}

bool window_alive(std::uintptr_t window) noexcept {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the host hands its window over as an integer
    return window != 0 && IsWindow(reinterpret_cast<HWND>(window)) != FALSE;
}

bool window_visible(std::uintptr_t window) noexcept {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the host hands its window over as an integer
    return window != 0 && IsWindowVisible(reinterpret_cast<HWND>(window)) != FALSE;
}

void* gl_function(const char* name) noexcept {
    PROC proc = wglGetProcAddress(name);
    // Some drivers answer small integers instead of null for names they do not know.
    const auto value = reinterpret_cast<std::uintptr_t>(proc);
    if (value <= 3 || value == static_cast<std::uintptr_t>(-1)) return nullptr;
    return reinterpret_cast<void*>(proc);
}

}  // namespace skarnvel::window::win32
