#include "access/changes.h"

#include <algorithm>

namespace skarnvel::access {

using ui::a11y::Role;

namespace {

bool same_rect(const ui::Rect& a, const ui::Rect& b) noexcept {
    return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
}

bool holds_children(const Node& n) noexcept { return n.role == Role::ComboBox || n.role == Role::Group; }

// The same object in both frames: the same id, role and parent.
struct Place {
    const Node* node;
    ImGuiID parent;  // 0 at the top
};

std::vector<Place> places(const std::vector<Node>& nodes) {
    std::vector<Place> out;
    for (const Node* n : tree_order(nodes)) {
        const Node* up = owner_of(nodes, *n);
        out.push_back({n, up != nullptr ? up->id : 0});
    }
    return out;
}

const Node* counterpart(const std::vector<Place>& in, const Place& p) noexcept {
    for (const Place& q : in)
        if (q.node->id == p.node->id && q.node->role == p.node->role && q.parent == p.parent) return q.node;
    return nullptr;
}

// The changes of one node's fields, in the order of Change::Kind.
void fields(std::vector<Change>& out, const Node& b, const Node& n) {
    using Kind = Change::Kind;
    auto add = [&](Kind k) { out.push_back({k, &b, &n}); };
    if (name_of(b) != name_of(n)) add(Kind::Name);
    if (b.status != n.status) add(Kind::Status);
    if (b.text != n.text) add(Kind::Text);
    if (n.value && b.value != n.value) add(Kind::Value);
    if (n.checked && b.checked != n.checked) add(Kind::Checked);
    if (b.selected != n.selected) add(Kind::Selected);
    if (b.expanded.value_or(false) != n.expanded.value_or(false)) add(Kind::Expanded);
    if (b.focused && !n.focused) add(Kind::FocusLost);
}

}  // namespace

bool same_node(const Node& a, const Node& b) noexcept {
    return a.id == b.id && a.role == b.role && a.text == b.text && a.name == b.name && a.value_text == b.value_text &&
           a.status == b.status && a.value == b.value && a.min == b.min && a.max == b.max && a.step == b.step &&
           a.checked == b.checked && a.selected == b.selected && a.focused == b.focused && a.expanded == b.expanded &&
           a.owner == b.owner && a.actions == b.actions && same_rect(a.bounds, b.bounds);
}

bool same_frame(const std::vector<Node>& a, const std::vector<Node>& b) noexcept {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), same_node);
}

const std::string& name_of(const Node& n) noexcept { return n.name.empty() ? n.text : n.name; }

const Node* owner_of(const std::vector<Node>& nodes, const Node& n) noexcept {
    if (n.owner == 0) return nullptr;
    for (const Node& c : nodes)
        if (c.id == n.owner && holds_children(c)) return &c;
    return nullptr;  // an owner that is not there, or holds nothing: the node stands at the top
}

std::vector<const Node*> tree_order(const std::vector<Node>& nodes) {
    std::vector<const Node*> out;
    for (const Node& n : nodes)
        if (owner_of(nodes, n) == nullptr) out.push_back(&n);
    // Each node has one parent, so a node is reached once; the loop ends with the tree.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (!holds_children(*out[i])) continue;
        for (const Node& n : nodes)
            if (owner_of(nodes, n) == out[i]) out.push_back(&n);
    }
    return out;
}

std::vector<Change> changes(const std::vector<Node>& before, const std::vector<Node>& now) {
    using Kind = Change::Kind;
    std::vector<Change> out;
    const std::vector<Place> old = places(before), current = places(now);
    // A focused node that goes (or is replaced) loses the focus while it still exists.
    for (const Place& p : old)
        if (p.node->focused && counterpart(current, p) == nullptr) out.push_back({Kind::FocusLost, p.node, nullptr});
    for (std::size_t i = old.size(); i-- > 0;)
        if (counterpart(current, old[i]) == nullptr) out.push_back({Kind::Removed, old[i].node, nullptr});
    const Node* gained = nullptr;
    const Node* gained_before = nullptr;
    const Node* held = nullptr;  // the node that had the focus in the earlier frame
    for (const Place& p : old)
        if (p.node->focused && held == nullptr) held = p.node;
    bool focus_now = false;
    for (const Place& p : current) {
        const Node& n = *p.node;
        const Node* b = counterpart(old, p);
        if (b == nullptr)
            out.push_back({Kind::Added, nullptr, &n});
        else
            fields(out, *b, n);
        focus_now = focus_now || n.focused;
        if (n.focused && (b == nullptr || !b->focused)) {
            gained = &n;
            gained_before = b;
        }
    }
    if (gained != nullptr) {
        out.push_back({Kind::FocusGained, gained_before, gained});
        // Readers present a list opening or closing only on the object that has the focus: a
        // combo box that takes the focus as its list closes (a row chosen) collapses after it.
        const auto collapse = std::find_if(
            out.begin(), out.end(), [&](const Change& c) { return c.kind == Kind::Expanded && c.now == gained; });
        if (collapse != out.end()) std::rotate(collapse, collapse + 1, out.end());
    } else if (held != nullptr && !focus_now) {
        out.push_back({Kind::FocusToWindow, held, nullptr});
    }
    return out;
}

}  // namespace skarnvel::access
