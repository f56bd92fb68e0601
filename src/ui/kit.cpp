/*
 * Keeps the kit's state inside each Dear ImGui context and runs focus, keys, tooltips, wake
 * requests and assistive requests from it. The first call to kit() creates the state and adds
 * three context hooks: one resets the per-frame data when a frame starts, one settles focus when
 * it ends, one frees the state with the context. Between these, widgets register their ids, mark
 * keys as used and fill the accessibility tree. What arrives from outside, such as pointer motion
 * and requests, waits in pending fields until the next frame starts. Results stay readable after a
 * frame until the next one begins.
 */
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "ui/a11y.h"
#include "ui/input.h"
#include "ui/interact.h"
#include "ui/kit_state.h"

namespace skarnvel::ui {
namespace detail {
namespace {

// Owner tag of the kit's hooks; the Shutdown hook carries the state.
constexpr ImGuiID kit_owner = 0x534b4e56u;

// Resets what belongs to one frame and moves pending input into it. Focus, open drags and the
// invisible depth are left alone because they outlive a frame. With several focus requests
// waiting, the last one wins.
void start_frame(KitState& k, int frame) {
    k.frame = frame;
    k.order.clear();
    k.key_used = false;
    k.pointer_claimed = false;
    k.tooltip.clear();
    k.wake = -1.0;
    k.motion = k.motion_pending;
    k.motion_valid = k.motion_pending_valid;
    k.motion_pending = {0.0f, 0.0f};
    k.motion_pending_valid = false;
    k.tree.clear();
    k.current.clear();
    // Clearing first and then swapping leaves pending empty, so each request is served in one
    // frame, and one made while widgets run waits for the next.
    k.current.swap(k.pending);
    for (const auto& r : k.current) {
        if (r.action == a11y::Action::Focus) k.focused = r.id;
    }
}

// The kit's own keys lie past the end of KeyMap, so they index KeysDown directly; named keys go
// through the map.
bool pressed(ImGuiContext& g, ImGuiKey key, bool repeat = true) {
    if (key >= ImGuiKey_COUNT && key < kit_key_count) return ImGui::IsKeyPressed(key, repeat);
    return key >= 0 && key < ImGuiKey_COUNT && ImGui::IsKeyPressed(g.IO.KeyMap[key], repeat);
}

// Tab, Shift+Tab, Escape and clicks on nothing, over the complete tab order of the frame.
void finish_frame(ImGuiContext& g, KitState& k) {
    const ImGuiIO& io = g.IO;
    // Focus on a widget that was not shown in this frame goes nowhere: drop it.
    if (k.focused != 0 && std::find(k.order.begin(), k.order.end(), k.focused) == k.order.end()) k.focused = 0;
    // Focus on a vanished widget is already dropped here, so Tab then starts at the first stop, or
    // at the last with Shift.
    if (pressed(g, ImGuiKey_Tab) && !io.KeyCtrl && !io.KeySuper && !io.KeyAlt && !k.order.empty()) {
        const auto n = static_cast<std::ptrdiff_t>(k.order.size());
        const auto it = std::find(k.order.begin(), k.order.end(), k.focused);
        std::ptrdiff_t i;
        if (it == k.order.end()) {
            i = io.KeyShift ? n - 1 : 0;
        } else {
            // Adding n - 1 before the modulo steps back without a negative index. With three
            // stops, Shift+Tab from 0 gives (0 + 2) % 3 = 2, and Tab from 2 gives 3 % 3 = 0.
            i = (it - k.order.begin() + (io.KeyShift ? n - 1 : 1)) % n;
        }
        k.focused = k.order[static_cast<std::size_t>(i)];
        k.key_used = true;
    }
    // Escape leaves the controls, unless a widget used it (a menu it closed).
    if (pressed(g, ImGuiKey_Escape) && k.focused != 0 && !k.key_used) {
        k.focused = 0;
        k.key_used = true;
    }
    // This runs last, so a press that no focusable widget took clears focus even if Tab moved it
    // in the same frame.
    if (io.MouseClicked[0] && !k.pointer_claimed) k.focused = 0;
}

void on_new_frame(ImGuiContext* ctx, ImGuiContextHook* hook) {
    start_frame(*static_cast<KitState*>(hook->UserData), ctx->FrameCount);
}
void on_end_frame(ImGuiContext* ctx, ImGuiContextHook* hook) {
    finish_frame(*ctx, *static_cast<KitState*>(hook->UserData));
}
// The pointer is nulled because kit() takes a hook with user data for live state.
void on_shutdown(ImGuiContext*, ImGuiContextHook* hook) {
    delete static_cast<KitState*>(hook->UserData);
    hook->UserData = nullptr;
}

}  // namespace

// Finds the state through the Shutdown hook alone, so that hook must keep its owner tag and user
// data. Needs a current context, hence the checks in callers that may run without one.
KitState& kit() {
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    IM_ASSERT(ctx != nullptr && "the widget kit needs a current Dear ImGui context");
    for (ImGuiContextHook& h : ctx->Hooks) {
        if (h.Owner == kit_owner && h.Type == ImGuiContextHookType_Shutdown && h.UserData != nullptr) {
            auto& k = *static_cast<KitState*>(h.UserData);
            // Between frames the last frame's data must stay readable, so the reset happens only
            // inside a frame that the state has not started yet.
            if (ctx->WithinFrameScope && k.frame != ctx->FrameCount) start_frame(k, ctx->FrameCount);
            return k;
        }
    }
    auto* k = new KitState;
    // AddContextHook stores a copy, so one local can be changed and added three times.
    ImGuiContextHook hook;
    hook.Owner = kit_owner;
    hook.UserData = k;
    hook.Type = ImGuiContextHookType_Shutdown;
    hook.Callback = on_shutdown;
    ImGui::AddContextHook(ctx, &hook);
    hook.Type = ImGuiContextHookType_NewFramePost;
    hook.Callback = on_new_frame;
    ImGui::AddContextHook(ctx, &hook);
    hook.Type = ImGuiContextHookType_EndFramePre;
    hook.Callback = on_end_frame;
    ImGui::AddContextHook(ctx, &hook);
    // A state created in mid-frame has missed this frame's start hook, so the frame is started by
    // hand.
    if (ctx->WithinFrameScope) start_frame(*k, ctx->FrameCount);
    return *k;
}

// Removing an older entry first keeps at most one per widget, so end_gestures sends a single End
// for it. The storage must stay alive until the drag is closed.
void drag_opened(ImGuiID widget, std::uint32_t id, ImGuiStorage* storage, ImGuiID key) {
    drag_closed(widget);
    kit().drags.push_back({widget, id, storage, key});
}
void drag_closed(ImGuiID widget) noexcept {
    auto& drags = kit().drags;
    drags.erase(
        std::remove_if(drags.begin(), drags.end(), [&](const KitState::OpenDrag& d) { return d.widget == widget; }),
        drags.end());
}

float pointer_dy() noexcept {
    KitState& k = kit();
    return k.motion_valid ? k.motion.y : ImGui::GetIO().MouseDelta.y;
}

}  // namespace detail

using detail::kit;
using detail::KitState;

// The list is emptied before the sink is called, so the sink finds no drag still open. Writing NaN
// is what tells the knob that its drag is over; otherwise its next show would send End again.
void end_gestures(GestureSink& sink) {
    if (ImGui::GetCurrentContext() == nullptr) return;
    std::vector<KitState::OpenDrag> drags;
    drags.swap(kit().drags);
    for (const auto& d : drags) {
        d.storage->SetFloat(d.key, std::numeric_limits<float>::quiet_NaN());
        sink.gesture(d.id, GestureEvent::end());
    }
}

// Calls between two frames add up: 0.25 and then 0.5 give 0.75. Non-finite input is dropped
// because one NaN would spoil the sum. A motion of zero still counts as supplied and replaces the
// pointer delta.
void add_pointer_motion(float dx, float dy) noexcept {
    if (ImGui::GetCurrentContext() == nullptr || !std::isfinite(dx) || !std::isfinite(dy)) return;
    KitState& k = kit();
    k.motion_pending.x += dx;
    k.motion_pending.y += dy;
    k.motion_pending_valid = true;
}

bool key_consumed() noexcept { return ImGui::GetCurrentContext() != nullptr && kit().key_used; }

// Calls that may come from outside a frame (a host, an accessibility bridge) do nothing
// without a current context instead of failing.
namespace {
bool have_context() noexcept { return ImGui::GetCurrentContext() != nullptr; }
}  // namespace

ImGuiID focused_id() noexcept { return have_context() ? kit().focused : 0; }
// Id 0 stands for no focus, so it must not match while nothing is focused.
bool has_focus(ImGuiID id) noexcept { return id != 0 && focused_id() == id; }
// Focus set on an id that does not register by the end of the frame is dropped there.
void set_focus(ImGuiID id) noexcept {
    if (have_context()) kit().focused = id;
}
void clear_focus() noexcept { set_focus(0); }
// A repeated id keeps its first place. With the order A, B, A, C, Tab from the second A would be
// looked up at the first one and lead to B again, so C would not be reached.
void register_focusable(ImGuiID id) noexcept {
    auto& k = kit();
    if (std::find(k.order.begin(), k.order.end(), id) == k.order.end()) k.order.push_back(id);
}
void consume_key() noexcept { kit().key_used = true; }
bool key_pressed(ImGuiKey key) noexcept { return detail::pressed(*ImGui::GetCurrentContext(), key); }
bool detail::key_pressed_once(ImGuiKey key) noexcept { return pressed(*ImGui::GetCurrentContext(), key, false); }

bool command_held() noexcept {
    const ImGuiIO& io = ImGui::GetIO();
    return io.ConfigMacOSXBehaviors ? io.KeySuper : io.KeyCtrl;
}
bool ctrl_or_command_held() noexcept {
    const ImGuiIO& io = ImGui::GetIO();
    return io.KeyCtrl || io.KeySuper;
}

// A depth, not a flag, lets scopes nest. Both ends use the current context, so it must not be
// switched in between.
InvisibleScope::InvisibleScope() noexcept { ++kit().invisible; }
InvisibleScope::~InvisibleScope() {
    if (ImGui::GetCurrentContext() != nullptr) --kit().invisible;
}
bool widgets_invisible() noexcept { return have_context() && (kit().invisible > 0 || ImGui::GetStyle().Alpha <= 0.0f); }

void tooltip(std::string_view text) {
    auto& k = kit();
    k.tooltip.assign(text);
    // Tooltips live in their own layer and stay visible even when the widget runs in an area
    // of zero opacity.
    ImGuiStyle& style = ImGui::GetStyle();
    const float alpha = style.Alpha;
    style.Alpha = 1.0f;
    // The "%s" keeps percent signs in the text literal, and the stored copy supplies the
    // terminating zero that a string_view may lack.
    ImGui::SetTooltip("%s", k.tooltip.c_str());
    style.Alpha = alpha;
}
std::string_view tooltip_text() noexcept {
    return have_context() ? std::string_view(kit().tooltip) : std::string_view();
}

// NaN is ignored and negative times become 0, since a negative wake means no request. Requests of
// 0.5, 0.2 and 1.0 leave 0.2.
void wake_after(double seconds) noexcept {
    if (!have_context() || !(seconds == seconds)) return;
    KitState& k = kit();
    seconds = std::max(seconds, 0.0);
    if (k.wake < 0.0 || seconds < k.wake) k.wake = seconds;
}
std::optional<double> wake_request() noexcept {
    if (!have_context() || kit().wake < 0.0) return std::nullopt;
    return kit().wake;
}

namespace a11y {

const Node* Tree::find(ImGuiID id) const noexcept {
    for (const auto& n : nodes_)
        if (n.id == id) return &n;
    return nullptr;
}
Node* Tree::edit(ImGuiID id) noexcept {
    for (auto& n : nodes_)
        if (n.id == id) return &n;
    return nullptr;
}
const Node* Tree::find_text(std::string_view text) const noexcept {
    for (const auto& n : nodes_)
        if (n.text == text) return &n;
    return nullptr;
}
// Adding an id again rewrites its node in place and clears the optional fields, so callers set
// those afterwards. They should add actions with |= to keep the Focus bit.
Node& Tree::add(ImGuiID id, Role role, std::string text, const Rect& bounds) {
    Node* node = nullptr;
    for (auto& n : nodes_)
        if (n.id == id) node = &n;
    if (node == nullptr) node = &nodes_.emplace_back();
    *node = Node{};
    node->id = id;
    node->role = role;
    node->text = std::move(text);
    node->bounds = bounds;
    node->actions = bit(Action::Focus);
    return *node;
}

Tree& tree() {
    if (have_context()) return kit().tree;
    // No context, no widgets: an empty tree (cleared in case a caller added to it).
    thread_local Tree empty;
    empty.clear();
    return empty;
}

void request(ImGuiID id, Action action, std::optional<double> value) {
    if (have_context()) kit().pending.push_back({id, action, value});
}

// Returns copies in order of arrival. A request whose widget does not ask in this frame is gone
// when the next one starts.
std::vector<Request> requests_for(ImGuiID id) {
    std::vector<Request> out;
    for (const auto& r : kit().current)
        if (r.id == id) out.push_back(r);
    return out;
}

}  // namespace a11y
}  // namespace skarnvel::ui
