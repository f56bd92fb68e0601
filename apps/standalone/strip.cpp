#include "strip.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "plugin/identity.h"

namespace fs = std::filesystem;

namespace skarnvel::standalone {

Strip::~Strip() { finish(); }

void Strip::open(host::HostExtras extras) {
    folder_ = config_folder();
    settings_ = load_settings(folder_.empty() ? fs::path() : settings_path(folder_));
    std::string error;
    session_ = host::ClapSession::open(options_.plugin, plugin::identity.plugin_id, error, program, std::move(extras));
    if (!session_) fail(error);
    load_start_state(*session_, options_, folder_.empty() ? fs::path() : state_path(folder_));
    io_ = open_audio_system(options_, settings_, error);
    if (!io_) fail(error);
    player_ = std::make_unique<Player>(*session_, *io_);
    set_status("Opening the audio device...", false);
}

void Strip::start_audio() {
    restart_audio(true);
    if (status_ == "Opening the audio device...") set_status("", false);
}

bool Strip::check_health() {
    std::string why;
    if (!player_->running() || player_->healthy(why)) return false;
    player_->stop();
    set_status("The audio device stopped: " + why + ". No sound until you pick a device above.", true);
    return true;
}

void Strip::finish() {
    if (finished_ || !player_) return;
    finished_ = true;
    player_->stop();
    settings_.muted = player_->muted();
    save_all(*session_, settings_, folder_);
}

std::string Strip::label(Control control) const {
    const bool running = player_ && player_->running();
    const Plan* plan = running ? &player_->plan() : nullptr;
    switch (control) {
        case Control::Input:
            return "Input: " + (plan != nullptr ? plan->input_name : choice_.input.value_or("(none)"));
        case Control::Output:
            return "Output: " + (plan != nullptr ? plan->output_name : choice_.output.value_or("(none)"));
        case Control::Channel: {
            if (plan == nullptr) return "Channel";
            if (plan->request.input_channels == 2) return "Stereo in and out";
            return "Guitar on input " + std::to_string(plan->request.first_input_channel + 1) + " (to both outputs)";
        }
        case Control::Rate:
            return plan != nullptr ? std::to_string(plan->request.rate) + " Hz" : "Rate";
        case Control::Buffer: {
            if (plan == nullptr) return "Buffer";
            char text[64];
            std::snprintf(text, sizeof text, "Buffer %u (%.1f ms)", player_->buffer(),
                          1000.0 * player_->buffer() / plan->request.rate);
            return text;
        }
        case Control::Mute:
            return player_ && player_->muted() ? "Unmute" : "Mute";
        case Control::Count:
            break;
    }
    return {};
}

void Strip::restart_audio(bool first) {
    player_->stop();
    try {
        Plan plan = plan_stream(*io_, choice_, settings_);
        plan.strict_buffer = false;  // the strip shows what the device took
        const bool same_device = plan.request.input_device == plan.request.output_device;
        if (first) {
            player_->set_muted(settings_.muted || same_device);
            if (same_device) {
                set_status(
                    "Input and output are the same device: the output is muted, so the speakers cannot "
                    "feed back into the guitar. Unmute when you listen on headphones.",
                    true);
            }
        } else {
            set_status("", false);
        }
        player_->start(plan);
        player_->describe(settings_);
        // What was chosen stays chosen when something else changes.
        choice_.input = plan.input_name;
        choice_.output = plan.output_name;
        choice_.device.reset();
        choice_.channel = plan.request.input_channels == 2 ? 0 : plan.request.first_input_channel + 1;
        choice_.rate = plan.request.rate;
        choice_.buffer = plan.request.buffer;
    } catch (const Refusal& refusal) {
        set_status("No sound: " + refusal.message + ". Pick another setting above.", true);
    }
}

namespace {

// The choice after (direction +1) or before (-1) `current` in `choices`, round the ends; the
// first (or last) when `current` is not among them.
template <class T>
T step_through(const std::vector<T>& choices, const T& current, int direction) {
    auto at = std::find(choices.begin(), choices.end(), current);
    if (direction >= 0) {
        if (at == choices.end() || ++at == choices.end()) return choices.front();
        return *at;
    }
    if (at == choices.end() || at == choices.begin()) return choices.back();
    return *--at;
}

}  // namespace

FocusTo Strip::key(StripKey key) {
    if (key == StripKey::ToggleMute) {
        act(Control::Mute);
        return FocusTo::Unchanged;
    }
    if (key == StripKey::SwitchPane) {
        if (focused_) {
            focused_.reset();
            return FocusTo::Face;
        }
        focused_ = last_focused_;
        return FocusTo::Strip;
    }
    if (!focused_) return FocusTo::Unchanged;  // the face's own keys stay the face's
    const int at = static_cast<int>(*focused_);
    switch (key) {
        case StripKey::Next:
        case StripKey::Previous: {
            const int to = at + (key == StripKey::Next ? 1 : -1);
            if (to < 0 || to >= control_count) {
                // Leaving the strip; coming back (F6) finds the button that was left.
                last_focused_ = key == StripKey::Next ? Control::Input : static_cast<Control>(control_count - 1);
                focused_.reset();
                return FocusTo::Face;
            }
            focus(static_cast<Control>(to));
            return FocusTo::Unchanged;
        }
        case StripKey::Step:
        case StripKey::StepBack:
            act(*focused_, key == StripKey::Step ? 1 : -1);
            return FocusTo::Unchanged;
        default:
            return FocusTo::Unchanged;
    }
}

void Strip::act(Control control, int direction) {
    const auto list = io_->devices();
    auto next_device = [&](const std::optional<std::string>& current, bool input) -> std::optional<std::string> {
        std::vector<std::string> names;
        for (const auto& d : list) {
            if ((input ? d.inputs : d.outputs) > 0) names.push_back(d.name);
        }
        if (names.empty()) return current;
        return step_through(names, current.value_or(""), direction);
    };
    switch (control) {
        case Control::Input:
            choice_.input = next_device(choice_.input, true);
            choice_.rate.reset();
            choice_.channel = 1;
            break;
        case Control::Output:
            choice_.output = next_device(choice_.output, false);
            choice_.rate.reset();
            break;
        case Control::Channel: {
            std::uint32_t inputs = 1, outputs = 2;
            for (const auto& d : list) {
                if (d.name == choice_.input.value_or("")) inputs = d.inputs;
                if (d.name == choice_.output.value_or("")) outputs = d.outputs;
            }
            // Input 1, 2, ... then stereo (0) when both sides have two channels.
            std::vector<std::uint32_t> channels;
            for (std::uint32_t c = 1; c <= std::max<std::uint32_t>(inputs, 1); ++c) channels.push_back(c);
            if (inputs >= 2 && outputs >= 2) channels.push_back(0);
            choice_.channel = step_through(channels, choice_.channel.value_or(1), direction);
            break;
        }
        case Control::Rate: {
            std::vector<std::uint32_t> offered;
            for (const auto& d : list) {
                if (d.name != choice_.input.value_or("")) continue;
                for (std::uint32_t r : d.rates) {
                    if (is_supported_rate(r)) offered.push_back(r);
                }
            }
            if (offered.empty()) return;
            choice_.rate = step_through(offered, choice_.rate.value_or(0), direction);
            break;
        }
        case Control::Buffer: {
            // The next size up (or down), round the ends; a size the device chose between two of
            // these steps to its neighbour.
            const std::vector<std::uint32_t> sizes = {64, 128, 256, 512, 1024, 2048};
            const std::uint32_t now = choice_.buffer.value_or(256);
            std::uint32_t next = direction >= 0 ? sizes.front() : sizes.back();
            if (direction >= 0) {
                for (std::uint32_t s : sizes) {
                    if (s > now) {
                        next = s;
                        break;
                    }
                }
            } else {
                for (auto s = sizes.rbegin(); s != sizes.rend(); ++s) {
                    if (*s < now) {
                        next = *s;
                        break;
                    }
                }
            }
            choice_.buffer = next;
            break;
        }
        case Control::Mute:
            player_->set_muted(!player_->muted());
            if (!player_->muted() && warning_) set_status("", false);
            return;
        case Control::Count:
            return;
    }
    restart_audio(false);
}

}  // namespace skarnvel::standalone
