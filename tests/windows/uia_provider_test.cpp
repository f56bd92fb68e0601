// The editor's UI Automation providers, called in this process as Windows' UI Automation core
// calls them for a client: the tree with its names, types and places, each kind of control with
// its patterns worked through the kit (values set, the footswitch invoked and toggled, a voicing
// selected, the preset row expanded and a row chosen), junk calls answered with the codes clients expect, a
// hidden editor and a closed one. After each test no provider outlives the references held.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "uia_fixture.h"

namespace {

using namespace editor_test;
namespace pid = skarnvel::plugin::param_id;

class WindowsUiAutomationProviders : public ::testing::Test {
  protected:
    void SetUp() override {
        live_before = UiaBridge::live_providers();
        editor = std::make_unique<OpenEditor>();
        ASSERT_NE(editor->window, nullptr);
        ASSERT_NE(editor->bridge, nullptr) << "the editor window answers for UI Automation";
        all = editor->tree();
        ASSERT_GE(all.size(), 20u);
    }
    void TearDown() override {
        all.clear();
        editor.reset();
        EXPECT_EQ(UiaBridge::live_providers(), live_before) << "no provider outlives its clients' references";
    }
    [[nodiscard]] const Seen& find(int type, std::string_view name_part) const {
        const Seen* s = find_seen(all, type, name_part);
        EXPECT_NE(s, nullptr) << name_part;
        return s != nullptr ? *s : all.front();
    }
    [[nodiscard]] static Ref<IRawElementProviderSimple> simple_of(const Seen& s) {
        return query<IRawElementProviderSimple>(s.fragment.p, uia::iid_simple);
    }

    long live_before = 0;
    std::unique_ptr<OpenEditor> editor;
    std::vector<Seen> all;  // the elements as a client first walks them
};

TEST_F(WindowsUiAutomationProviders, TheRootAndEveryElementHaveANameATypeAndAPlaceInTheWindow) {
    OpenEditor& e = *editor;
    auto root = e.root();
    ASSERT_TRUE(root);
    auto root_simple = query<IRawElementProviderSimple>(root.p, uia::iid_simple);
    EXPECT_EQ(text_property(root_simple.p, UIA_NamePropertyId), "Skarnvel");
    EXPECT_EQ(int_property(root_simple.p, UIA_ControlTypePropertyId), uia::control::pane);
    EXPECT_TRUE(query<IRawElementProviderFragmentRoot>(root.p, uia::iid_fragment_root));

    RECT window{};
    GetWindowRect(reinterpret_cast<HWND>(e.window->native_window()), &window);
    std::set<std::string> ids;
    for (const Seen& s : all) {
        EXPECT_FALSE(s.name.empty()) << s.automation_id;
        EXPECT_FALSE(s.localized.empty()) << s.name;
        EXPECT_FALSE(s.offscreen) << s.name;
        EXPECT_TRUE(ids.insert(s.automation_id).second) << "automation ids are unique: " << s.automation_id;
        EXPECT_GE(s.rect.left, window.left) << s.name;
        EXPECT_GE(s.rect.top, window.top) << s.name;
        EXPECT_LE(s.rect.left + s.rect.width, window.right + 1) << s.name;
        EXPECT_LE(s.rect.top + s.rect.height, window.bottom + 1) << s.name;
        EXPECT_GT(s.rect.width, 0) << s.name;
    }
    int sliders = 0;
    for (const Seen& s : all) sliders += s.type == uia::control::slider ? 1 : 0;
    EXPECT_GE(sliders, 10);
}

// Distortion: a slider named by its label alone, with its range, its read-out as the knob shows
// it as its value text, and a value set through UI Automation reaching the host as one complete
// gesture; junk changes nothing.
TEST_F(WindowsUiAutomationProviders, ASliderHasItsRangeAndReadOutAndAValueSetIsOneGesture) {
    OpenEditor& e = *editor;
    const Seen& distortion_seen = find(uia::control::slider, "DISTORTION");
    EXPECT_EQ(distortion_seen.localized, "slider");
    EXPECT_EQ(distortion_seen.automation_id.size(), 9u);
    auto range = pattern_of<uia::IRangeValueProvider>(distortion_seen, UIA_RangeValuePatternId, uia::iid_range_value);
    ASSERT_TRUE(range);
    double v = -1, lo = -1, hi = -1, small = 0, large = 0;
    range->get_Value(&v);
    range->get_Minimum(&lo);
    range->get_Maximum(&hi);
    range->get_SmallChange(&small);
    range->get_LargeChange(&large);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 1.0);
    EXPECT_GT(small, 0.0);
    EXPECT_NEAR(large, 10 * small, 1e-9);
    EXPECT_NEAR(v, e.params.normalized(pid::distortion).value_or(-1.0), 1e-6);
    auto text = pattern_of<uia::IValueProvider>(distortion_seen, UIA_ValuePatternId, uia::iid_value);
    ASSERT_TRUE(text);
    BSTR readout = nullptr;
    ASSERT_EQ(text->get_Value(&readout), S_OK);
    EXPECT_EQ(distortion_seen.name, "CHAIN DRIVE DISTORTION");
    EXPECT_EQ(narrow(readout), "36 %");
    SysFreeString(readout);

    e.take(pid::distortion);
    EXPECT_EQ(range->SetValue(0.8), S_OK);
    e.frames(3);
    expect_one_gesture(e.take(pid::distortion), 0.8, "SetValue(0.8)");
    range->get_Value(&v);
    EXPECT_NEAR(v, 0.8, 1e-6);
    // Junk changes nothing.
    EXPECT_EQ(range->SetValue(std::numeric_limits<double>::quiet_NaN()), E_INVALIDARG);
    EXPECT_EQ(range->SetValue(std::numeric_limits<double>::infinity()), E_INVALIDARG);
    EXPECT_EQ(range->SetValue(1.5), E_INVALIDARG);
    EXPECT_EQ(range->SetValue(-0.1), E_INVALIDARG);
    EXPECT_EQ(range->get_Value(nullptr), E_INVALIDARG);
    EXPECT_EQ(text->SetValue(L"0.3"), uia::invalid_operation);
    Ref<IUnknown> none;
    EXPECT_EQ(simple_of(distortion_seen)->GetPatternProvider(UIA_TogglePatternId, none.out()), S_OK);
    EXPECT_FALSE(none) << "a slider has no toggle";
    e.frames(3);
    EXPECT_TRUE(e.take(pid::distortion).empty());
}

// The footswitch: Toggle and Invoke, each flipping Bypass as one gesture. Its name stays: the
// state is the toggle state, raised once when it changes.
TEST_F(WindowsUiAutomationProviders, TheFootswitchInvokesAndTogglesBypassAsOneGestureEach) {
    OpenEditor& e = *editor;
    const Seen& foot = find(uia::control::check_box, "Skarnvel");
    auto toggle = pattern_of<uia::IToggleProvider>(foot, UIA_TogglePatternId, uia::iid_toggle);
    auto invoke = pattern_of<uia::IInvokeProvider>(foot, UIA_InvokePatternId, uia::iid_invoke);
    ASSERT_TRUE(toggle);
    ASSERT_TRUE(invoke);
    int state = -1;
    toggle->get_ToggleState(&state);
    EXPECT_EQ(state, uia::toggle_on) << "engaged";
    e.bridge->assume_listening(true);
    const auto before = e.bridge->events();
    EXPECT_EQ(invoke->Invoke(), S_OK);
    e.frames(3);
    expect_one_gesture(e.take(pid::bypass), 1.0, "Invoke on the footswitch");
    toggle->get_ToggleState(&state);
    EXPECT_EQ(state, uia::toggle_off) << "bypassed";
    EXPECT_EQ(text_property(simple_of(foot).p, UIA_NamePropertyId), "Skarnvel");
    const auto after = e.bridge->events();
    int toggled = 0, renamed = 0;
    for (std::size_t k = before.order.size(); k < after.order.size(); ++k) {
        if (after.order[k].second != kit_id(foot)) continue;
        toggled += after.order[k].first == UIA_ToggleToggleStatePropertyId ? 1 : 0;
        renamed += after.order[k].first == UIA_NamePropertyId ? 1 : 0;
    }
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(renamed, 0);
    EXPECT_EQ(toggle->Toggle(), S_OK);
    e.frames(3);
    expect_one_gesture(e.take(pid::bypass), 0.0, "Toggle on the footswitch");
}

// Bypassing the face dims every knob: a knob's name stays, and "bypassed" is its item status,
// raised once per knob each way, with no name change anywhere.
TEST_F(WindowsUiAutomationProviders, ABypassedKnobKeepsItsNameAndSaysSoInItsItemStatus) {
    OpenEditor& e = *editor;
    const Seen& foot = find(uia::control::check_box, "Skarnvel");
    auto toggle = pattern_of<uia::IToggleProvider>(foot, UIA_TogglePatternId, uia::iid_toggle);
    ASSERT_TRUE(toggle);
    std::vector<const Seen*> knobs;
    for (const Seen& s : all)
        if (s.type == uia::control::slider) knobs.push_back(&s);
    ASSERT_GE(knobs.size(), 10u);
    e.bridge->assume_listening(true);
    for (const char* status : {"bypassed", ""}) {
        SCOPED_TRACE(*status != 0 ? "bypassed" : "engaged again");
        const auto before = e.bridge->events();
        EXPECT_EQ(toggle->Toggle(), S_OK);
        e.frames(3);
        e.take(pid::bypass);
        const auto after = e.bridge->events();
        for (const Seen* seen : knobs) {
            const Seen& k = *seen;
            EXPECT_EQ(text_property(simple_of(k).p, UIA_NamePropertyId), k.name);
            EXPECT_EQ(text_property(simple_of(k).p, UIA_ItemStatusPropertyId), status) << k.name;
            int changed = 0;
            for (std::size_t i = before.order.size(); i < after.order.size(); ++i)
                changed += after.order[i] == std::pair<long, ImGuiID>{UIA_ItemStatusPropertyId, kit_id(k)} ? 1 : 0;
            EXPECT_EQ(changed, 1) << k.name;
        }
        for (std::size_t i = before.order.size(); i < after.order.size(); ++i)
            EXPECT_NE(after.order[i].first, UIA_NamePropertyId) << "element " << after.order[i].second;
    }
}

// The footswitch keeps its name and says its state as the face words it, as its item status;
// the focus dropped from a control (Escape) arrives on the window, so the next one is announced.
TEST_F(WindowsUiAutomationProviders, TheFootswitchSaysItsStateAndADroppedFocusArrivesOnTheWindow) {
    OpenEditor& e = *editor;
    e.bridge->assume_listening(true);
    const Seen& foot = find(uia::control::check_box, "Skarnvel");
    EXPECT_EQ(text_property(simple_of(foot).p, UIA_ItemStatusPropertyId), "engaged");
    auto toggle = pattern_of<uia::IToggleProvider>(foot, UIA_TogglePatternId, uia::iid_toggle);
    ASSERT_TRUE(toggle);
    EXPECT_EQ(toggle->Toggle(), S_OK);
    e.frames(3);
    e.take(pid::bypass);
    EXPECT_EQ(text_property(simple_of(foot).p, UIA_ItemStatusPropertyId), "bypassed");
    EXPECT_EQ(text_property(simple_of(foot).p, UIA_NamePropertyId), "Skarnvel");

    const Seen& knob = find(uia::control::slider, "CHAIN DRIVE DISTORTION");
    EXPECT_EQ(knob.fragment->SetFocus(), S_OK);
    e.frames(3);
    const std::size_t from = e.bridge->events().order.size();
    e.window->key({.imgui_key = ImGuiKey_Escape});
    e.window->key({.imgui_key = ImGuiKey_Escape, .down = false});
    e.frames(3);
    EXPECT_EQ(int_property(simple_of(knob).p, UIA_HasKeyboardFocusPropertyId), 0);
    std::vector<std::pair<long, ImGuiID>> focus;
    const auto order = e.bridge->events().order;
    for (std::size_t k = from; k < order.size(); ++k)
        if (order[k].first == 0) focus.push_back(order[k]);
    EXPECT_EQ(focus, (std::vector<std::pair<long, ImGuiID>>{{0, 0}})) << "one focus event, on the window";
}

TEST_F(WindowsUiAutomationProviders, TheTwoViewOptionsAreToggles) {
    int view_options = 0;
    for (const Seen& s : all)
        if (s.type == uia::control::check_box && s.name.rfind("Skarnvel", 0) != 0)
            view_options += pattern_of<uia::IToggleProvider>(s, UIA_TogglePatternId, uia::iid_toggle) ? 1 : 0;
    EXPECT_EQ(view_options, 2);
}

// The voicing: segments named by their voicing alone in a group named once, their selection
// container; selecting "Swedish" selects it alone.
TEST_F(WindowsUiAutomationProviders, SelectingAVoicingSelectsItAloneInItsGroup) {
    OpenEditor& e = *editor;
    e.bridge->assume_listening(true);
    const Seen& swedish = find(uia::control::radio_button, "Swedish");
    EXPECT_EQ(swedish.name, "SWEDISH");
    const Seen& group = find(uia::control::group, "Skarnvel mode");
    EXPECT_EQ(group.name, "Skarnvel mode");
    EXPECT_FALSE(group.focusable);
    std::vector<std::string> segments;
    Ref<IRawElementProviderFragment> child;
    group.fragment->Navigate(NavigateDirection_FirstChild, child.out());
    while (child && segments.size() < 10) {
        Ref<IRawElementProviderFragment> next;
        child->Navigate(NavigateDirection_NextSibling, next.out());
        segments.push_back(read(std::move(child)).name);
        child = std::move(next);
    }
    EXPECT_EQ(segments, (std::vector<std::string>{"CLASSIC", "SWEDISH", "RUPTURE"}));
    auto item = pattern_of<uia::ISelectionItemProvider>(swedish, UIA_SelectionItemPatternId, uia::iid_selection_item);
    ASSERT_TRUE(item);
    BOOL selected = TRUE;
    item->get_IsSelected(&selected);
    EXPECT_FALSE(selected);
    Ref<IRawElementProviderSimple> container;
    ASSERT_EQ(item->get_SelectionContainer(container.out()), S_OK);
    ASSERT_TRUE(container);
    EXPECT_EQ(int_property(container.p, UIA_ControlTypePropertyId), uia::control::group);
    EXPECT_EQ(item->AddToSelection(), uia::invalid_operation) << "one voicing at a time";
    EXPECT_EQ(item->Select(), S_OK);
    e.frames(3);
    const auto voicing = e.take(pid::mode);
    ASSERT_EQ(voicing.size(), 3u);
    EXPECT_EQ(voicing.front().kind, 'b');
    EXPECT_EQ(voicing.back().kind, 'e');
    item->get_IsSelected(&selected);
    EXPECT_TRUE(selected);
    auto selection = query<uia::ISelectionProvider>(container.p, uia::iid_selection);
    ASSERT_TRUE(selection);
    SAFEARRAY* chosen = nullptr;
    ASSERT_EQ(selection->GetSelection(&chosen), S_OK);
    ASSERT_NE(chosen, nullptr);
    LONG upper = -1;
    SafeArrayGetUBound(chosen, 1, &upper);
    EXPECT_EQ(upper, 0) << "exactly one selected";
    SafeArrayDestroy(chosen);
}

// The preset row expands into the menu; the rows are selection items of a list, the change of
// structure is raised, and a row that is gone once the menu closed answers as gone.
TEST_F(WindowsUiAutomationProviders, ThePresetRowExpandsIntoItsMenuOfRows) {
    OpenEditor& e = *editor;
    e.bridge->assume_listening(true);
    const Seen& preset = find(uia::control::combo_box, "Preset");
    EXPECT_EQ(preset.name, "Preset");
    auto expand =
        pattern_of<uia::IExpandCollapseProvider>(preset, UIA_ExpandCollapsePatternId, uia::iid_expand_collapse);
    ASSERT_TRUE(expand);
    int open = -1;
    expand->get_ExpandCollapseState(&open);
    EXPECT_EQ(open, uia::collapsed);
    const long structure = e.bridge->events().structure;
    EXPECT_EQ(expand->Expand(), S_OK);
    e.frames(3);
    expand->get_ExpandCollapseState(&open);
    EXPECT_EQ(open, uia::expanded);
    EXPECT_GT(e.bridge->events().structure, structure) << "structure changed when the menu opened";
    const std::vector<Seen> with_menu = e.tree();
    const Seen* list = nullptr;
    for (const Seen& s : with_menu)
        if (s.type == uia::control::list) list = &s;
    ASSERT_NE(list, nullptr);
    int rows = 0;
    for (const Seen& s : with_menu) rows += s.type == uia::control::list_item ? 1 : 0;
    EXPECT_GE(rows, 2);
    const Seen* row = find_seen(with_menu, uia::control::list_item, "");
    ASSERT_NE(row, nullptr);
    Ref<IRawElementProviderFragment> row_held;
    row->fragment->QueryInterface(uia::iid_fragment, reinterpret_cast<void**>(row_held.out()));
    EXPECT_EQ(expand->Collapse(), S_OK);
    e.frames(3);
    expand->get_ExpandCollapseState(&open);
    EXPECT_EQ(open, uia::collapsed);
    // A menu row that is gone answers as gone.
    UiaRect gone{};
    EXPECT_EQ(row_held->get_BoundingRectangle(&gone), uia::element_not_available);
}

// A row chosen with the focus on it: the menu closes and the focus goes back to the preset row,
// whose value (as a combo box's) is the chosen preset. The window's structure changes before
// the focus arrives, and the collapse follows the focus.
TEST_F(WindowsUiAutomationProviders, ChoosingARowPutsTheFocusBackOnThePresetRow) {
    OpenEditor& e = *editor;
    e.bridge->assume_listening(true);
    const Seen& preset = find(uia::control::combo_box, "Preset");
    auto value = pattern_of<uia::IValueProvider>(preset, UIA_ValuePatternId, uia::iid_value);
    auto expand =
        pattern_of<uia::IExpandCollapseProvider>(preset, UIA_ExpandCollapsePatternId, uia::iid_expand_collapse);
    ASSERT_TRUE(value);
    ASSERT_TRUE(expand);
    auto shown = [&] {
        BSTR b = nullptr;
        std::string out = value->get_Value(&b) == S_OK ? narrow(b) : "<none>";
        SysFreeString(b);
        return out;
    };
    EXPECT_EQ(shown(), "Current settings");
    EXPECT_EQ(expand->Expand(), S_OK);
    e.frames(3);
    const std::vector<Seen> with_menu = e.tree();
    const Seen* row = find_seen(with_menu, uia::control::list_item, "Bone Saw");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->fragment->SetFocus(), S_OK);
    e.frames(3);
    auto item = pattern_of<uia::ISelectionItemProvider>(*row, UIA_SelectionItemPatternId, uia::iid_selection_item);
    ASSERT_TRUE(item);
    const std::size_t from = e.bridge->events().order.size();
    EXPECT_EQ(item->Select(), S_OK);
    e.frames(3);
    int open = -1;
    expand->get_ExpandCollapseState(&open);
    EXPECT_EQ(open, uia::collapsed);
    EXPECT_EQ(int_property(simple_of(preset).p, UIA_HasKeyboardFocusPropertyId), 1);
    EXPECT_EQ(text_property(simple_of(preset).p, UIA_NamePropertyId), "Preset");
    EXPECT_EQ(shown(), "Bone Saw");
    const auto order = e.bridge->events().order;
    std::vector<std::string> heard;
    for (std::size_t k = from; k < order.size(); ++k) {
        const auto [what, id] = order[k];
        if (what == -1 && (heard.empty() || heard.back() != "structure")) heard.push_back("structure");
        if (what == 0) heard.push_back(id == kit_id(preset) ? "focus on the preset row" : "focus elsewhere");
        if (what == UIA_ExpandCollapseExpandCollapseStatePropertyId && id == kit_id(preset))
            heard.push_back("collapsed");
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"structure", "focus on the preset row", "collapsed"}));
}

// A hidden editor's controls are off-screen, and take no actions.
TEST_F(WindowsUiAutomationProviders, AHiddenEditorsControlsAreOffscreenAndTakeNoActions) {
    OpenEditor& e = *editor;
    e.bridge->assume_listening(true);
    const Seen& distortion_seen = find(uia::control::slider, "DISTORTION");
    auto range = pattern_of<uia::IRangeValueProvider>(distortion_seen, UIA_RangeValuePatternId, uia::iid_range_value);
    ASSERT_TRUE(range);
    e.window->hide();
    EXPECT_EQ(int_property(simple_of(distortion_seen).p, UIA_IsOffscreenPropertyId), 1);
    EXPECT_EQ(range->SetValue(0.2), uia::invalid_operation);
    e.window->show();
    e.frames(2);
}

// Closing the editor: what a client still holds answers "not available".
TEST_F(WindowsUiAutomationProviders, AClosedEditorsElementsAnswerNotAvailable) {
    OpenEditor& e = *editor;
    e.bridge->assume_listening(true);
    auto root = e.root();
    ASSERT_TRUE(root);
    const Seen& distortion_seen = find(uia::control::slider, "DISTORTION");
    auto range = pattern_of<uia::IRangeValueProvider>(distortion_seen, UIA_RangeValuePatternId, uia::iid_range_value);
    auto distortion_simple = simple_of(distortion_seen);
    const Seen& foot = find(uia::control::check_box, "Skarnvel");
    auto invoke = pattern_of<uia::IInvokeProvider>(foot, UIA_InvokePatternId, uia::iid_invoke);
    ASSERT_TRUE(range);
    ASSERT_TRUE(invoke);
    e.window.reset();
    EXPECT_EQ(range->SetValue(0.5), uia::element_not_available);
    EXPECT_EQ(invoke->Invoke(), uia::element_not_available);
    VARIANT name;
    VariantInit(&name);
    EXPECT_EQ(distortion_simple->GetPropertyValue(UIA_NamePropertyId, &name), uia::element_not_available);
    Ref<IRawElementProviderFragment> nowhere;
    EXPECT_EQ(root->Navigate(NavigateDirection_FirstChild, nowhere.out()), uia::element_not_available);
    EXPECT_FALSE(nowhere);
}

}  // namespace
