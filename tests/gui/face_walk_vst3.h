// The VST3 plug-in's side of the face walk (face_walk.h), the same for the Linux and the Windows
// hosts: the edits and the parameter menus the editor asked the host's component handler for.
#pragma once

#include <cstddef>
#include <vector>

#include "face_walk.h"
#include "vst3_host_menu.h"

namespace face_walk {

// The edits the editor sent through `handler` since the last look (values normalized).
inline std::vector<Edit> take_edits(vst3host::MenuHandler& handler) {
    using Kind = vst3host::ComponentHandler::Kind;
    std::vector<Edit> edits;
    for (const auto& c : handler.calls) {
        if (c.kind == Kind::Begin) edits.push_back({Edit::Kind::Begin, c.id, 0.0});
        if (c.kind == Kind::Perform) edits.push_back({Edit::Kind::Set, c.id, c.value});
        if (c.kind == Kind::End) edits.push_back({Edit::Kind::End, c.id, 0.0});
    }
    handler.calls.clear();
    return edits;
}

// The parameter menus the editor asked `handler` for since the last look, at window pixels.
inline std::vector<Popup> take_popups(vst3host::MenuHandler& handler) {
    std::vector<Popup> out;
    for (std::size_t i = 0; i < handler.requests.size() && i < handler.menu.popups.size(); ++i)
        out.push_back({handler.requests[i].second, handler.menu.popups[i].first, handler.menu.popups[i].second});
    handler.requests.clear();
    handler.menu.popups.clear();
    return out;
}

}  // namespace face_walk
