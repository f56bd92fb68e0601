// The host's side of "clap.context-menu" for editor tests, recording the popups the editor asks
// for. One at a time: the host's callbacks find it through current().
#pragma once

#include <cstdint>
#include <vector>

#include "clap_host_harness.h"

namespace skarnvel::test {

struct HostMenu {
    struct Popup {
        std::uint32_t kind;
        clap_id id;
        std::int32_t screen, x, y;
    };
    explicit HostMenu(bool can_popup = true) : can(can_popup) {
        current() = this;
        table.populate = [](const clap_host_t*, const clap_context_menu_target_t*, const clap_context_menu_builder_t*) {
            return true;
        };
        table.perform = [](const clap_host_t*, const clap_context_menu_target_t*, clap_id) { return false; };
        table.can_popup = [](const clap_host_t*) {
            ++current()->can_calls;
            return current()->can;
        };
        table.popup = [](const clap_host_t*, const clap_context_menu_target_t* target, std::int32_t screen,
                         std::int32_t x, std::int32_t y) {
            current()->popups.push_back({target->kind, target->id, screen, x, y});
            return true;
        };
    }
    ~HostMenu() { current() = nullptr; }
    static HostMenu*& current() {
        static HostMenu* menu = nullptr;
        return menu;
    }
    clap_host_context_menu_t table{};
    bool can;
    int can_calls = 0;
    std::vector<Popup> popups;
};

}  // namespace skarnvel::test
