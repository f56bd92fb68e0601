// CLAP editor window ("clap.gui").
#pragma once

#include "clap_abi/core.h"

extern "C" {

inline constexpr char CLAP_EXT_GUI[] = "clap.gui";

// Compare these with strcmp, as the other side passes its own copy of the text at another address.
inline constexpr char CLAP_WINDOW_API_WIN32[] = "win32";
inline constexpr char CLAP_WINDOW_API_COCOA[] = "cocoa";
inline constexpr char CLAP_WINDOW_API_X11[] = "x11";
inline constexpr char CLAP_WINDOW_API_WAYLAND[] = "wayland";

using clap_hwnd = void*;
using clap_nsview = void*;
using clap_xwnd = unsigned long;  // the X11 window id

struct clap_window {
    // Selects the union member to read. The union starts at offset 8 and is 8 bytes wide, even
    // where unsigned long has only 4.
    const char* api;
    union {
        clap_nsview cocoa;
        clap_xwnd x11;
        clap_hwnd win32;
        void* ptr;
    };
};
using clap_window_t = clap_window;

struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    // The two ratio fields count only when this is true: 16 and 9 keep a width of 1600 at a height
    // of 900.
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};
using clap_gui_resize_hints_t = clap_gui_resize_hints;

// Every call is [main-thread].
struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin_t* plugin, const char** api, bool* is_floating);
    // Comes after is_api_supported and before the calls on size, parent and visibility. An
    // embedded window then gets set_parent, a floating one set_transient.
    bool (*create)(const clap_plugin_t* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin_t* plugin);
    // Meant for APIs with physical pixels; with logical pixels, as in Cocoa, the system does the
    // scaling.
    bool (*set_scale)(const clap_plugin_t* plugin, double scale);
    bool (*get_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const clap_plugin_t* plugin);
    bool (*get_resize_hints)(const clap_plugin_t* plugin, clap_gui_resize_hints_t* hints);
    // Takes the wanted size in and gives the nearest usable one back through the same pointers,
    // without resizing; set_size applies it.
    bool (*adjust_size)(const clap_plugin_t* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const clap_plugin_t* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const clap_plugin_t* plugin, const clap_window_t* window);
    bool (*set_transient)(const clap_plugin_t* plugin, const clap_window_t* window);
    void (*suggest_title)(const clap_plugin_t* plugin, const char* title);
    bool (*show)(const clap_plugin_t* plugin);
    bool (*hide)(const clap_plugin_t* plugin);
};
using clap_plugin_gui_t = clap_plugin_gui;

// request_resize returning true means the request was accepted, and the new size may come later
// through set_size. When closed reports was_destroyed, the host still calls destroy to acknowledge
// it.
struct clap_host_gui {
    // [thread-safe & !floating]
    void (*resize_hints_changed)(const clap_host_t* host);
    // [thread-safe & !floating]
    bool (*request_resize)(const clap_host_t* host, std::uint32_t width, std::uint32_t height);
    // [thread-safe]
    bool (*request_show)(const clap_host_t* host);
    // [thread-safe]
    bool (*request_hide)(const clap_host_t* host);
    // [thread-safe]
    void (*closed)(const clap_host_t* host, bool was_destroyed);
};
using clap_host_gui_t = clap_host_gui;

}  // extern "C"
