// The editor context both host bindings give their editor: parameter values and meters from
// the plug-in's Instance, edits to the binding's own begin/perform/end calls (CLAP gesture and
// value events, VST3 IComponentHandler), and parameter menus to the binding's menu handler (the
// host's own menu). `Binding` is the binding's plug-in object; it must outlive the context and
// offer instance(), begin_edit, perform_edit and end_edit.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "editor/editor_context.h"
#include "framework/instance.h"

namespace skarnvel::framework {

template <typename Binding>
class HostContext final : public editor::EditorContext {
  public:
    explicit HostContext(Binding& binding) noexcept : binding_(binding) {}

    plugin::SkarnvelParams& params() noexcept override { return binding_.instance().params(); }
    float meter(std::uint32_t id) const noexcept override { return binding_.instance().meters().read(id); }
    // A binding may report whether the host took the edit; the editor has no use for it.
    void begin_edit(std::uint32_t id) noexcept override { static_cast<void>(binding_.begin_edit(id)); }
    void perform_edit(std::uint32_t id, double normalized) noexcept override {
        static_cast<void>(binding_.perform_edit(id, normalized));
    }
    void end_edit(std::uint32_t id) noexcept override { static_cast<void>(binding_.end_edit(id)); }

    // Shows the host's menu for parameter `id` at (x, y) window pixels; must not throw. A
    // context without one shows no menu.
    using MenuHandler = std::function<void(std::uint32_t id, std::int32_t x, std::int32_t y)>;
    void set_menu_handler(MenuHandler handler) { menu_ = std::move(handler); }
    void show_context_menu(std::uint32_t id, std::int32_t x, std::int32_t y) noexcept override {
        if (menu_) menu_(id, x, y);
    }

  private:
    Binding& binding_;
    MenuHandler menu_;
};

}  // namespace skarnvel::framework
