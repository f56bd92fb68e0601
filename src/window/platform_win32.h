// What the editor window needs of Win32 itself, beside pugl: the window class a loaded copy of
// the library registers, key forwarding to the host's window, and OpenGL entry points that
// opengl32.dll does not export (everything after OpenGL 1.1).
#pragma once

#include <cstdint>
#include <string>

namespace skarnvel::window::win32 {

// A window class name of this loaded copy of the library. pugl keeps a class registered once
// made, with its window procedure inside this DLL: a host that unloads the library and loads
// it again (at another address) must not find the old class, so the name carries the module's
// base address.
[[nodiscard]] std::string window_class_name();
// Unregisters the class when no window of it is left; a class still in use stays (Windows
// refuses), so several editors of one library can come and go in any order.
void release_window_class(const std::string& name) noexcept;

// The menu key's scan code (it is an extended key, whose flag pugl's key code drops).
inline constexpr std::uint32_t menu_key_scan = 0x5D;
// The Win32 virtual-key code of a key pugl reported as `pugl_key` with scan code `scan`.
[[nodiscard]] std::uint32_t virtual_key(std::uint32_t pugl_key, std::uint32_t scan) noexcept;
// Posts a key the editor did not use to the host's window (`parent`), as WM_KEYDOWN/WM_KEYUP
// carrying the virtual key and scan code, so the host's shortcuts keep working. The message
// carries a mark of ours in a bit of lParam that key messages leave unused.
void forward_key(std::uintptr_t parent, bool press, std::uint32_t virtual_key, std::uint32_t scan) noexcept;
// Asks `parent` to move the keyboard on to its own next (previous) control with the registered
// message "Skarnvel.FocusNext" ("Skarnvel.FocusPrev"); true when it answered non-zero, having
// taken the focus. A parent that does not know the message answers zero (DefWindowProc), and a
// hung one is not waited for.
bool pass_focus(std::uintptr_t parent, bool next) noexcept;
// Keeps the keys the host hands back to `window` (the editor's HWND) away from it: a key message
// with our mark (one this window forwarded), and a key going down that is down already, which no
// keyboard sends (its repeats say "was down"), only a host passing on a copy of a key it got.
// The filter ends with the window.
bool filter_key_echoes(std::uintptr_t window) noexcept;

// Whether `window` (an HWND) still exists: a host may destroy its window, and our child with
// it, before it closes the editor.
[[nodiscard]] bool window_alive(std::uintptr_t window) noexcept;

// Whether `window` and all its ancestors are visible (IsWindowVisible).
[[nodiscard]] bool window_visible(std::uintptr_t window) noexcept;

// An OpenGL function of the current context, or null.
[[nodiscard]] void* gl_function(const char* name) noexcept;

}  // namespace skarnvel::window::win32
