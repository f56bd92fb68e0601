// The changes the screen-reader bridges translate: which are found, and in which order.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "access/changes.h"

namespace skarnvel::access {
namespace {

using ui::a11y::Role;
using Kind = Change::Kind;

const char* kind_name(Kind k) {
    switch (k) {
        case Kind::Removed:
            return "removed";
        case Kind::Added:
            return "added";
        case Kind::Name:
            return "name";
        case Kind::Status:
            return "status";
        case Kind::Text:
            return "text";
        case Kind::Value:
            return "value";
        case Kind::Checked:
            return "checked";
        case Kind::Selected:
            return "selected";
        case Kind::Expanded:
            return "expanded";
        case Kind::FocusLost:
            return "focus-lost";
        case Kind::FocusGained:
            return "focus-gained";
        case Kind::FocusToWindow:
            return "focus-to-window";
    }
    return "?";
}

bool in(const std::vector<Node>& nodes, const Node* n) {
    for (const Node& m : nodes)
        if (&m == n) return true;
    return false;
}

// "kind id" per change, in order; each change's nodes checked against its kind on the way.
std::vector<std::string> listed(const std::vector<Node>& before, const std::vector<Node>& now) {
    std::vector<std::string> out;
    for (const Change& c : changes(before, now)) {
        const Node* n = c.now != nullptr ? c.now : c.before;
        EXPECT_NE(n, nullptr);
        if (n == nullptr) continue;
        EXPECT_TRUE(c.kind != Kind::Removed || c.now == nullptr);
        EXPECT_TRUE(c.kind != Kind::Added || c.before == nullptr);
        EXPECT_TRUE(c.before == nullptr || in(before, c.before));
        EXPECT_TRUE(c.now == nullptr || in(now, c.now));
        EXPECT_TRUE(c.before == nullptr || c.now == nullptr || c.before->id == c.now->id);
        out.push_back(std::string(kind_name(c.kind)) + " " + std::to_string(n->id));
    }
    return out;
}

Node node(ImGuiID id, Role role, std::string text, ImGuiID owner = 0) {
    Node n;
    n.id = id;
    n.role = role;
    n.text = std::move(text);
    n.owner = owner;
    n.bounds = {{static_cast<float>(id), 0.0f}, {static_cast<float>(id) + 1.0f, 1.0f}};
    return n;
}

// A small face: a knob, the footswitch, a voicing segment in its group (drawn last) and the
// preset selector.
std::vector<Node> face() {
    Node knob = node(1, Role::Slider, "DISTORTION 50 %");
    knob.name = "DISTORTION";
    knob.value_text = "50 %";
    knob.value = 0.5;
    Node footswitch = node(2, Role::CheckBox, "Skarnvel engaged");
    footswitch.name = "Skarnvel";
    footswitch.checked = true;
    Node segment = node(3, Role::RadioButton, "Voicing: Swedish", 6);
    segment.name = "Swedish";
    Node presets = node(4, Role::ComboBox, "Preset, Bone Saw");
    presets.name = "Preset";
    presets.value_text = "Bone Saw";
    presets.expanded = false;
    return {knob, footswitch, segment, presets, node(6, Role::Group, "Voicing")};
}

// The same face with its preset list open: two rows under the selector, the first chosen.
std::vector<Node> face_with_menu() {
    std::vector<Node> f = face();
    f[3].expanded = true;
    Node first = node(10, Role::ListItem, "Bone Saw", 4);
    first.selected = true;
    f.insert(f.begin() + 4, {first, node(11, Role::ListItem, "Glass Wolf", 4)});
    return f;
}

TEST(AccessChanges, EveryFieldAClientSeesMakesTwoNodesDiffer) {
    const Node base = face()[0];
    const std::vector<std::function<void(Node&)>> edits = {
        [](Node& n) { n.id = 9; },
        [](Node& n) { n.role = Role::Button; },
        [](Node& n) { n.text = "DISTORTION 51 %"; },
        [](Node& n) { n.name = "DRIVE"; },
        [](Node& n) { n.value_text = "51 %"; },
        [](Node& n) { n.status = "bypassed"; },
        [](Node& n) { n.value = 0.51; },
        [](Node& n) { n.min = 0.1; },
        [](Node& n) { n.max = 0.9; },
        [](Node& n) { n.step = 0.01; },
        [](Node& n) { n.checked = false; },
        [](Node& n) { n.selected = true; },
        [](Node& n) { n.focused = true; },
        [](Node& n) { n.expanded = false; },
        [](Node& n) { n.owner = 4; },
        [](Node& n) { n.actions = ui::a11y::bit(ui::a11y::Action::Focus); },
        [](Node& n) { n.bounds.min.x += 1; },
        [](Node& n) { n.bounds.min.y += 1; },
        [](Node& n) { n.bounds.max.x += 1; },
        [](Node& n) { n.bounds.max.y += 1; },
    };
    EXPECT_TRUE(same_node(base, base));
    for (std::size_t i = 0; i < edits.size(); ++i) {
        Node other = base;
        edits[i](other);
        EXPECT_FALSE(same_node(base, other)) << "edit " << i;
        EXPECT_FALSE(same_frame({base}, {other})) << "edit " << i;
    }
    EXPECT_TRUE(same_frame(face(), face()));
    std::vector<Node> reordered = face();
    std::swap(reordered[0], reordered[1]);
    EXPECT_FALSE(same_frame(face(), reordered));
    EXPECT_FALSE(same_frame(face(), {}));
}

TEST(AccessChanges, EachFieldIsReportedAsWhatMovedInIt) {
    const struct {
        const char* what;
        std::function<void(std::vector<Node>&)> edit;
        std::vector<std::string> expected;
    } cases[] = {
        {"nothing a client hears of", [](std::vector<Node>& f) { f[0].bounds.max.x += 5; }, {}},
        // A knob's value moves its text and number; its name stays.
        {"knob turned",
         [](std::vector<Node>& f) {
             f[0].text = "DISTORTION 80 %";
             f[0].value_text = "80 %";
             f[0].value = 0.8;
         },
         {"text 1", "value 1"}},
        // A state in the text: the name stays and the state is said once, as the state.
        {"footswitch pressed",
         [](std::vector<Node>& f) {
             f[1].text = "Skarnvel bypassed";
             f[1].checked = false;
         },
         {"text 2", "checked 2"}},
        // Bypassing the face puts a state into a knob's text: its name stays, the state is said
        // apart, once (and once more as it goes).
        {"face bypassed",
         [](std::vector<Node>& f) {
             f[0].text = "DISTORTION 50 %, bypassed";
             f[0].status = "bypassed";
         },
         {"status 1", "text 1"}},
        // Where there is no stable part, the whole text is the name.
        {"group renamed", [](std::vector<Node>& f) { f[4].text = "Mode"; }, {"name 6", "text 6"}},
        {"segment chosen", [](std::vector<Node>& f) { f[2].selected = true; }, {"selected 3"}},
        {"no checked state to change", [](std::vector<Node>& f) { f[2].checked.reset(); }, {}},
        {"focus moved",
         [](std::vector<Node>& f) {
             f[0].focused = false;
             f[2].focused = true;
         },
         {"focus-lost 1", "focus-gained 3"}},
    };
    for (const auto& c : cases) {
        std::vector<Node> before = face();
        before[0].focused = true;
        std::vector<Node> now = before;
        c.edit(now);
        EXPECT_EQ(listed(before, now), c.expected) << c.what;
    }
    EXPECT_TRUE(changes(face(), face()).empty());
}

TEST(AccessChanges, AListOpensUnderItsComboBoxAndClosesChildrenFirst) {
    const std::vector<Node> closed = face(), open = face_with_menu();
    EXPECT_EQ(listed(closed, open), (std::vector<std::string>{"expanded 4", "added 10", "added 11"}));
    EXPECT_EQ(listed(open, closed), (std::vector<std::string>{"removed 11", "removed 10", "expanded 4"}));
    // Children come after every top node in tree order, though drawn before some of them: the
    // segment drawn before its group, the rows before the last ones.
    std::vector<Node> drawn = open;
    drawn.push_back(node(5, Role::Button, "HELP"));
    std::vector<ImGuiID> order;
    for (const Node* n : tree_order(drawn)) order.push_back(n->id);
    EXPECT_EQ(order, (std::vector<ImGuiID>{1, 2, 4, 6, 5, 10, 11, 3}));
    EXPECT_EQ(owner_of(drawn, drawn[4]), &drawn[3]);
    EXPECT_EQ(owner_of(drawn, drawn[2]), &drawn[6]);
    EXPECT_EQ(owner_of(drawn, drawn[0]), nullptr);
}

TEST(AccessChanges, ANodeThatChangesItsRoleOrParentIsReplaced) {
    const std::vector<Node> open = face_with_menu();
    // The selector gone: its rows stand at the top now, and so are new objects.
    std::vector<Node> orphaned = open;
    orphaned.erase(orphaned.begin() + 3);
    EXPECT_EQ(listed(open, orphaned),
              (std::vector<std::string>{"removed 11", "removed 10", "removed 4", "added 10", "added 11"}));
    // An owner that is no combo box or group holds nothing.
    std::vector<Node> retyped = open;
    retyped[3].role = Role::Button;
    EXPECT_EQ(listed(open, retyped),
              (std::vector<std::string>{"removed 11", "removed 10", "removed 4", "added 4", "added 10", "added 11"}));
    // A segment whose group went: a new object at the top, its focus lost while the old one stands.
    std::vector<Node> grouped = face();
    grouped[2].focused = true;
    std::vector<Node> ungrouped = grouped;
    ungrouped.pop_back();
    EXPECT_EQ(listed(grouped, ungrouped),
              (std::vector<std::string>{"focus-lost 3", "removed 3", "removed 6", "added 3", "focus-gained 3"}));
}

TEST(AccessChanges, TheFocusLeavesWhatWentAndArrivesLast) {
    std::vector<Node> open = face_with_menu();
    open[5].focused = true;  // on the second row
    // A row chosen: the list closes, the focus goes back to the selector, which shows the preset.
    // The row loses the focus before it goes, the focus arrives after every removal, and the
    // collapse follows the focus to the selector.
    std::vector<Node> closed = face();
    closed[3].focused = true;
    closed[3].text = "Preset, Glass Wolf";
    closed[3].value_text = "Glass Wolf";
    EXPECT_EQ(listed(open, closed), (std::vector<std::string>{"focus-lost 11", "removed 11", "removed 10", "text 4",
                                                              "focus-gained 4", "expanded 4"}));
    // Focus on a new node: gained with nothing before it.
    std::vector<Node> reopened = face_with_menu();
    reopened[4].focused = true;
    const auto found = changes(face(), reopened);
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.back().kind, Kind::FocusGained);
    EXPECT_EQ(found.back().before, nullptr);
    EXPECT_EQ(found.back().now, &reopened[4]);
}

TEST(AccessChanges, FocusDroppedFromEveryControlGoesToTheWindow) {
    std::vector<Node> focused = face();
    focused[1].focused = true;
    // Escape: the node stays, loses the focus, and the window holds it.
    EXPECT_EQ(listed(focused, face()), (std::vector<std::string>{"focus-lost 2", "focus-to-window 2"}));
    // The focused node gone with nothing focused after it: the same, after the removal.
    std::vector<Node> without = face();
    without.erase(without.begin() + 1);
    EXPECT_EQ(listed(focused, without), (std::vector<std::string>{"focus-lost 2", "removed 2", "focus-to-window 2"}));
    // The focus moving from one control to another, or staying, never passes through the window.
    std::vector<Node> moved = face();
    moved[0].focused = true;
    EXPECT_EQ(listed(focused, moved), (std::vector<std::string>{"focus-lost 2", "focus-gained 1"}));
    EXPECT_EQ(listed(focused, focused), std::vector<std::string>{});
    // From the window back to a control: an ordinary arrival.
    EXPECT_EQ(listed(face(), focused), std::vector<std::string>{"focus-gained 2"});
}

TEST(AccessChanges, OwnersInACircleLeadNowhereAndBreakNothing) {
    std::vector<Node> before = face();
    before.push_back(node(20, Role::ComboBox, "a", 21));
    before.push_back(node(21, Role::ComboBox, "b", 20));
    before.push_back(node(22, Role::ComboBox, "c", 22));
    EXPECT_EQ(tree_order(before).size(), 5u);
    std::vector<Node> now = before;
    now[5].text = "A";
    now[6].focused = true;
    EXPECT_TRUE(changes(before, now).empty());
    EXPECT_EQ(listed(before, face()), std::vector<std::string>{});
    // Junk a bridge may be handed: no nodes, or nodes with the same id twice.
    EXPECT_EQ(listed({}, face()), (std::vector<std::string>{"added 1", "added 2", "added 4", "added 6", "added 3"}));
    EXPECT_EQ(listed(face(), {}),
              (std::vector<std::string>{"removed 3", "removed 6", "removed 4", "removed 2", "removed 1"}));
    std::vector<Node> twice = face();
    twice.push_back(twice[0]);
    EXPECT_NO_FATAL_FAILURE(listed(twice, face()));
}

}  // namespace
}  // namespace skarnvel::access
