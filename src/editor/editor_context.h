// What the editor may touch of its plug-in instance: parameter values, meter levels, the
// host's edit calls and the host's parameter menu. The host bindings implement it; tests use a
// recording fake.
#pragma once

#include <cstdint>
#include <optional>

#include "plugin/params.h"

namespace skarnvel::editor {

class EditorContext {
  public:
    virtual ~EditorContext() = default;

    // [gui-thread] The parameter set (infos, defaults, values, set_normalized).
    [[nodiscard]] virtual plugin::SkarnvelParams& params() noexcept = 0;
    // [gui-thread] Latest level of a meter slot.
    [[nodiscard]] virtual float meter(std::uint32_t id) const noexcept = 0;
    // [gui-thread] Host edit calls (CLAP gesture and value events, VST3 IComponentHandler).
    virtual void begin_edit(std::uint32_t id) noexcept = 0;
    virtual void perform_edit(std::uint32_t id, double normalized) noexcept = 0;
    virtual void end_edit(std::uint32_t id) noexcept = 0;
    // [gui-thread] Whether the editor may write parameter values.
    [[nodiscard]] virtual bool may_write() const noexcept { return true; }

    // A context-menu request of the face: parameter `id` at (x, y) in the editor's points.
    struct MenuRequest {
        std::uint32_t id = 0;
        float x = 0.0f;
        float y = 0.0f;
    };
    // [gui-thread, inside a frame] The face asks for the host's menu of a parameter. A host may
    // run an event loop of its own while its menu is up, so nothing is shown from inside the
    // frame: the request waits (a later one replaces it) until the window takes it.
    void request_context_menu(std::uint32_t id, float x, float y) noexcept { menu_request_ = MenuRequest{id, x, y}; }
    // [gui-thread, outside any frame] The waiting request, taken once.
    [[nodiscard]] std::optional<MenuRequest> take_context_menu_request() noexcept {
        std::optional<MenuRequest> out = menu_request_;
        menu_request_.reset();
        return out;
    }
    // [gui-thread, outside any frame] Shows the host's own menu for parameter `id` at (x, y),
    // physical pixels from the editor window's top-left corner. Hosts without such a menu: nothing.
    virtual void show_context_menu(std::uint32_t /*id*/, std::int32_t /*x*/, std::int32_t /*y*/) noexcept {}

    [[nodiscard]] double normalized(std::uint32_t id) const noexcept {
        const auto v = const_cast<EditorContext*>(this)->params().normalized(id);
        return v ? *v : 0.0;
    }

  private:
    std::optional<MenuRequest> menu_request_;
};

}  // namespace skarnvel::editor
