// What changed in the kit's accessibility tree (ui/a11y.h) from one frame to the next, found
// once for every screen-reader bridge. The bridges translate the list into their platform's
// events and work nothing out on their own, so a field a client can see is compared in one
// place and reaches every platform alike.
//
// The tree: a node stands under the combo box or group its `owner` names (the rows of an open
// list, the radio buttons of a selector), or at the top when that parent is not in the frame;
// every other node is at the top. Nodes
// are one object from frame to frame while their id, role and place stay: a node that changes
// its role or moves to another parent is removed and added again, as a client must forget
// what it held of it. Tree order is parents before children: the top nodes in the order they
// were drawn, then each combo box's rows, breadth first. A node no top node leads to (owners
// that go round in a circle) is in no one's tree and changes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/a11y.h"

namespace skarnvel::access {

using ui::a11y::Node;

// Everything a client on any platform can see of a node is equal in the two.
[[nodiscard]] bool same_node(const Node& a, const Node& b) noexcept;
// Both frames hold the same nodes, in the same order, alike in all a client sees.
[[nodiscard]] bool same_frame(const std::vector<Node>& a, const std::vector<Node>& b) noexcept;

// The name a reader announces: the part of the text that stays (a knob's label without its
// value), or the whole text where nothing in it moves.
[[nodiscard]] const std::string& name_of(const Node& n) noexcept;
// The combo box whose list holds `n`, or the group `n` belongs to, in `nodes`; null when `n`
// stands at the top.
[[nodiscard]] const Node* owner_of(const std::vector<Node>& nodes, const Node& n) noexcept;
// The nodes of the tree, parents before their children.
[[nodiscard]] std::vector<const Node*> tree_order(const std::vector<Node>& nodes);

struct Change {
    enum class Kind : std::uint8_t {
        Removed,      // gone, or replaced (another role or parent): `before` only
        Added,        // new, or the replacement: `now` only
        Name,         // name_of() changed
        Status,       // the state readers hear after the name (Node::status)
        Text,         // the whole text changed (a knob's moves with its value)
        Value,        // the number of a node that has one
        Checked,      // the checked state of a node that has one
        Selected,     // a radio button's or a row's selection
        Expanded,     // a combo box's list opened or closed
        FocusLost,    // `now` null when the focused node itself is gone
        FocusGained,  // `before` null when the node is new
        // The focus left every control (Escape, a click on nothing, its node gone) and arrived
        // nowhere: the window itself holds it now. `before` is the node that had it.
        FocusToWindow,
    };
    Kind kind = Kind::Added;
    const Node* before = nullptr;  // in the earlier frame
    const Node* now = nullptr;     // in this frame
};

// What changed from `before` to `now`, in the order clients are told: first the focus leaving
// nodes that are about to go (a reader must hear it from an object that still exists); then
// what is gone, children before their parents; then, in tree order, each node's addition or
// the changes of its fields (in the order of Change::Kind); then the focus arriving (at most
// once), so a reader that follows it never meets an object already removed; last, when the node
// that takes the focus also opened or closed its list, that change (readers present it only on
// the object with the focus); or, when no node has the focus any more, the window taking it
// (readers that keep their place on the last focused object would otherwise hear nothing when
// the focus comes back to it). The changes point into the two vectors, which must
// outlive them. A node's bounds and actions are no change of their own: clients read them
// when they ask.
[[nodiscard]] std::vector<Change> changes(const std::vector<Node>& before, const std::vector<Node>& now);

}  // namespace skarnvel::access
