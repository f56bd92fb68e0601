// One walk through every control of the face, as a user works it through the editor's real
// window, shared by the Linux (XTest on Xvfb) and the Windows (messages posted to the window,
// under Wine) tests of both formats: one table of cases, each control with each gesture it
// takes and the keys of the README's table, and after each case the checks of what the host
// saw (complete gestures on exactly the parameters the case edits, the values that follow) and,
// where the platform can tell, of what the face shows.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "editor/editor_layout.h"
#include "editor/sections.h"
#include "plugin/factory_presets.h"
#include "plugin/params.h"
#include "ui/switch.h"

namespace face_walk {

using namespace skarnvel;
namespace pid = plugin::param_id;

inline constexpr int window_width = 1080, window_height = 720;

// ---- what the host sees, the same for both formats ----

struct Edit {
    enum class Kind { Begin, Set, End } kind;
    std::uint32_t id;
    double value;  // Set: normalized
};

struct Popup {
    std::uint32_t id;
    int x, y;
};

class FaceHost {
  public:
    virtual ~FaceHost() = default;
    [[nodiscard]] virtual double value(std::uint32_t id) = 0;  // normalized
    virtual std::vector<Edit> take_edits() = 0;
    // The host's parameter menus the editor asked for, at window pixels.
    virtual std::vector<Popup> take_popups() = 0;
};

// ---- the face's controls, where the layout puts them in the default window ----

enum class Control { Knob, Segment, Footswitch, PresetRow, MenuRow, Contrast, Motion };

struct Spot {
    int x, y;
};

class Places {
  public:
    Places() : layout_(editor::FaceLayout::create({{0.0f, 0.0f}, {window_width, window_height}})) {
        for (std::size_t k = 0; k < editor::sections().size(); ++k) {
            const auto& section = editor::sections()[k];
            for (std::size_t j = 0; j < section.controls.size(); ++j) {
                knob_ids_.push_back(section.controls[j].id);
                knob_spots_.push_back(centre(layout_.sections[k].knobs[j].dial_rect));
            }
            if (const auto& selector = layout_.sections[k].selector) {
                for (const ui::Rect& r : ui::segment_rects(*selector, 3, 2.0f * layout_.sections[k].scale))
                    segment_spots_.push_back(centre(r));
            }
        }
    }
    [[nodiscard]] Spot spot(Control c, std::size_t i = 0) const {
        switch (c) {
            case Control::Knob:
                return knob_spots_.at(i);
            case Control::Segment:
                return segment_spots_.at(i);
            case Control::Footswitch:
                return centre(layout_.footswitch_rect);
            case Control::PresetRow:
                return centre(layout_.preset_row);
            case Control::MenuRow: {
                const ui::Rect& m = layout_.preset_menu;
                const float h = m.height() / static_cast<float>(plugin::factory_preset_count);
                return {static_cast<int>(std::lround(m.center().x)),
                        static_cast<int>(std::lround(m.min.y + (static_cast<float>(i) + 0.5f) * h))};
            }
            case Control::Contrast:
                return centre(layout_.contrast_row);
            case Control::Motion:
                return centre(layout_.motion_row);
        }
        return plate();
    }
    // Bare plate in the bottom-left corner: no control, no tooltip.
    [[nodiscard]] static Spot plate() { return {8, 712}; }
    [[nodiscard]] std::uint32_t knob_id(std::size_t i) const { return knob_ids_.at(i); }
    [[nodiscard]] std::size_t knobs() const { return knob_ids_.size(); }
    [[nodiscard]] std::size_t segments() const { return segment_spots_.size(); }
    [[nodiscard]] const editor::FaceLayout& layout() const { return layout_; }

  private:
    static Spot centre(const ui::Rect& r) {
        return {static_cast<int>(std::lround(r.center().x)), static_cast<int>(std::lround(r.center().y))};
    }
    editor::FaceLayout layout_;
    std::vector<std::uint32_t> knob_ids_;
    std::vector<Spot> knob_spots_;
    std::vector<Spot> segment_spots_;
};

// ---- the table ----

enum class Act { Click, DoubleClick, CtrlClick, WheelUp, WheelDown, Drag, ShiftDrag, RightClick, Keys };

// Where the control's parameter ends up.
enum class Rule { Unset, Keep, Default, By, To, Drag, FineDrag };

// What a case does to the state it starts from.
struct Effect {
    Rule rule = Rule::Unset;  // Unset: no rule for the control's own parameter (presets, options)
    double amount = 0.0;      // By: the change; To: the value
    bool edits = false;       // the host sees complete gestures on the control's parameter
    bool menu = false;        // the host's menu for the control's parameter, at the pointer (or at the control)
    bool toggles = false;     // a view option changes (contrast, motion) or the preset menu opens or closes
    bool preset = false;      // a factory preset is loaded: sixteen gestures
    double tolerance = 1e-6;
};

// The README's keys, named apart from any window system.
enum class KeyName { Tab, Right, Left, Up, Down, PageUp, PageDown, Home, End, Space, Enter, Escape, F10, Menu };

struct Key {
    KeyName name;
    bool shift = false;
    bool ctrl = false;
};

struct Case {
    std::string name;
    Control control;
    std::size_t index = 0;  // knob, segment or menu row
    Act act;
    Effect effect;
    std::vector<Key> keys{};  // Keys: pressed after the control took the focus by Tab
    // The preset menu is opened first, by a click on the preset row (which then has the focus).
    bool with_menu = false;
    // Keys: the control is reached by Shift+Tab from no focus rather than by Tab.
    bool backwards = false;
};

inline double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A drag moves the pointer this far, up for a value below the middle and down above it.
inline constexpr int drag_pixels = 44;
inline double drag_delta(double before, bool fine) {
    const double d = drag_pixels / (fine ? 1320.0 : 220.0);
    return before < 0.5 ? d : -d;
}

// The value a parameter at `before`, with default `fallback`, ends at.
inline double outcome(const Effect& e, double before, double fallback) {
    switch (e.rule) {
        case Rule::Unset:
        case Rule::Keep:
            return before;
        case Rule::Default:
            return fallback;
        case Rule::By:
            return clamp01(before + e.amount);
        case Rule::To:
            return e.amount;
        case Rule::Drag:
            return clamp01(before + drag_delta(before, false));
        case Rule::FineDrag:
            return clamp01(before + drag_delta(before, true));
    }
    return before;
}
inline constexpr Effect unchanged{Rule::Keep};
inline constexpr Effect to_default{Rule::Default, 0.0, true};
constexpr Effect edit_to(double v) { return {Rule::To, v, true}; }
constexpr Effect stepped(double d) { return {Rule::By, d, true, false, false, false, 1e-4}; }
inline constexpr Effect menu_only{Rule::Keep, 0.0, false, true};
inline constexpr Effect toggle{Rule::Unset, 0.0, false, false, true};
inline constexpr Effect loads_preset{Rule::Unset, 0.0, false, false, false, true};

// Tab stops from no focus: the knobs, the voicing's segments, the footswitch, the preset row,
// then the view options.
inline std::size_t tab_stop(Control c, std::size_t index, std::size_t knobs) {
    switch (c) {
        case Control::Knob:
            return index;
        case Control::Segment:
            return knobs + index;
        case Control::Footswitch:
            return knobs + 3;
        case Control::PresetRow:
            return knobs + 4;
        case Control::Contrast:
            return knobs + 5;
        case Control::Motion:
            return knobs + 6;
        case Control::MenuRow:
            return knobs + 5 + index;  // while the menu is open its rows follow the preset row
    }
    return 0;
}

inline std::vector<Case> table(const Places& places) {
    std::vector<Case> cases;
    for (std::size_t k = 0; k < places.knobs(); ++k) {
        const std::string n = "knob " + std::to_string(places.knob_id(k)) + " ";
        // A click is a drag without motion: a gesture that changes nothing.
        cases.push_back({n + "click", Control::Knob, k, Act::Click, {Rule::Keep, 0.0, true}});
        cases.push_back({n + "wheel up", Control::Knob, k, Act::WheelUp, stepped(0.01)});
        cases.push_back({n + "drag", Control::Knob, k, Act::Drag, {Rule::Drag, 0.0, true, false, false, false, 2e-3}});
        cases.push_back({n + "double-click", Control::Knob, k, Act::DoubleClick, to_default});
        cases.push_back({n + "wheel down", Control::Knob, k, Act::WheelDown, stepped(-0.01)});
        cases.push_back({n + "shift-drag",
                         Control::Knob,
                         k,
                         Act::ShiftDrag,
                         {Rule::FineDrag, 0.0, true, false, false, false, 1e-3}});
        cases.push_back({n + "ctrl-click", Control::Knob, k, Act::CtrlClick, to_default});
        cases.push_back({n + "right-click", Control::Knob, k, Act::RightClick, menu_only});
    }
    // The voicing starts on RUPTURE.
    for (std::size_t i : {0u, 1u, 2u, 1u}) {
        cases.push_back({"voicing click " + std::to_string(i), Control::Segment, i, Act::Click,
                         edit_to(static_cast<double>(i) / 2.0)});
    }
    cases.push_back({"voicing click on the chosen segment", Control::Segment, 1, Act::Click, unchanged});
    cases.push_back({"voicing right-click", Control::Segment, 2, Act::RightClick, menu_only});
    cases.push_back({"footswitch click", Control::Footswitch, 0, Act::Click, edit_to(1.0)});
    cases.push_back({"footswitch click again", Control::Footswitch, 0, Act::Click, edit_to(0.0)});
    cases.push_back({"footswitch right-click", Control::Footswitch, 0, Act::RightClick, menu_only});
    cases.push_back({"preset row opens the menu", Control::PresetRow, 0, Act::Click, toggle});
    cases.push_back({"preset row closes it", Control::PresetRow, 0, Act::Click, toggle, {}, true});
    for (std::size_t j = 0; j < plugin::factory_preset_count; ++j) {
        cases.push_back({"menu row " + std::string(plugin::factory_presets[j].name),
                         Control::MenuRow,
                         j,
                         Act::Click,
                         loads_preset,
                         {},
                         true});
    }
    cases.push_back({"high contrast on", Control::Contrast, 0, Act::Click, toggle});
    cases.push_back({"high contrast off", Control::Contrast, 0, Act::Click, toggle});
    cases.push_back({"reduced motion on", Control::Motion, 0, Act::Click, toggle});
    cases.push_back({"reduced motion off", Control::Motion, 0, Act::Click, toggle});

    // The README's keys, on the first knob, the voicing, the footswitch, the preset row and its
    // menu, and the view options; each case reaches its control with Tab from no focus.
    const auto knob_keys = [&](const std::string& n, std::vector<Key> keys, Effect e) {
        cases.push_back({"keys " + n, Control::Knob, 0, Act::Keys, e, std::move(keys)});
    };
    knob_keys("Home", {{KeyName::Home}}, edit_to(0.0));  // the last preset left it at its maximum
    knob_keys("Right", {{KeyName::Right}}, stepped(0.01));
    knob_keys("Up", {{KeyName::Up}}, stepped(0.01));
    knob_keys("Left", {{KeyName::Left}}, stepped(-0.01));
    knob_keys("Down", {{KeyName::Down}}, stepped(-0.01));
    knob_keys("Shift+Right", {{KeyName::Right, true}}, stepped(0.001));
    knob_keys("Shift+Left", {{KeyName::Left, true}}, stepped(-0.001));
    knob_keys("Page Up", {{KeyName::PageUp}}, stepped(0.1));
    knob_keys("Page Down", {{KeyName::PageDown}}, stepped(-0.1));
    knob_keys("Shift+Page Up", {{KeyName::PageUp, true}}, stepped(0.01));
    knob_keys("Shift+Page Down", {{KeyName::PageDown, true}}, stepped(-0.01));
    knob_keys("End", {{KeyName::End}}, edit_to(1.0));
    knob_keys("Ctrl+Space", {{KeyName::Space, false, true}}, to_default);
    knob_keys("Page Up again", {{KeyName::PageUp}}, stepped(0.1));
    knob_keys("Ctrl+Enter", {{KeyName::Enter, false, true}}, to_default);
    knob_keys("Shift+F10", {{KeyName::F10, true}}, menu_only);
    knob_keys("menu key", {{KeyName::Menu}}, menu_only);
    knob_keys("F10 alone stays the host's", {{KeyName::F10}}, unchanged);
    knob_keys("Escape drops the focus", {{KeyName::Escape}, {KeyName::Right}}, unchanged);
    const auto voicing_keys = [&](std::size_t from, const std::string& n, KeyName key, double v) {
        cases.push_back({"voicing keys " + n, Control::Segment, from, Act::Keys, edit_to(v), {{key}}});
    };
    voicing_keys(0, "Home", KeyName::Home, 0.0);
    voicing_keys(0, "Right", KeyName::Right, 0.5);
    voicing_keys(1, "Down", KeyName::Down, 1.0);
    voicing_keys(2, "Left", KeyName::Left, 0.5);
    voicing_keys(1, "Up", KeyName::Up, 0.0);
    voicing_keys(0, "End", KeyName::End, 1.0);
    voicing_keys(1, "Space", KeyName::Space, 0.5);
    voicing_keys(0, "Enter", KeyName::Enter, 0.0);
    cases.push_back({"footswitch Space", Control::Footswitch, 0, Act::Keys, edit_to(1.0), {{KeyName::Space}}});
    cases.push_back({"footswitch Enter", Control::Footswitch, 0, Act::Keys, edit_to(0.0), {{KeyName::Enter}}});
    cases.push_back({"footswitch Shift+F10", Control::Footswitch, 0, Act::Keys, menu_only, {{KeyName::F10, true}}});
    cases.push_back({"preset row Space opens, Escape closes",
                     Control::PresetRow,
                     0,
                     Act::Keys,
                     unchanged,
                     {{KeyName::Space}, {KeyName::Escape}}});
    cases.push_back({"preset row Enter opens the menu", Control::PresetRow, 0, Act::Keys, toggle, {{KeyName::Enter}}});
    cases.push_back({"preset row Enter closes it", Control::PresetRow, 0, Act::Keys, toggle, {{KeyName::Enter}}, true});
    cases.push_back(
        {"menu row Tab then Enter loads", Control::MenuRow, 2, Act::Keys, loads_preset, {{KeyName::Enter}}, true});
    cases.push_back(
        {"menu row Tab then Space loads", Control::MenuRow, 0, Act::Keys, loads_preset, {{KeyName::Space}}, true});
    cases.push_back({"high contrast Space", Control::Contrast, 0, Act::Keys, toggle, {{KeyName::Space}}});
    cases.push_back({"high contrast Enter", Control::Contrast, 0, Act::Keys, toggle, {{KeyName::Enter}}});
    cases.push_back(
        {"reduced motion by Shift+Tab, Space", Control::Motion, 0, Act::Keys, toggle, {{KeyName::Space}}, false, true});
    cases.push_back(
        {"reduced motion by Shift+Tab, Enter", Control::Motion, 0, Act::Keys, toggle, {{KeyName::Enter}}, false, true});
    return cases;
}

// ---- the platform's input and picture ----

enum class Button { Primary, Secondary };

// The user's hands on the editor's window. Each call ends once the window has had the frames
// to act on what it sent.
class Hands {
  public:
    virtual ~Hands() = default;
    virtual void move(Spot at) = 0;
    virtual void click(Spot at, Button button, bool ctrl = false) = 0;
    // Both clicks sent at once, well inside the double-click time.
    virtual void double_click(Spot at) = 0;
    virtual void wheel(Spot at, bool up) = 0;
    // A press at `from`, moves `dy` pixels down (up when negative), and the release.
    virtual void drag(Spot from, int dy, bool shift) = 0;
    virtual void key(const Key& key) = 0;
    // A few more turns of the host's run loop.
    virtual void settle() = 0;
    // Turns of the run loop for `seconds` of real time (what fades, fades by the clock).
    virtual void wait(double seconds) = 0;
};

struct FaceState {
    bool high_contrast = false;
    bool reduced_motion = false;
    bool menu_open = false;
};

class FaceCheck {
  public:
    virtual ~FaceCheck() = default;
    // The window shows the face in `state` with the host's values, no pointer on it and no
    // focus; only inside `region` when one is given.
    virtual void shows(const FaceState& state, std::optional<ui::Rect> region) = 0;
};

// ---- the walk ----

// The edits must be complete gestures, none inside another; returns the ids they touched and
// the last value each got.
inline std::map<std::uint32_t, double> gestures(const std::vector<Edit>& edits, std::string& fault) {
    std::map<std::uint32_t, double> last;
    // The gesture under way; a plain pair, as gcc's -O1 sees an optional's value as unset.
    bool open = false;
    std::uint32_t open_id = 0;
    for (const Edit& e : edits) {
        switch (e.kind) {
            case Edit::Kind::Begin:
                if (open) fault = "a gesture begins inside another";
                open = true;
                open_id = e.id;
                last.emplace(e.id, -1.0);
                break;
            case Edit::Kind::Set:
                if (!open || open_id != e.id) fault = "a value outside its gesture";
                last[e.id] = e.value;
                break;
            case Edit::Kind::End:
                if (!open || open_id != e.id) fault = "an end without its begin";
                open = false;
                break;
        }
    }
    if (open) fault = "a gesture left open";
    return last;
}

// Every case of the table in turn. The face starts at the defaults, engaged, with no focus.
inline void walk(FaceHost& host, Hands& hands, FaceCheck* check) {
    const Places places;
    plugin::SkarnvelParams defaults;
    std::map<std::uint32_t, double> expected;
    for (const auto& info : plugin::param_infos()) expected[info.id] = host.value(info.id);
    FaceState face;

    for (const Case& c : table(places)) {
        SCOPED_TRACE(c.name);
        const std::uint32_t param = c.control == Control::Knob         ? places.knob_id(c.index)
                                    : c.control == Control::Segment    ? pid::mode
                                    : c.control == Control::Footswitch ? pid::bypass
                                                                       : 0;
        const double before = param != 0 ? expected[param] : 0.0;
        const double fallback = param != 0 ? *defaults.normalized(param) : 0.0;
        Spot at = places.spot(c.control, c.index);
        if (c.with_menu) {
            hands.click(places.spot(Control::PresetRow), Button::Primary);
            face.menu_open = true;
        }
        switch (c.act) {
            case Act::Click:
                hands.click(at, Button::Primary);
                break;
            case Act::DoubleClick:
                hands.double_click(at);
                break;
            case Act::CtrlClick:
                hands.click(at, Button::Primary, true);
                break;
            case Act::WheelUp:
            case Act::WheelDown:
                hands.wheel(at, c.act == Act::WheelUp);
                break;
            case Act::Drag:
            case Act::ShiftDrag:
                hands.drag(at, before < 0.5 ? -drag_pixels : drag_pixels, c.act == Act::ShiftDrag);
                break;
            case Act::RightClick:
                hands.click(at, Button::Secondary);
                break;
            case Act::Keys: {
                // From no focus Tab goes to the first stop and Shift+Tab to the last; with the menu
                // open the focus starts on the preset row and its rows come next.
                const std::size_t stop = tab_stop(c.control, c.index, places.knobs());
                const std::size_t last = tab_stop(Control::Motion, 0, places.knobs());
                const std::size_t presses = c.with_menu   ? stop - tab_stop(Control::PresetRow, 0, places.knobs())
                                            : c.backwards ? last - stop + 1
                                                          : stop + 1;
                for (std::size_t i = 0; i < presses; ++i) hands.key({KeyName::Tab, c.backwards});
                for (const Key& k : c.keys) hands.key(k);
                break;
            }
        }
        hands.settle();

        // What the host saw.
        std::string fault;
        const auto edited = gestures(host.take_edits(), fault);
        EXPECT_EQ(fault, "");
        std::set<std::uint32_t> want_edited;
        if (c.effect.edits && param != 0) want_edited.insert(param);
        if (c.effect.preset) {
            const auto& preset = plugin::factory_presets[c.control == Control::MenuRow ? c.index : 0];
            want_edited.insert(pid::mode);
            expected[pid::mode] = preset.voicing / 2.0;
            for (std::size_t i = 0; i < plugin::factory_value_ids.size(); ++i) {
                want_edited.insert(plugin::factory_value_ids[i]);
                expected[plugin::factory_value_ids[i]] = preset.values[i];
            }
            face.menu_open = false;
        }
        std::set<std::uint32_t> got_edited;
        for (const auto& [id, v] : edited) got_edited.insert(id);
        EXPECT_EQ(got_edited, want_edited);
        if (param != 0) expected[param] = outcome(c.effect, before, fallback);
        for (const auto& [id, want] : expected) {
            // The plug-in keeps values as floats.
            const double tolerance = id == param || c.effect.preset ? std::max(c.effect.tolerance, 1e-6) : 1e-6;
            EXPECT_NEAR(host.value(id), want, tolerance) << "parameter " << id;
            if (const auto it = edited.find(id); it != edited.end() && it->second >= 0.0) {
                EXPECT_NEAR(it->second, host.value(id), 1e-6) << "the last value sent, parameter " << id;
            }
        }
        // The next case starts from what the host has, so a fault shows in its own case only.
        for (auto& [id, want] : expected) want = host.value(id);
        const auto popups = host.take_popups();
        if (c.effect.menu) {
            ASSERT_EQ(popups.size(), 1u);
            EXPECT_EQ(popups[0].id, param);
            // At the pointer, or at the focused control for the keyboard's way.
            EXPECT_NEAR(popups[0].x, at.x, c.act == Act::Keys ? 40 : 0);
            EXPECT_NEAR(popups[0].y, at.y, c.act == Act::Keys ? 40 : 0);
        } else {
            EXPECT_TRUE(popups.empty());
        }
        if (c.effect.toggles) {
            if (c.control == Control::Contrast) face.high_contrast = !face.high_contrast;
            if (c.control == Control::Motion) face.reduced_motion = !face.reduced_motion;
            if (c.control == Control::PresetRow) face.menu_open = !face.menu_open;
        }

        // What the face shows: with the pointer on the bare plate (no hover, no tooltip), the open
        // menu first, then (a click on the plate drops the focus and closes the menu) the whole
        // face. The lamp fades in 0.12 s after the footswitch changed.
        hands.move(Places::plate());
        if (face.menu_open && check != nullptr) check->shows(face, places.layout().preset_menu);
        hands.click(Places::plate(), Button::Primary);
        face.menu_open = false;
        host.take_edits();
        if (param == pid::bypass) hands.wait(0.25);
        if (check != nullptr) check->shows(face, std::nullopt);
    }
}

}  // namespace face_walk
