/*
 * Drives a strip of buttons and a status line that control a plug-in session, its presets, the
 * audio device and MIDI input. open() builds those pieces in order of dependence and start_audio()
 * then starts the sound; the check_ methods poll for outside changes and return true when
 * something shown has changed; finish() stops and saves. Keys and button presses meet in act(),
 * which alters choice_ for an audio setting and has restart_audio() plan and start the stream
 * again. typing_ and asking_ hold an unfinished name or question and decide what Confirm, Cancel
 * or a second press means, and label() derives the button texts from this same state.
 */
#include "strip.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/player_presets.h"
#include "plugin/identity.h"

namespace fs = std::filesystem;

namespace skarnvel::standalone {

// Saves on the way out even when nobody called finish() first; after an earlier call it does
// nothing.
Strip::~Strip() { finish(); }

// The order matters: the presets need the session, the player needs the session and the audio
// system, and the MIDI side needs the settings too. The lines after each fail() use the pointer
// just tested, so they rely on fail() not returning.
void Strip::open(host::HostExtras extras) {
    folder_ = config_folder();
    // Without a configuration folder an empty path is handed on, instead of a path built on an
    // empty folder.
    settings_ = load_settings(folder_.empty() ? fs::path() : settings_path(folder_));
    std::string error;
    session_ = host::ClapSession::open(options_.plugin, plugin::identity.plugin_id, error, program, std::move(extras));
    if (!session_) fail(error);
    load_start_state(*session_, options_, folder_.empty() ? fs::path() : state_path(folder_));
    presets_ = std::make_unique<Presets>(*session_, host::player_preset_folder());
    if (options_.preset) {
        if (const host::PresetInfo* p = host::find_preset(presets_->list(), *options_.preset)) {
            // find_preset returns a pointer into the preset list, so subtracting the start of the
            // list gives the index: a pointer to the third preset becomes 2. This marks the preset
            // as the loaded one and does not load it here.
            presets_->mark_loaded(static_cast<std::size_t>(p - presets_->list().data()));
        }
    }
    io_ = open_audio_system(options_, settings_, error);
    if (!io_) fail(error);
    player_ = std::make_unique<Player>(*session_, *io_);
    midi_ = std::make_unique<Midi>(*session_, options_, settings_);
    // start_audio() compares the status with this exact text to know whether it may clear it, so
    // the two strings must stay the same.
    set_status("Opening the audio device...", false);
}

void Strip::start_audio() {
    restart_audio(true);
    // A warning or refusal from restart_audio() has replaced the opening text by now and stays on
    // show; only the untouched text is cleared.
    if (status_ == "Opening the audio device...") set_status("", false);
    // MIDI goes with the audio system: JACK MIDI beside JACK audio, else the system's own.
    std::string message;
    midi_->open(io_->system_name(), message);
    // A message about audio outranks one about MIDI, so the MIDI message is shown only when the
    // status line is free.
    if (!message.empty() && status_.empty()) set_status("MIDI: " + message + ".", true);
}

// True once for each failure: the player is stopped here, so the next call finds it not running
// and returns false. The stream is not restarted by itself; that waits for the user to change a
// setting.
bool Strip::check_health() {
    std::string why;
    if (!player_->running() || player_->healthy(why)) return false;
    // JACK MIDI lives on the same server as JACK audio.
    if (midi_ && io_->system_name() == "jack") midi_abandoned_ = midi_->abandon() || midi_abandoned_;
    player_->stop();
    set_status("The audio device stopped: " + why + ". No sound until you pick a device above.", true);
    return true;
}

// Does its work once, and not at all when open() ended before the player was made, so a failed
// start never writes over the saved settings and state.
void Strip::finish() {
    if (finished_ || !player_) return;
    finished_ = true;
    if (midi_) {
        midi_->close();
        // The MIDI choices go into settings_ here and the mute state a few lines below; both must
        // come before save_all, which writes them out.
        midi_->describe(settings_);
    }
    player_->stop();
    settings_.muted = player_->muted();
    save_all(*session_, settings_, folder_);
}

std::string Strip::label(Control control) const {
    const bool running = player_ && player_->running();
    // The plan is used only while sound is running. When stopped, the device labels fall back to
    // what was chosen, so the user still sees what the next step starts from.
    const Plan* plan = running ? &player_->plan() : nullptr;
    switch (control) {
        case Control::Input:
            return "Input: " + (plan != nullptr ? plan->input_name : choice_.input.value_or("(none)"));
        case Control::Output:
            return "Output: " + (plan != nullptr ? plan->output_name : choice_.output.value_or("(none)"));
        case Control::Channel: {
            if (plan == nullptr) return "Channel";
            if (plan->request.input_channels == 2) return "Stereo in and out";
            // The plan counts input channels from 0 and the label from 1: first_input_channel 1
            // reads "Guitar on input 2".
            return "Guitar on input " + std::to_string(plan->request.first_input_channel + 1) + " (to both outputs)";
        }
        case Control::Rate:
            return plan != nullptr ? std::to_string(plan->request.rate) + " Hz" : "Rate";
        case Control::Buffer: {
            if (plan == nullptr) return "Buffer";
            char text[64];
            // Uses the player's buffer size, which can differ from the size asked for. 256 frames
            // at 48000 Hz give 1000 * 256 / 48000 = 5.33, shown as "Buffer 256 (5.3 ms)".
            std::snprintf(text, sizeof text, "Buffer %u (%.1f ms)", player_->buffer(),
                          1000.0 * player_->buffer() / plan->request.rate);
            return text;
        }
        case Control::Mute:
            return player_ && player_->muted() ? "Unmute" : "Mute";
        case Control::PresetPrevious:
            return "Previous";
        case Control::Preset: {
            if (typing_) return "Name: " + typed_ + "_";
            const host::PresetInfo* p = presets_ ? presets_->loaded() : nullptr;
            if (p == nullptr) return "Preset: none";
            return "Preset: " + p->name + (shown_changed_ ? " (changed)" : "");
        }
        case Control::PresetNext:
            return "Next";
        case Control::Save:
            // While a question is open, the button that raised it turns into its "yes". The same
            // pairs of button and question are tested in act(), so a new question needs a change
            // in both places.
            return asking_ == Ask::Replace ? "Replace" : "Save as...";
        case Control::Rename:
            return asking_ == Ask::RenameOver ? "Replace" : "Rename...";
        case Control::Delete:
            return asking_ == Ask::Delete ? "Delete it" : "Delete";
        case Control::Midi: {
            const std::string choice = midi_ ? midi_->choice() : "";
            if (choice.empty()) return "MIDI: every input";
            return lower(choice) == "none" ? "MIDI: off" : "MIDI: " + choice;
        }
        case Control::LearnTarget: {
            // The remainder keeps the index inside the list even if the plug-in now has fewer
            // parameters than when it was set. Each use of learn_target_ does the same, after
            // checking for an empty list.
            const auto targets = learn_targets();
            return targets.empty() ? "Control: none" : "Control: " + targets[learn_target_ % targets.size()].label;
        }
        case Control::Learn: {
            const auto targets = learn_targets();
            // Compares the parameter and not the kind, so both entries of a switch, "(toggles)"
            // and "(follows)", show the prompt while either is being learned.
            if (learning() && !targets.empty() && *learning() == targets[learn_target_ % targets.size()].param_id) {
                return "Move a controller...";
            }
            return "Learn";
        }
        case Control::Forget:
            return "Forget";
        case Control::Mappings: {
            if (asking_ == Ask::ForgetAll) return "Forget all";
            const auto list = midi_ ? midi_->router().mappings() : std::vector<MidiMapping>{};
            if (list.empty()) return "No controllers mapped";
            std::string text;
            for (std::size_t i = 0; i < list.size() && i < 3; ++i) {
                text += (i == 0 ? "" : ", ") + mapping_text(list[i]);
            }
            // The button has room for three mappings and a count of the rest: with five mapped it
            // ends in ", +2 more". act_midi() puts the full list in the status line.
            if (list.size() > 3) text += ", +" + std::to_string(list.size() - 3) + " more";
            return text;
        }
        case Control::Count:
            break;
    }
    return {};
}

// Lists what Learn can be aimed at, in the plug-in's parameter order. A switch takes two places,
// one for each way a controller can drive it, so one continuous parameter and one switch give
// three entries. learn_target_ is an index into this list, not into the parameters.
std::vector<Strip::LearnTarget> Strip::learn_targets() const {
    std::vector<LearnTarget> out;
    if (!session_) return out;
    for (const auto& p : session_->params()) {
        const MidiMapKind kind = default_kind(p);
        if (kind == MidiMapKind::Toggle) {
            out.push_back({p.id, MidiMapKind::Toggle, p.name + " (toggles)"});
            out.push_back({p.id, MidiMapKind::Follow, p.name + " (follows)"});
        } else {
            out.push_back({p.id, kind, p.name});
        }
    }
    return out;
}

std::string Strip::mapping_text(const MidiMapping& m) const {
    // The number stands in as the name when the plug-in has no parameter with this id, so an old
    // mapping can still be shown and forgotten: "CC 11 7".
    std::string name = std::to_string(m.param_id);
    for (const auto& p : session_->params()) {
        if (p.id == m.param_id) name = p.name;
    }
    if (m.kind == MidiMapKind::Toggle) name += " (toggles)";
    if (m.kind == MidiMapKind::Follow) name += " (follows)";
    return "CC " + std::to_string(m.controller) + " " + name;
}

// Returns a copy of the first mapping found for the parameter, so the result stays valid after the
// router's list changes; forget() depends on that.
std::optional<MidiMapping> Strip::mapping_of(std::uint32_t param_id) const {
    if (!midi_) return std::nullopt;
    for (const auto& m : midi_->router().mappings()) {
        if (m.param_id == param_id) return m;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> Strip::learning() const { return midi_ ? midi_->router().learning() : std::nullopt; }

void Strip::learn(std::uint32_t param_id, MidiMapKind kind) {
    // If the router does not accept the request, nothing changes and the status line keeps its
    // text.
    if (!midi_ || !midi_->router().learn(param_id, kind)) return;
    std::string name;
    for (const auto& p : session_->params()) {
        if (p.id == param_id) name = p.name;
    }
    // Records the new state as already shown, so that check_midi() does not report this change a
    // second time.
    shown_learning_ = param_id;
    set_status("MIDI learn: move a controller or press a footswitch for '" + name + "' (Learn again cancels).", false);
}

void Strip::forget(std::uint32_t param_id) {
    if (!midi_) return;
    const auto m = mapping_of(param_id);
    if (!m) {
        set_status("No controller moves that control.", false);
        return;
    }
    // The mapping was copied before this call, which is why the message below can still name the
    // controller.
    midi_->router().clear(param_id);
    set_status("Forgot " + mapping_text(*m) + ".", false);
}

bool Strip::check_midi() {
    if (!midi_) return false;
    const Midi::News news = midi_->poll(*presets_);
    bool changed = false;
    if (news.preset) {
        // The name is copied before loading, so the message does not depend on the list staying as
        // it was during the load.
        const std::string name = presets_->list()[*news.preset].name;
        load_preset(*news.preset);
        // A warning stays on show, such as the reason load_preset() gives when the preset did not
        // load.
        if (!warning_) set_status("Program change: '" + name + "'.", false);
        changed = true;
    }
    if (news.learned) {
        set_status("Learned: " + mapping_text(*news.learned) + ".", false);
        changed = true;
    }
    // Catches learning that ended or began outside the strip's own buttons, for instance when a
    // controller was moved, so the Learn label is drawn again.
    if (learning() != shown_learning_) {
        shown_learning_ = learning();
        changed = true;
    }
    return changed;
}

// Builds the menu for one parameter; the last number of an entry is the action that perform()
// takes, so the two must be changed together. The list is empty for an unknown parameter or before
// MIDI exists.
std::vector<Strip::MenuEntry> Strip::menu_for(std::uint32_t param_id) const {
    std::vector<MenuEntry> out;
    const host::ParamDescription* param = nullptr;
    for (const auto& p : session_->params()) {
        if (p.id == param_id) param = &p;
    }
    if (param == nullptr || !midi_) return out;
    if (default_kind(*param) == MidiMapKind::Toggle) {
        out.push_back({"MIDI learn (each press toggles)", true, 2});
        out.push_back({"MIDI learn (follows the controller)", true, 3});
    } else {
        out.push_back({"MIDI learn", true, 1});
    }
    const auto m = mapping_of(param_id);
    // The forget entry is there even with nothing mapped, but its flag is then false.
    out.push_back({m ? "Forget " + mapping_text(*m) : "Forget MIDI controller", m.has_value(), 4});
    return out;
}

// True means the action number is known, not that anything changed: learning may be declined and
// there may be nothing to forget. Action 1 uses the parameter's default kind, so on a switch it
// equals action 2.
bool Strip::perform(std::uint32_t param_id, std::uint32_t action) {
    const host::ParamDescription* param = nullptr;
    for (const auto& p : session_->params()) {
        if (p.id == param_id) param = &p;
    }
    if (param == nullptr || !midi_) return false;
    switch (action) {
        case 1:
            learn(param_id, default_kind(*param));
            return true;
        case 2:
            learn(param_id, MidiMapKind::Toggle);
            return true;
        case 3:
            learn(param_id, MidiMapKind::Follow);
            return true;
        case 4:
            forget(param_id);
            return true;
        default:
            return false;
    }
}

void Strip::act_midi(Control control, int direction) {
    const auto targets = learn_targets();
    const LearnTarget* target = targets.empty() ? nullptr : &targets[learn_target_ % targets.size()];
    switch (control) {
        case Control::Midi: {
            // The round is "every input" (the empty name), then the ports found now, then "none".
            // The ports are read on each press, so a device plugged in since the last one appears.
            std::vector<std::string> choices{""};
            std::string error;
            for (const auto& port : MidiIn::ports(MidiIn::system_for(io_->system_name()), error)) {
                choices.push_back(port);
            }
            choices.emplace_back("none");
            const std::string now = lower(midi_->choice()) == "none" ? "none" : midi_->choice();
            auto at = std::find(choices.begin(), choices.end(), now);
            // A port that is no longer there counts as position 0, so a forward step leads to the
            // first entry after "every input".
            std::size_t i = at == choices.end() ? 0 : static_cast<std::size_t>(at - choices.begin());
            // Stepping back adds size - 1 instead of subtracting 1, which keeps the unsigned sum
            // from going below zero. With one port there are three choices, and back from 0 gives
            // (0 + 3 + 2) % 3 = 2, "none".
            i = (i + choices.size() + (direction >= 0 ? 1 : choices.size() - 1)) % choices.size();
            std::string message;
            midi_->choose(choices[i], io_->system_name(), message);
            if (message.empty()) {
                set_status(midi_->description() + ".", false);
            } else {
                set_status("MIDI: " + message + ".", true);
            }
            return;
        }
        case Control::LearnTarget:
            if (!targets.empty()) {
                learn_target_ =
                    (learn_target_ % targets.size() + targets.size() + (direction >= 0 ? 1 : -1)) % targets.size();
            }
            return;
        case Control::Learn:
            if (target == nullptr) return;
            // With nothing being learned the optional is empty and never equals an id, so Learn
            // starts; a second press for the same parameter cancels.
            if (learning() == target->param_id) {
                midi_->router().cancel_learn();
                shown_learning_.reset();
                set_status("MIDI learn cancelled.", false);
            } else {
                learn(target->param_id, target->kind);
            }
            return;
        case Control::Forget:
            if (target != nullptr) forget(target->param_id);
            return;
        case Control::Mappings: {
            const auto list = midi_->router().mappings();
            if (list.empty()) {
                set_status("No controller is mapped yet: pick a control and Learn.", false);
                return;
            }
            std::string text;
            for (const auto& m : list) text += (text.empty() ? "" : "; ") + mapping_text(m);
            // The question is opened only after the list proved not empty. act() or key() passes
            // the reply to answer(), and the button reads "Forget all" until then.
            asking_ = Ask::ForgetAll;
            set_status(text + ". Forget them all? Enter (or Forget all) forgets them; Escape keeps them.", true);
            return;
        }
        default:
            return;
    }
}

// True only when the "(changed)" mark must appear or go. Loading and saving clear shown_changed_
// themselves, so a poll after them is silent unless the preset is changed again.
bool Strip::check_preset_changes() {
    const bool now = presets_ && presets_->changed();
    if (now == shown_changed_) return false;
    shown_changed_ = now;
    return true;
}

void Strip::step_preset(int direction) {
    // A preset change during typing or a question would swap the loaded preset that a rename or
    // delete is about, so it is ignored.
    if (typing_ || asking_) return;
    std::string error;
    if (presets_->list().empty()) {
        set_status("The plug-in offers no presets.", true);
    } else if (presets_->step(direction, player_ && player_->running(), error)) {
        shown_changed_ = false;
        set_status("", false);
    } else {
        set_status("The preset did not load: " + error, true);
    }
}

void Strip::load_preset(std::size_t index) {
    if (typing_ || asking_) return;
    std::string error;
    // The index can come from a MIDI program change, so one past the end of the list is dropped
    // without a message.
    if (index >= presets_->list().size()) return;
    if (presets_->load(index, player_ && player_->running(), error)) {
        shown_changed_ = false;
        set_status("", false);
    } else {
        set_status("The preset did not load: " + error, true);
    }
}

void Strip::begin_typing(Control for_control) {
    if (!presets_->can_save()) {
        set_status("Presets cannot be saved: there is no folder for them (HOME or APPDATA is not set).", true);
        return;
    }
    // Remembers which button began the typing; finish_typing() passes it on to tell a save from a
    // rename.
    typing_ = for_control;
    // Saving over the loaded preset of the player's own, or renaming it, starts from its name.
    typed_ = presets_->loaded_is_players() ? presets_->loaded()->name : "";
    set_status(std::string(for_control == Control::Save ? "Type a name for the preset" : "Type the new name") +
                   ", then Enter; Escape cancels.",
               false);
}

void Strip::type_text(const std::string& text) {
    if (!typing_) return;
    for (char c : text) {
        // Control characters never come into a name (the typed text is refused with a reason
        // only for what can be seen).
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) typed_ += c;
    }
}

// Must be called with typing_ set. A refused name leaves typing_ and the text alone, so the player
// can correct it and confirm again.
void Strip::finish_typing() {
    const std::string why = host::refuse_preset_name(typed_);
    if (!why.empty()) {
        set_status(why + " Change it, or Escape cancels.", true);
        return;
    }
    write_preset(*typing_, false);
}

void Strip::write_preset(Control what, bool replace) {
    // A replacement uses the name the question showed. Typing still reaches typed_ while the
    // question is open, and without this a different preset could be overwritten than the one
    // agreed to.
    const std::string name = replace ? asked_name_ : typed_;
    std::string error;
    const host::PresetWrite result =
        what == Control::Save ? presets_->save(name, replace, error) : presets_->rename_loaded(name, replace, error);
    switch (result) {
        case host::PresetWrite::done:
            typing_.reset();
            asking_.reset();
            shown_changed_ = false;
            set_status((what == Control::Save ? "Saved '" : "Renamed to '") + name + "'.", false);
            return;
        case host::PresetWrite::exists:
            // typing_ is kept along with the question, so after Escape the player is back in the
            // name and can change it.
            asking_ = what == Control::Save ? Ask::Replace : Ask::RenameOver;
            asked_name_ = name;
            set_status(
                "A preset named '" + name + "' is there already: Enter (or Replace) replaces it, Escape keeps it.",
                true);
            return;
        case host::PresetWrite::refused:
        case host::PresetWrite::failed:
            asking_.reset();
            // The advice to change the name is added only while a name is being typed.
            set_status(error + (typing_ ? " Change the name, or Escape cancels." : ""), true);
            return;
    }
}

// Must be called with asking_ set. The question is copied and closed first because write_preset()
// may open a new one, which a later reset would wipe out.
void Strip::answer(bool yes) {
    const Ask asked = *asking_;
    asking_.reset();
    if (asked == Ask::ForgetAll) {
        if (yes) midi_->router().clear();
        set_status(yes ? "Forgot every MIDI controller." : "Kept the MIDI controllers.", false);
        return;
    }
    if (!yes) {
        set_status(asked == Ask::Delete ? "Nothing was deleted." : "Kept the preset that was there; change the name.",
                   false);
        return;
    }
    if (asked == Ask::Delete) {
        std::string error;
        // Copied before the deletion, since the loaded preset may be gone when the message is
        // made.
        const std::string name = presets_->loaded() != nullptr ? presets_->loaded()->name : "";
        if (presets_->delete_loaded(error)) {
            set_status("Deleted '" + name + "'.", false);
        } else {
            set_status(error, true);
        }
        return;
    }
    // What remains is a yes to Replace or RenameOver; the write is repeated with permission to
    // overwrite.
    write_preset(asked == Ask::Replace ? Control::Save : Control::Rename, true);
}

void Strip::restart_audio(bool first) {
    // A JACK server that went away before the health check saw it took the MIDI client along.
    if (std::string why; midi_ && player_->running() && !player_->healthy(why) && io_->system_name() == "jack") {
        midi_abandoned_ = midi_->abandon() || midi_abandoned_;
    }
    // The old stream stops before the new one is planned, so a refusal leaves silence and not the
    // earlier settings still running.
    player_->stop();
    try {
        Plan plan = plan_stream(*io_, choice_, settings_);
        plan.strict_buffer = false;  // the strip shows what the device took
        const bool same_device = plan.request.input_device == plan.request.output_device;
        if (first) {
            // The same-device mute applies at the first start only; later restarts leave the mute
            // as the user has it.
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
        // Reached only when start() did not throw. After a refusal the flag stays set, and the
        // next successful restart opens MIDI.
        if (midi_abandoned_) {
            // The server came back: so does MIDI.
            midi_abandoned_ = false;
            std::string message;
            midi_->open(io_->system_name(), message);
        }
        // What was chosen stays chosen when something else changes.
        choice_.input = plan.input_name;
        choice_.output = plan.output_name;
        // Input and output now name both sides, so the single choice for the two is dropped.
        choice_.device.reset();
        // Back to the form the choice uses: 0 for stereo, else counted from 1, so
        // first_input_channel 0 becomes 1.
        choice_.channel = plan.request.input_channels == 2 ? 0 : plan.request.first_input_channel + 1;
        choice_.rate = plan.request.rate;
        choice_.buffer = plan.request.buffer;
    } catch (const Refusal& refusal) {
        // choice_ keeps what the user picked, so the next press steps on from the refused setting.
        set_status("No sound: " + refusal.message + ". Pick another setting above.", true);
    }
}

namespace {

// The choice after (direction +1) or before (-1) `current` in `choices`, round the ends; the
// first (or last) when `current` is not among them.
template <class T>
T step_through(const std::vector<T>& choices, const T& current, int direction) {
    // The list must not be empty, since front() and back() are taken without a check; the callers
    // see to that. With {44100, 48000}, a step up from 48000 returns 44100, and a step up from a
    // value not listed also returns 44100.
    auto at = std::find(choices.begin(), choices.end(), current);
    if (direction >= 0) {
        if (at == choices.end() || ++at == choices.end()) return choices.front();
        return *at;
    }
    if (at == choices.end() || at == choices.begin()) return choices.back();
    return *--at;
}

}  // namespace

// Takes the keys that answer or edit first, then those that work anywhere, and last those that
// need a focused button. The result tells the caller whether keyboard focus moves to the strip or
// back to the plug-in's face. A question comes before typing throughout, because both can be open
// at once.
FocusTo Strip::key(StripKey key) {
    switch (key) {
        case StripKey::PresetPrevious:
        case StripKey::PresetNext:
            step_preset(key == StripKey::PresetNext ? 1 : -1);
            return FocusTo::Unchanged;
        case StripKey::Confirm:
            if (asking_) {
                answer(true);
            } else if (typing_) {
                finish_typing();
            }
            return FocusTo::Unchanged;
        case StripKey::Cancel:
            if (asking_) {
                answer(false);
            } else if (typing_) {
                typing_.reset();
                set_status("", false);
            }
            return FocusTo::Unchanged;
        case StripKey::Erase:
            // One character off the end (a UTF-8 sequence whole).
            while (!typed_.empty() && (static_cast<unsigned char>(typed_.back()) & 0xC0) == 0x80) typed_.pop_back();
            // The loop has removed the trailing bytes, so this takes the first byte of the
            // character: for C3 A9 the loop drops A9 and this line drops C3. For plain ASCII the
            // loop removes nothing.
            if (!typed_.empty()) typed_.pop_back();
            return FocusTo::Unchanged;
        default:
            break;
    }
    // Anything else ends a question or the typing unanswered.
    if ((typing_ || asking_) && key != StripKey::ToggleMute) {
        typing_.reset();
        asking_.reset();
        set_status("", false);
    }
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
            // Stepping past either end hands focus to the face instead of going round, so the
            // keyboard can pass through the strip.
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

// Serves the MIDI row, then the preset row, and returns from both; what is left are the audio
// settings. Of those, the cases that end in break have changed choice_ and reach the restart at
// the bottom, while the ones that return leave the stream running.
void Strip::act(Control control, int direction) {
    if (on_midi_row(control)) {
        if (control == Control::Mappings && asking_ == Ask::ForgetAll) {
            answer(true);
            return;
        }
        asking_.reset();
        typing_.reset();
        act_midi(control, direction);
        return;
    }
    if (on_preset_row(control)) {
        // A click on another button ends a question unanswered.
        const bool answers = (control == Control::Save && asking_ == Ask::Replace) ||
                             (control == Control::Rename && asking_ == Ask::RenameOver) ||
                             (control == Control::Delete && asking_ == Ask::Delete);
        // Tested before asking_ is cleared below; the other way round the confirming press would
        // be lost.
        if (answers) {
            answer(true);
            return;
        }
        asking_.reset();
        // Typing survives a press on Save or Rename, because a second press on the button that
        // began it confirms the name.
        if (control != Control::Save && control != Control::Rename) typing_.reset();
        switch (control) {
            case Control::PresetPrevious:
                step_preset(-1);
                return;
            case Control::Preset:
                if (!typing_) step_preset(direction);
                return;
            case Control::PresetNext:
                step_preset(1);
                return;
            case Control::Save:
            case Control::Rename:
                // Pressing the other of the two buttons does not confirm: the typing begins again
                // for that button, or ends if Rename is not possible.
                if (typing_ == control) {
                    finish_typing();
                } else if (control == Control::Rename && !presets_->loaded_is_players()) {
                    typing_.reset();
                    set_status("Only your own presets can be renamed: load one first.", true);
                } else {
                    begin_typing(control);
                }
                return;
            case Control::Delete:
                if (!presets_->loaded_is_players()) {
                    set_status("Only your own presets can be deleted: load one first.", true);
                    return;
                }
                asking_ = Ask::Delete;
                set_status("Delete '" + presets_->loaded()->name +
                               "'? Enter (or Delete it) deletes the file; Escape keeps it.",
                           true);
                return;
            default:
                return;
        }
    }
    const auto list = io_->devices();
    auto next_device = [&](const std::optional<std::string>& current, bool input) -> std::optional<std::string> {
        std::vector<std::string> names;
        for (const auto& d : list) {
            // Only devices with channels in the wanted direction are stepped through. With none at
            // all the current choice is kept.
            if ((input ? d.inputs : d.outputs) > 0) names.push_back(d.name);
        }
        if (names.empty()) return current;
        return step_through(names, current.value_or(""), direction);
    };
    switch (control) {
        case Control::Input:
            choice_.input = next_device(choice_.input, true);
            // The rate and channel belonged to the old device. The rate is left for plan_stream to
            // settle, and the channel goes back to the first input, as the new device may have
            // fewer.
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
            // At least channel 1 is listed even for a device that reports no inputs, so
            // step_through() never gets an empty list. With two inputs and two outputs the round
            // is 1, 2, 0, so a step up from 2 selects stereo.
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
                    // The device may offer rates the plug-in does not run; those are left out here
                    // so a step does not land on one.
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
            // Starts as the value for going round the end and stays so when no size lies beyond
            // the current one: up from 2048 gives 64. From 480, up finds 512 and down finds 256.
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
            // Unmuting is the reply to the same-device warning, so the warning is cleared; another
            // warning on show goes with it.
            if (!player_->muted() && warning_) set_status("", false);
            return;
        default:
            return;
    }
    restart_audio(false);
}

}  // namespace skarnvel::standalone
