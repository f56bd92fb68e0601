// What the window's settings strip shows and does, the same on every platform: the program's
// session, audio system and player behind buttons that step through their choices, a row for
// the presets (the plug-in's and the player's own: step, save, rename, delete), and the status
// line. The platform files draw it and pass the clicks, keys and typed text on. Main thread.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app.h"
#include "presets.h"

namespace skarnvel::standalone {

// The audio row, then the preset row (from PresetPrevious on), then the MIDI row (from Midi on).
enum class Control {
    Input,
    Output,
    Channel,
    Rate,
    Buffer,
    Mute,
    PresetPrevious,
    Preset,
    PresetNext,
    Save,
    Rename,
    Delete,
    Midi,         // the MIDI input: every input, one port, or none
    LearnTarget,  // the control the Learn button teaches
    Learn,
    Forget,    // the target's controller
    Mappings,  // the list; a click offers to forget them all
    Count
};
inline constexpr int control_count = static_cast<int>(Control::Count);
[[nodiscard]] constexpr int strip_row(Control c) {
    return c >= Control::Midi ? 2 : c >= Control::PresetPrevious ? 1 : 0;
}
[[nodiscard]] constexpr bool on_preset_row(Control c) { return strip_row(c) == 1; }
[[nodiscard]] constexpr bool on_midi_row(Control c) { return strip_row(c) == 2; }

// The keys the strip answers, as the platform files read them.
enum class StripKey {
    Next,            // Tab
    Previous,        // Shift+Tab
    Step,            // Space, Enter, Right: the next choice, as a click
    StepBack,        // Shift+Space, Left: the choice before
    ToggleMute,      // M, or Ctrl+M anywhere in the window
    SwitchPane,      // F6: between the strip and the face
    PresetPrevious,  // Page Up: from the strip, or passed on by the face when it has no use for it
    PresetNext,      // Page Down: likewise
    Confirm,         // Enter while a name is typed or a question is asked
    Cancel,          // Escape: likewise
    Erase,           // Backspace while a name is typed
};

// Where the keyboard focus goes after a key.
enum class FocusTo { Unchanged, Strip, Face };

class Strip {
  public:
    explicit Strip(const Options& o) : options_(o), choice_(o) {}
    ~Strip();
    Strip(const Strip&) = delete;
    Strip& operator=(const Strip&) = delete;

    // Loads the settings and the plug-in (with the host extensions the window adds) and the
    // pedal's starting state, and opens the audio system. Ends the program when it cannot.
    void open(host::HostExtras extras);
    // Starts the sound with the saved or asked settings; the first start mutes when input and
    // output are one device.
    void start_audio();
    // A click on a button (direction +1), or a step back (-1): the next or the previous
    // choice, and the sound started again with it.
    void act(Control control, int direction = 1);

    // The keyboard: the button that has the focus (none while the face has it). Tab runs
    // through the buttons in order and from the last one (Shift+Tab: the first) into the face.
    [[nodiscard]] std::optional<Control> focused() const { return focused_; }
    void focus(Control control) { focused_ = last_focused_ = control; }
    // The face took the keyboard (a click on it, or a key that left the strip).
    void focus_face() { focused_.reset(); }
    // A key while the strip has the focus, or a key the face did not use (only ToggleMute and
    // SwitchPane reach the strip from there). Returns where the focus should go.
    FocusTo key(StripKey key);
    // True when the status changed (the device failed and the sound was stopped).
    bool check_health();
    // True when the preset row changed (a control moved after a load, so its mark shows).
    bool check_preset_changes();
    // Often: what came in by MIDI (a program change's preset loaded, a mapping learned). True
    // when the strip changed.
    bool check_midi();

    // MIDI learn for one of the plug-in's parameters (the face's context menu, the strip's
    // Learn button): the next control change moves it, as `kind` says.
    void learn(std::uint32_t param_id, MidiMapKind kind);
    void forget(std::uint32_t param_id);
    [[nodiscard]] std::optional<MidiMapping> mapping_of(std::uint32_t param_id) const;
    [[nodiscard]] std::optional<std::uint32_t> learning() const;
    // The entries the program adds to a parameter's context menu, and what each does.
    struct MenuEntry {
        std::string label;
        bool enabled = true;
        std::uint32_t action = 0;
    };
    [[nodiscard]] std::vector<MenuEntry> menu_for(std::uint32_t param_id) const;
    bool perform(std::uint32_t param_id, std::uint32_t action);

    // The presets, for the preset row and for other inputs (a foot controller): the preset after
    // (+1) or before (-1) the loaded one, or the list's preset at `index`; the status says what
    // happened.
    void step_preset(int direction);
    void load_preset(std::size_t index);
    [[nodiscard]] const Presets& presets() const { return *presets_; }

    // Typing a preset's name (after Save or Rename): the text so far, and text typed (UTF-8).
    [[nodiscard]] bool typing() const { return typing_.has_value(); }
    [[nodiscard]] const std::string& typed() const { return typed_; }
    // True while the strip asks a question (replace an existing preset, delete one) that Enter
    // (or the same button again) answers yes and Escape no.
    [[nodiscard]] bool asking() const { return asking_.has_value(); }
    void type_text(const std::string& text);
    // Stops the sound and saves the settings and the pedal's state.
    void finish();

    [[nodiscard]] std::string label(Control control) const;
    [[nodiscard]] const std::string& status() const { return status_; }
    [[nodiscard]] bool warning() const { return warning_; }
    [[nodiscard]] bool muted() const { return player_ && player_->muted(); }
    [[nodiscard]] host::ClapSession& session() { return *session_; }

  private:
    enum class Ask { Replace, RenameOver, Delete, ForgetAll };
    struct LearnTarget {
        std::uint32_t param_id;
        MidiMapKind kind;
        std::string label;
    };
    [[nodiscard]] std::vector<LearnTarget> learn_targets() const;
    [[nodiscard]] std::string mapping_text(const MidiMapping& m) const;
    void act_midi(Control control, int direction);
    void restart_audio(bool first);
    void begin_typing(Control for_control);
    void finish_typing();
    void write_preset(Control what, bool replace);
    void answer(bool yes);
    void set_status(std::string text, bool warning) {
        status_ = std::move(text);
        warning_ = warning;
    }

    Options options_;
    Options choice_;  // what the strip asks for now
    std::filesystem::path folder_;
    Settings settings_;
    std::unique_ptr<host::ClapSession> session_;
    std::unique_ptr<AudioIo> io_;
    std::unique_ptr<Player> player_;
    std::unique_ptr<Presets> presets_;
    std::unique_ptr<Midi> midi_;
    std::size_t learn_target_ = 0;
    bool midi_abandoned_ = false;
    std::optional<std::uint32_t> shown_learning_;
    std::optional<Control> typing_;  // Save or Rename while a name is typed
    std::string typed_;
    std::optional<Ask> asking_;
    std::string asked_name_;
    bool shown_changed_ = false;
    std::string status_;
    bool warning_ = false;
    bool finished_ = false;
    std::optional<Control> focused_ = Control::Input;
    Control last_focused_ = Control::Input;
};

}  // namespace skarnvel::standalone
