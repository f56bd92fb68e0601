// The CLAP plug-in's side of the face walk (face_walk.h), the same for the Linux and the Windows
// hosts: its parameters' values normalized by their ranges, as the walk compares them, the
// edits the editor sent, as a flush hands them to the host, and the menus it asked for.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "clap_host_harness.h"
#include "clap_host_menu.h"
#include "face_walk.h"

namespace face_walk {

class ClapParams {
  public:
    // Reads the range of each of `plugin`'s parameters (none when `params` is null).
    void read(const clap_plugin_t* plugin, const clap_plugin_params_t* params) {
        plugin_ = plugin;
        params_ = params;
        for (std::uint32_t i = 0; params_ != nullptr && i < params_->count(plugin_); ++i) {
            clap_param_info_t info{};
            if (params_->get_info(plugin_, i, &info)) ranges_[info.id] = {info.min_value, info.max_value};
        }
    }
    [[nodiscard]] double value(std::uint32_t id) const {
        double plain = 0.0;
        if (!params_->get_value(plugin_, id, &plain)) return -1.0;
        return normalized(id, plain);
    }
    [[nodiscard]] std::vector<Edit> take_edits() const {
        skarnvel::test::OutputEvents out;
        params_->flush(plugin_, nullptr, out.list());
        std::vector<Edit> edits;
        for (const auto& e : out.events) {
            if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) edits.push_back({Edit::Kind::Begin, e.param_id, 0.0});
            if (e.type == CLAP_EVENT_PARAM_VALUE)
                edits.push_back({Edit::Kind::Set, e.param_id, normalized(e.param_id, e.value)});
            if (e.type == CLAP_EVENT_PARAM_GESTURE_END) edits.push_back({Edit::Kind::End, e.param_id, 0.0});
        }
        return edits;
    }

  private:
    [[nodiscard]] double normalized(std::uint32_t id, double plain) const {
        const auto it = ranges_.find(id);
        if (it == ranges_.end() || it->second.second <= it->second.first) return -1.0;
        return (plain - it->second.first) / (it->second.second - it->second.first);
    }
    const clap_plugin_t* plugin_ = nullptr;
    const clap_plugin_params_t* params_ = nullptr;
    std::map<clap_id, std::pair<double, double>> ranges_;
};

// The parameter menus the editor asked the host for since the last look.
inline std::vector<Popup> take_popups(skarnvel::test::HostMenu& menu) {
    std::vector<Popup> out;
    for (const auto& p : menu.popups) out.push_back({p.id, p.x, p.y});
    menu.popups.clear();
    return out;
}

}  // namespace face_walk
