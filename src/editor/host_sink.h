// The bridge from widget gestures to the host: every Begin / Set / End a widget or a
// programmatic edit (footswitch, preset load) sends becomes a host edit through the editor
// context of the frame, and a control's context-menu request waits there for the window.
#pragma once

#include <cstdint>

#include "editor/editor_context.h"
#include "ui/skin.h"

namespace skarnvel::editor {

class HostSink final : public ui::GestureSink {
  public:
    explicit HostSink(EditorContext& context) noexcept : context_(context) {}

    // Begin: begin edit. Set: only when the editor may write, the value goes into the
    // parameter set, then to the host as a perform edit. End: end edit.
    void gesture(std::uint32_t id, ui::GestureEvent event) override {
        switch (event.kind) {
            case ui::GestureEvent::Kind::Begin:
                context_.begin_edit(id);
                break;
            case ui::GestureEvent::Kind::Set: {
                if (!context_.may_write()) break;
                const double v = static_cast<double>(event.value);
                context_.params().set_normalized(id, v);
                context_.perform_edit(id, v);
                break;
            }
            case ui::GestureEvent::Kind::End:
                context_.end_edit(id);
                break;
        }
    }

    void context_menu(std::uint32_t id, ImVec2 point) override { context_.request_context_menu(id, point.x, point.y); }

  private:
    EditorContext& context_;
};

}  // namespace skarnvel::editor
