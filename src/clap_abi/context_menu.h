// CLAP context menus ("clap.context-menu/1", older hosts ask for the draft name): the host's menu
// for a parameter, popped up by the plug-in's editor, and the plug-in's own entries for the
// host's menus. Every call is [main-thread].
#pragma once

#include "clap_abi/core.h"

extern "C" {

inline constexpr char CLAP_EXT_CONTEXT_MENU[] = "clap.context-menu/1";
inline constexpr char CLAP_EXT_CONTEXT_MENU_COMPAT[] = "clap.context-menu.draft/0";

enum : std::uint32_t {
    CLAP_CONTEXT_MENU_TARGET_KIND_GLOBAL = 0,
    CLAP_CONTEXT_MENU_TARGET_KIND_PARAM = 1,
};

struct clap_context_menu_target {
    std::uint32_t kind;
    clap_id id;
};
using clap_context_menu_target_t = clap_context_menu_target;

using clap_context_menu_item_kind_t = std::uint32_t;
enum : std::uint32_t {
    CLAP_CONTEXT_MENU_ITEM_ENTRY = 0,
    CLAP_CONTEXT_MENU_ITEM_CHECK_ENTRY = 1,
    CLAP_CONTEXT_MENU_ITEM_SEPARATOR = 2,
    CLAP_CONTEXT_MENU_ITEM_BEGIN_SUBMENU = 3,
    CLAP_CONTEXT_MENU_ITEM_END_SUBMENU = 4,
    CLAP_CONTEXT_MENU_ITEM_TITLE = 5,
};

struct clap_context_menu_entry {
    const char* label;
    bool is_enabled;
    clap_id action_id;
};
using clap_context_menu_entry_t = clap_context_menu_entry;

struct clap_context_menu_check_entry {
    const char* label;
    bool is_enabled;
    bool is_checked;
    clap_id action_id;
};
using clap_context_menu_check_entry_t = clap_context_menu_check_entry;

struct clap_context_menu_item_title {
    const char* title;
    bool is_enabled;
};
using clap_context_menu_item_title_t = clap_context_menu_item_title;

struct clap_context_menu_submenu {
    const char* label;
    bool is_enabled;
};
using clap_context_menu_submenu_t = clap_context_menu_submenu;

// Item data points to the struct of the item's kind (null for separators and submenu ends).
struct clap_context_menu_builder {
    void* ctx;
    bool (*add_item)(const struct clap_context_menu_builder* builder, clap_context_menu_item_kind_t item_kind,
                     const void* item_data);
    bool (*supports)(const struct clap_context_menu_builder* builder, clap_context_menu_item_kind_t item_kind);
};
using clap_context_menu_builder_t = clap_context_menu_builder;

struct clap_plugin_context_menu {
    // [main-thread] Adds the plug-in's entries for `target` to a menu the host builds.
    bool (*populate)(const clap_plugin_t* plugin, const clap_context_menu_target_t* target,
                     const clap_context_menu_builder_t* builder);
    // [main-thread] Runs the plug-in's entry `action_id`.
    bool (*perform)(const clap_plugin_t* plugin, const clap_context_menu_target_t* target, clap_id action_id);
};
using clap_plugin_context_menu_t = clap_plugin_context_menu;

struct clap_host_context_menu {
    // [main-thread] Adds the host's entries for `target` to a menu the plug-in builds.
    bool (*populate)(const clap_host_t* host, const clap_context_menu_target_t* target,
                     const clap_context_menu_builder_t* builder);
    // [main-thread] Runs the host's entry `action_id`.
    bool (*perform)(const clap_host_t* host, const clap_context_menu_target_t* target, clap_id action_id);
    // [main-thread] Whether the host can show its menu over an embedded plug-in window.
    bool (*can_popup)(const clap_host_t* host);
    // [main-thread] Shows the host's menu for `target` at (x, y) in the plug-in window's
    // coordinates; `screen_index` counts only for floating windows (else 0).
    bool (*popup)(const clap_host_t* host, const clap_context_menu_target_t* target, std::int32_t screen_index,
                  std::int32_t x, std::int32_t y);
};
using clap_host_context_menu_t = clap_host_context_menu;

}  // extern "C"
