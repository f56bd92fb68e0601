// Every control of the face worked as a user works it: real pointer and key input through the
// X server (XTest) into the editor's own window, in the CLAP and the VST3 editor loaded from the
// built bundles. One table of cases: each control with each gesture it takes, and the keys of
// the README's table. After each case the host must have seen exactly the edits the case makes
// (complete gestures, the values that follow), every parameter must hold its expected value,
// and the window must show what the face draws off-screen for that state.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor.h"
#include "editor/editor_layout.h"
#include "editor/face.h"
#include "editor/sections.h"
#include "plugin/factory_presets.h"
#include "plugin/params.h"
#include "ui/switch.h"
#include "window/offscreen_egl.h"

#include "clap_editor.h"
#include "clap_host_menu.h"
#include "pluginterfaces/gui/iplugview.h"
#include "vst3_frame.h"
#include "vst3_host_harness.h"
#include "vst3_host_menu.h"
// X11 last: its macros clash with names in the headers above.
#include "x_server.h"
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using namespace skarnvel;
namespace pid = plugin::param_id;
namespace sb = Steinberg;
namespace sv = Steinberg::Vst;

constexpr int window_width = 1080, window_height = 720;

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

class HostUnderTest {
  public:
    virtual ~HostUnderTest() = default;
    [[nodiscard]] virtual bool opened() const = 0;
    // One turn of the host's run loop: X events read, one frame's timer.
    virtual void tick() = 0;
    [[nodiscard]] virtual Window window() = 0;
    [[nodiscard]] virtual double value(std::uint32_t id) = 0;  // normalized
    virtual std::vector<Edit> take_edits() = 0;
    virtual std::vector<Popup> take_popups() = 0;
};

class ClapHost final : public HostUnderTest {
  public:
    ClapHost(test::ClapLibrary& library, Display* dpy) : editor_(library, dpy) {
        editor_.host.provide(CLAP_EXT_CONTEXT_MENU, &menu_.table);
        params_ = editor_.plugin.extension<clap_plugin_params_t>(CLAP_EXT_PARAMS);
        if (params_ == nullptr || editor_.gui == nullptr) return;
        for (std::uint32_t i = 0; i < params_->count(editor_.plugin.get()); ++i) {
            clap_param_info_t info{};
            if (params_->get_info(editor_.plugin.get(), i, &info)) ranges_[info.id] = {info.min_value, info.max_value};
        }
        opened_ = editor_.open();
    }
    [[nodiscard]] bool opened() const override { return opened_; }
    void tick() override { editor_.run(1); }
    Window window() override { return editor_.child_window(); }
    double value(std::uint32_t id) override {
        double plain = 0.0;
        if (!params_->get_value(editor_.plugin.get(), id, &plain)) return -1.0;
        return normalized(id, plain);
    }
    std::vector<Edit> take_edits() override {
        test::OutputEvents out;
        params_->flush(editor_.plugin.get(), nullptr, out.list());
        std::vector<Edit> edits;
        for (const auto& e : out.events) {
            if (e.type == CLAP_EVENT_PARAM_GESTURE_BEGIN) edits.push_back({Edit::Kind::Begin, e.param_id, 0.0});
            if (e.type == CLAP_EVENT_PARAM_VALUE)
                edits.push_back({Edit::Kind::Set, e.param_id, normalized(e.param_id, e.value)});
            if (e.type == CLAP_EVENT_PARAM_GESTURE_END) edits.push_back({Edit::Kind::End, e.param_id, 0.0});
        }
        return edits;
    }
    std::vector<Popup> take_popups() override {
        std::vector<Popup> out;
        for (const auto& p : menu_.popups) out.push_back({p.id, p.x, p.y});
        menu_.popups.clear();
        return out;
    }

  private:
    double normalized(std::uint32_t id, double plain) const {
        const auto it = ranges_.find(id);
        if (it == ranges_.end() || it->second.second <= it->second.first) return -1.0;
        return (plain - it->second.first) / (it->second.second - it->second.first);
    }
    test::HostMenu menu_;
    guitest::Editor editor_;
    const clap_plugin_params_t* params_ = nullptr;
    std::map<clap_id, std::pair<double, double>> ranges_;
    bool opened_ = false;
};

class Vst3Host final : public HostUnderTest {
  public:
    Vst3Host(vst3host::Module& module, Display* dpy) : plugin_(module), dpy_(dpy) {
        plugin_.controller->setComponentHandler(&handler_);
        view_ = plugin_.controller->createView(sv::ViewType::kEditor);
        if (view_ == nullptr) return;
        parent_ = guitest::XServer::get()->make_parent(1620, 1080);
        view_->setFrame(&frame_);
        opened_ = view_->attached(reinterpret_cast<void*>(parent_), sb::kPlatformTypeX11EmbedWindowID) == sb::kResultOk;
    }
    ~Vst3Host() override {
        if (view_ != nullptr) {
            if (opened_) view_->removed();
            view_->setFrame(nullptr);
            view_->release();
        }
        plugin_.controller->setComponentHandler(nullptr);
        if (parent_ != 0) XDestroyWindow(dpy_, parent_);
        XSync(dpy_, False);
    }
    Vst3Host(const Vst3Host&) = delete;
    Vst3Host& operator=(const Vst3Host&) = delete;

    [[nodiscard]] bool opened() const override { return opened_; }
    void tick() override {
        XSync(dpy_, False);
        frame_.run(1);
    }
    Window window() override {
        Window root = 0, parent_of = 0, found = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(dpy_, parent_, &root, &parent_of, &children, &count);
        if (count == 1) found = children[0];
        if (children != nullptr) XFree(children);
        return found;
    }
    double value(std::uint32_t id) override { return plugin_.controller->getParamNormalized(id); }
    std::vector<Edit> take_edits() override {
        using Kind = vst3host::ComponentHandler::Kind;
        std::vector<Edit> edits;
        for (const auto& c : handler_.calls) {
            if (c.kind == Kind::Begin) edits.push_back({Edit::Kind::Begin, c.id, 0.0});
            if (c.kind == Kind::Perform) edits.push_back({Edit::Kind::Set, c.id, c.value});
            if (c.kind == Kind::End) edits.push_back({Edit::Kind::End, c.id, 0.0});
        }
        handler_.calls.clear();
        return edits;
    }
    std::vector<Popup> take_popups() override {
        std::vector<Popup> out;
        for (std::size_t i = 0; i < handler_.requests.size() && i < handler_.menu.popups.size(); ++i)
            out.push_back({handler_.requests[i].second, handler_.menu.popups[i].first, handler_.menu.popups[i].second});
        handler_.requests.clear();
        handler_.menu.popups.clear();
        return out;
    }

  private:
    vst3host::Plugin plugin_;
    vst3host::MenuHandler handler_;
    guitest::PlugFrame frame_;
    sb::IPlugView* view_ = nullptr;
    Window parent_ = 0;
    Display* dpy_;
    bool opened_ = false;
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

struct Key {
    KeySym sym;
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

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// A drag moves the pointer this far, up for a value below the middle and down above it.
constexpr int drag_pixels = 44;
double drag_delta(double before, bool fine) {
    const double d = drag_pixels / (fine ? 1320.0 : 220.0);
    return before < 0.5 ? d : -d;
}

// The value a parameter at `before`, with default `fallback`, ends at.
double outcome(const Effect& e, double before, double fallback) {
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
constexpr Effect unchanged{Rule::Keep};
constexpr Effect to_default{Rule::Default, 0.0, true};
constexpr Effect edit_to(double v) { return {Rule::To, v, true}; }
constexpr Effect stepped(double d) { return {Rule::By, d, true, false, false, false, 1e-4}; }
constexpr Effect menu_only{Rule::Keep, 0.0, false, true};
constexpr Effect toggle{Rule::Unset, 0.0, false, false, true};
constexpr Effect loads_preset{Rule::Unset, 0.0, false, false, false, true};

// Tab stops from no focus: the knobs, the voicing's segments, the footswitch, the preset row,
// then the view options.
std::size_t tab_stop(Control c, std::size_t index, std::size_t knobs) {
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

std::vector<Case> table(const Places& places) {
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
    knob_keys("Home", {{XK_Home}}, edit_to(0.0));  // the last preset left it at its maximum
    knob_keys("Right", {{XK_Right}}, stepped(0.01));
    knob_keys("Up", {{XK_Up}}, stepped(0.01));
    knob_keys("Left", {{XK_Left}}, stepped(-0.01));
    knob_keys("Down", {{XK_Down}}, stepped(-0.01));
    knob_keys("Shift+Right", {{XK_Right, true}}, stepped(0.001));
    knob_keys("Shift+Left", {{XK_Left, true}}, stepped(-0.001));
    knob_keys("Page Up", {{XK_Page_Up}}, stepped(0.1));
    knob_keys("Page Down", {{XK_Page_Down}}, stepped(-0.1));
    knob_keys("Shift+Page Up", {{XK_Page_Up, true}}, stepped(0.01));
    knob_keys("Shift+Page Down", {{XK_Page_Down, true}}, stepped(-0.01));
    knob_keys("End", {{XK_End}}, edit_to(1.0));
    knob_keys("Ctrl+Space", {{XK_space, false, true}}, to_default);
    knob_keys("Page Up again", {{XK_Page_Up}}, stepped(0.1));
    knob_keys("Ctrl+Enter", {{XK_Return, false, true}}, to_default);
    knob_keys("Shift+F10", {{XK_F10, true}}, menu_only);
    knob_keys("menu key", {{XK_Menu}}, menu_only);
    knob_keys("F10 alone stays the host's", {{XK_F10}}, unchanged);
    knob_keys("Escape drops the focus", {{XK_Escape}, {XK_Right}}, unchanged);
    const auto voicing_keys = [&](std::size_t from, const std::string& n, KeySym key, double v) {
        cases.push_back({"voicing keys " + n, Control::Segment, from, Act::Keys, edit_to(v), {{key}}});
    };
    voicing_keys(0, "Home", XK_Home, 0.0);
    voicing_keys(0, "Right", XK_Right, 0.5);
    voicing_keys(1, "Down", XK_Down, 1.0);
    voicing_keys(2, "Left", XK_Left, 0.5);
    voicing_keys(1, "Up", XK_Up, 0.0);
    voicing_keys(0, "End", XK_End, 1.0);
    voicing_keys(1, "Space", XK_space, 0.5);
    voicing_keys(0, "Enter", XK_Return, 0.0);
    cases.push_back({"footswitch Space", Control::Footswitch, 0, Act::Keys, edit_to(1.0), {{XK_space}}});
    cases.push_back({"footswitch Enter", Control::Footswitch, 0, Act::Keys, edit_to(0.0), {{XK_Return}}});
    cases.push_back({"footswitch Shift+F10", Control::Footswitch, 0, Act::Keys, menu_only, {{XK_F10, true}}});
    cases.push_back({"preset row Space opens, Escape closes",
                     Control::PresetRow,
                     0,
                     Act::Keys,
                     unchanged,
                     {{XK_space}, {XK_Escape}}});
    cases.push_back({"preset row Enter opens the menu", Control::PresetRow, 0, Act::Keys, toggle, {{XK_Return}}});
    cases.push_back({"preset row Enter closes it", Control::PresetRow, 0, Act::Keys, toggle, {{XK_Return}}, true});
    cases.push_back(
        {"menu row Tab then Enter loads", Control::MenuRow, 2, Act::Keys, loads_preset, {{XK_Return}}, true});
    cases.push_back(
        {"menu row Tab then Space loads", Control::MenuRow, 0, Act::Keys, loads_preset, {{XK_space}}, true});
    cases.push_back({"high contrast Space", Control::Contrast, 0, Act::Keys, toggle, {{XK_space}}});
    cases.push_back({"high contrast Enter", Control::Contrast, 0, Act::Keys, toggle, {{XK_Return}}});
    cases.push_back(
        {"reduced motion by Shift+Tab, Space", Control::Motion, 0, Act::Keys, toggle, {{XK_space}}, false, true});
    cases.push_back(
        {"reduced motion by Shift+Tab, Enter", Control::Motion, 0, Act::Keys, toggle, {{XK_Return}}, false, true});
    return cases;
}

// ---- input through the X server ----

class Hands {
  public:
    Hands(Display* dpy, HostUnderTest& host) : dpy_(dpy), host_(host) {}

    void run(int n) {
        for (int i = 0; i < n; ++i) host_.tick();
    }
    void move(Spot s) {
        XTestFakeMotionEvent(dpy_, -1, s.x, s.y, CurrentTime);
        run(2);
    }
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(dpy_, b, down ? True : False, CurrentTime);
        run(2);
    }
    void click(Spot s, unsigned b = 1) {
        move(s);
        button(b, true);
        button(b, false);
    }
    // Both clicks go to the server at once: the window hands them to the face a frame apart
    // each, well inside the double-click time.
    void double_click(Spot s) {
        move(s);
        for (int i = 0; i < 2; ++i) {
            XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
            XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
        }
        run(4);
    }
    void modifier(KeySym sym, bool down) {
        XTestFakeKeyEvent(dpy_, XKeysymToKeycode(dpy_, sym), down ? True : False, CurrentTime);
        run(1);
    }
    void drag(Spot from, int dy) {
        move(from);
        button(1, true);
        for (int step = 1; step <= 4; ++step) move({from.x, from.y + dy * step / 4});
        button(1, false);
    }
    void key(const Key& k) {
        if (k.shift) modifier(XK_Shift_L, true);
        if (k.ctrl) modifier(XK_Control_L, true);
        const KeyCode code = XKeysymToKeycode(dpy_, k.sym);
        XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
        run(2);
        XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
        run(2);
        if (k.ctrl) modifier(XK_Control_L, false);
        if (k.shift) modifier(XK_Shift_L, false);
    }

  private:
    Display* dpy_;
    HostUnderTest& host_;
};

// ---- what the face shows ----

class Instance final : public editor::EditorContext {
  public:
    plugin::SkarnvelParams& params() noexcept override { return params_; }
    float meter(std::uint32_t) const noexcept override { return 0.0f; }
    void begin_edit(std::uint32_t) noexcept override {}
    void perform_edit(std::uint32_t, double) noexcept override {}
    void end_edit(std::uint32_t) noexcept override {}
    plugin::SkarnvelParams params_;
};

struct FaceState {
    bool high_contrast = false;
    bool reduced_motion = false;
    bool menu_open = false;
};

// Pixels of the window differing by more than 1 in a channel from the face drawn off-screen
// with the host's values and the given view state, with no pointer and no focus on it; only
// inside `region` when one is given.
int differing_pixels(Display* dpy, Window w, HostUnderTest& host, const FaceState& state, std::string& error,
                     std::optional<ui::Rect> region = std::nullopt) {
    Instance instance;
    for (const auto& info : plugin::param_infos()) instance.params_.set_normalized(info.id, host.value(info.id));
    editor::Editor editor = editor::create(instance.params_);
    editor.face->high_contrast = state.high_contrast;
    editor.face->reduced_motion = state.reduced_motion;
    editor.face->preset_menu_open = state.menu_open;
    const window::OffscreenResult want = window::render_offscreen(*editor.face, instance, window_width, window_height);
    error = want.error;
    if (!want.error.empty()) return -1;
    XSync(dpy, False);
    XImage* shown = XGetImage(dpy, w, 0, 0, window_width, window_height, AllPlanes, ZPixmap);
    if (shown == nullptr) {
        error = "XGetImage failed";
        return -1;
    }
    int differing = 0;
    for (int y = 0; y < window_height; ++y) {
        for (int x = 0; x < window_width; ++x) {
            if (region && !region->contains({static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f})) continue;
            const unsigned long p = XGetPixel(shown, x, y);
            const std::uint32_t q = want.image.pixel(x, y);
            const int d[3] = {static_cast<int>((p >> 16) & 0xFF) - static_cast<int>(q >> 24),
                              static_cast<int>((p >> 8) & 0xFF) - static_cast<int>((q >> 16) & 0xFF),
                              static_cast<int>(p & 0xFF) - static_cast<int>((q >> 8) & 0xFF)};
            if (std::abs(d[0]) > 1 || std::abs(d[1]) > 1 || std::abs(d[2]) > 1) ++differing;
        }
    }
    XDestroyImage(shown);
    return differing;
}

// ---- the test ----

enum class Format { Clap, Vst3 };

// The edits must be complete gestures, none inside another; returns the ids they touched and
// the last value each got.
std::map<std::uint32_t, double> gestures(const std::vector<Edit>& edits, std::string& fault) {
    std::map<std::uint32_t, double> last;
    std::optional<std::uint32_t> open;
    for (const Edit& e : edits) {
        switch (e.kind) {
            case Edit::Kind::Begin:
                if (open) fault = "a gesture begins inside another";
                open = e.id;
                last.emplace(e.id, -1.0);
                break;
            case Edit::Kind::Set:
                if (!open || *open != e.id) fault = "a value outside its gesture";
                last[e.id] = e.value;
                break;
            case Edit::Kind::End:
                if (!open || *open != e.id) fault = "an end without its begin";
                open.reset();
                break;
        }
    }
    if (open) fault = "a gesture left open";
    return last;
}

void every_control_and_key(Format format) {
    auto* xserver = guitest::XServer::get();
    if (xserver == nullptr) GTEST_SKIP() << "no X server (Xvfb) available";
    Display* dpy = xserver->display();
    if (!guitest::has_xtest(dpy)) GTEST_SKIP() << "no XTest";
    // The libraries outlive the editors loaded from them.
    test::ClapLibrary clap;
    std::optional<vst3host::Module> vst3;
    std::unique_ptr<HostUnderTest> host;
    if (format == Format::Clap) {
        ASSERT_TRUE(clap.ok()) << clap.error();
        host = std::make_unique<ClapHost>(clap, dpy);
    } else {
        vst3.emplace();
        host = std::make_unique<Vst3Host>(*vst3, dpy);
    }
    ASSERT_TRUE(host->opened());
    Hands hands(dpy, *host);
    hands.run(3);
    const Window w = host->window();
    ASSERT_NE(w, 0u);
    // A click on the bare plate takes the keyboard for the editor and drops the face's focus.
    hands.click(Places::plate());
    host->take_edits();

    const Places places;
    plugin::SkarnvelParams defaults;
    std::map<std::uint32_t, double> expected;
    for (const auto& info : plugin::param_infos()) expected[info.id] = host->value(info.id);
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
            hands.click(places.spot(Control::PresetRow));
            face.menu_open = true;
        }
        switch (c.act) {
            case Act::Click:
                hands.click(at);
                break;
            case Act::DoubleClick:
                hands.double_click(at);
                break;
            case Act::CtrlClick:
                hands.modifier(XK_Control_L, true);
                hands.click(at);
                hands.modifier(XK_Control_L, false);
                break;
            case Act::WheelUp:
            case Act::WheelDown:
                hands.click(at, c.act == Act::WheelUp ? 4 : 5);
                break;
            case Act::Drag:
            case Act::ShiftDrag: {
                const bool fine = c.act == Act::ShiftDrag;
                if (fine) hands.modifier(XK_Shift_L, true);
                hands.drag(at, before < 0.5 ? -drag_pixels : drag_pixels);
                if (fine) hands.modifier(XK_Shift_L, false);
                break;
            }
            case Act::RightClick:
                hands.click(at, 3);
                break;
            case Act::Keys: {
                // From no focus Tab goes to the first stop and Shift+Tab to the last; with the menu
                // open the focus starts on the preset row and its rows come next.
                const std::size_t stop = tab_stop(c.control, c.index, places.knobs());
                const std::size_t last = tab_stop(Control::Motion, 0, places.knobs());
                const std::size_t presses = c.with_menu   ? stop - tab_stop(Control::PresetRow, 0, places.knobs())
                                            : c.backwards ? last - stop + 1
                                                          : stop + 1;
                for (std::size_t i = 0; i < presses; ++i) hands.key({XK_Tab, c.backwards});
                for (const Key& k : c.keys) hands.key(k);
                break;
            }
        }
        hands.run(2);

        // What the host saw.
        std::string fault;
        const auto edited = gestures(host->take_edits(), fault);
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
            EXPECT_NEAR(host->value(id), want, tolerance) << "parameter " << id;
            if (const auto it = edited.find(id); it != edited.end() && it->second >= 0.0) {
                EXPECT_NEAR(it->second, host->value(id), 1e-6) << "the last value sent, parameter " << id;
            }
        }
        // The next case starts from what the host has, so a fault shows in its own case only.
        for (auto& [id, want] : expected) want = host->value(id);
        const auto popups = host->take_popups();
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

        // What the face shows: with the pointer on the bare plate (no hover, no tooltip), the
        // window against the face drawn off-screen in the same state; the open menu first, then
        // (a click on the plate drops the focus and closes the menu) the whole face.
        hands.move(Places::plate());
        if (face.menu_open) {
            std::string error;
            EXPECT_EQ(differing_pixels(dpy, w, *host, face, error, places.layout().preset_menu), 0) << "the open menu";
            ASSERT_EQ(error, "");
        }
        hands.click(Places::plate());
        face.menu_open = false;
        host->take_edits();
        // The lamp fades in 0.12 s after the footswitch changed.
        if (param == pid::bypass) {
            for (int i = 0; i < 6; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                hands.run(1);
            }
        }
        std::string error;
        EXPECT_EQ(differing_pixels(dpy, w, *host, face, error), 0);
        ASSERT_EQ(error, "");
    }
}

TEST(FaceInput, EveryControlAndKeyThroughTheClapEditor) { every_control_and_key(Format::Clap); }
TEST(FaceInput, EveryControlAndKeyThroughTheVst3Editor) { every_control_and_key(Format::Vst3); }

}  // namespace
