// What the editor may touch of its plug-in instance: parameter values, meter levels and the
// host's edit calls. The host bindings implement it; tests use a recording fake.
#pragma once

#include <cstdint>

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

    [[nodiscard]] double normalized(std::uint32_t id) const noexcept {
        const auto v = const_cast<EditorContext*>(this)->params().normalized(id);
        return v ? *v : 0.0;
    }
};

}  // namespace skarnvel::editor
