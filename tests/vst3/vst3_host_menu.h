// The host's parameter menu for a VST3 editor: an IComponentHandler that also makes context
// menus (IComponentHandler3), and the menu it makes, recording what the plug-in asked for and
// where the menu was popped up.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "pluginterfaces/vst/ivstcontextmenu.h"
#include "vst3_host_harness.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace vst3host {

class HostMenu : public HostObject<sv::IContextMenu> {
  public:
    sb::int32 PLUGIN_API getItemCount() override { return 0; }
    sb::tresult PLUGIN_API getItem(sb::int32, Item&, sv::IContextMenuTarget**) override { return sb::kResultFalse; }
    sb::tresult PLUGIN_API addItem(const Item&, sv::IContextMenuTarget*) override { return sb::kResultOk; }
    sb::tresult PLUGIN_API removeItem(const Item&, sv::IContextMenuTarget*) override { return sb::kResultOk; }
    sb::tresult PLUGIN_API popup(sb::UCoord x, sb::UCoord y) override {
        popups.push_back({x, y});
        if (while_up) while_up();
        return sb::kResultOk;
    }
    std::vector<std::pair<sb::UCoord, sb::UCoord>> popups;
    std::function<void()> while_up;  // what the user does in the menu
};

class MenuHandler : public ComponentHandler, public sv::IComponentHandler3 {
  public:
    sb::tresult PLUGIN_API queryInterface(const sb::TUID requested, void** obj) override {
        if (obj != nullptr && iid_is<sv::IComponentHandler3>(requested)) {
            *obj = static_cast<sv::IComponentHandler3*>(this);
            addRef();
            return sb::kResultOk;
        }
        return ComponentHandler::queryInterface(requested, obj);
    }
    sb::uint32 PLUGIN_API addRef() override { return ComponentHandler::addRef(); }
    sb::uint32 PLUGIN_API release() override { return ComponentHandler::release(); }
    sv::IContextMenu* PLUGIN_API createContextMenu(sb::IPlugView* view, const sv::ParamID* id) override {
        requests.push_back({view, id != nullptr ? *id : 0u});
        menu.addRef();
        return &menu;
    }
    // The parameters menus were asked for, in order.
    [[nodiscard]] std::vector<sv::ParamID> ids() const {
        std::vector<sv::ParamID> out;
        for (const auto& request : requests) out.push_back(request.second);
        return out;
    }
    std::vector<std::pair<sb::IPlugView*, sv::ParamID>> requests;
    HostMenu menu;
};

}  // namespace vst3host

#pragma GCC diagnostic pop
