// The editor window's event handling and frames, the same on every window system; what only
// one window system has lives in editor_window_x11.cpp or editor_window_win32.cpp.
#include "window/editor_window.h"

#include <imgui.h>

// pugl's headers leave C linkage to the includer.
extern "C" {
#include <pugl/gl.h>
#include <pugl/pugl.h>
}

#include <algorithm>
#include <cmath>

#include "editor/face.h"
#include "window/editor_window_impl.h"
#include "window/face_renderer.h"
#include "ui/a11y.h"
#include "ui/input.h"
#include "ui/interact.h"

namespace skarnvel::window {

namespace {

InputEvent with_mods(InputEvent e, PuglMods mods) {
    e.ctrl = (mods & PUGL_MOD_CTRL) != 0;
    e.shift = (mods & PUGL_MOD_SHIFT) != 0;
    e.alt = (mods & PUGL_MOD_ALT) != 0;
    e.super = (mods & PUGL_MOD_SUPER) != 0;
    return e;
}

int imgui_key(std::uint32_t key) {
    switch (key) {
        case '\t':
            return ImGuiKey_Tab;
        case PUGL_KEY_LEFT:
            return ImGuiKey_LeftArrow;
        case PUGL_KEY_RIGHT:
            return ImGuiKey_RightArrow;
        case PUGL_KEY_UP:
            return ImGuiKey_UpArrow;
        case PUGL_KEY_DOWN:
            return ImGuiKey_DownArrow;
        case PUGL_KEY_PAGE_UP:
            return ImGuiKey_PageUp;
        case PUGL_KEY_PAGE_DOWN:
            return ImGuiKey_PageDown;
        case PUGL_KEY_HOME:
            return ImGuiKey_Home;
        case PUGL_KEY_END:
            return ImGuiKey_End;
        case PUGL_KEY_INSERT:
            return ImGuiKey_Insert;
        case PUGL_KEY_DELETE:
            return ImGuiKey_Delete;
        case PUGL_KEY_BACKSPACE:
            return ImGuiKey_Backspace;
        case ' ':
            return ImGuiKey_Space;
        case '\r':
        case '\n':
            return ImGuiKey_Enter;
        case PUGL_KEY_ESCAPE:
            return ImGuiKey_Escape;
        case PUGL_KEY_MENU:
            return ui::key_menu;
        case PUGL_KEY_F10:
            return ui::key_f10;
        case 'a':
            return ImGuiKey_A;
        case 'c':
            return ImGuiKey_C;
        case 'v':
            return ImGuiKey_V;
        case 'x':
            return ImGuiKey_X;
        case 'y':
            return ImGuiKey_Y;
        case 'z':
            return ImGuiKey_Z;
        default:
            return -1;
    }
}

// A modifier alone: its state travels with every key it modifies, so it never goes to the
// host by itself (a host that hands keys back could otherwise turn one Shift into a loop).
bool modifier(std::uint32_t key) {
    return (key >= PUGL_KEY_SHIFT_L && key <= PUGL_KEY_SUPER_R) || key == PUGL_KEY_CAPS_LOCK ||
           key == PUGL_KEY_SCROLL_LOCK || key == PUGL_KEY_NUM_LOCK;
}

// pugl's event time in seconds, back in the window system's milliseconds.
std::uint32_t native_time(double seconds) {
    if (!(seconds >= 0.0) || seconds > 4294967.295) return 0;
    return static_cast<std::uint32_t>(std::llround(seconds * 1000.0));
}

// The frame just drawn, from the back buffer before it is shown; rows top to bottom.
void read_pixels(PixelSize size, std::vector<std::uint8_t>& out) {
    const auto w = static_cast<std::size_t>(size.width);
    const auto h = static_cast<std::size_t>(size.height);
    std::vector<std::uint8_t> rows(w * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, static_cast<GLsizei>(w), static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    if (glGetError() != GL_NO_ERROR) return;
    out.resize(rows.size());
    for (std::size_t y = 0; y < h; ++y) std::copy_n(rows.data() + (h - 1 - y) * w * 4, w * 4, out.data() + y * w * 4);
}

}  // namespace

// The kit's tab order is the order its focusable controls were drawn in, which is the order of
// their nodes in the last frame's tree.
bool EditorWindow::Impl::tab_leaves_face(bool backward) {
    if (renderer == nullptr) return false;
    {
        ScopedContext scope(renderer->context());
        const ImGuiID focused = ui::focused_id();
        const ui::a11y::Node* end = nullptr;
        for (const ui::a11y::Node& n : ui::a11y::nodes()) {
            if (!n.supports(ui::a11y::Action::Focus)) continue;
            if (!backward || end == nullptr) end = &n;
        }
        if (focused == 0 || end == nullptr || end->id != focused) return false;
        if (!pass_focus(!backward)) return false;
        ui::clear_focus();
    }
    // The embedder takes the keyboard now: screen readers hear the focus leave the face and
    // arrive at the embedder's control, not the face's window holding it in between.
    bridge_focus(false);
    policy.changed(Change::input);
    return true;
}

void EditorWindow::Impl::focus_end(bool at_last) {
    if (renderer == nullptr) return;
    ScopedContext scope(renderer->context());
    const ui::a11y::Node* end = nullptr;
    for (const ui::a11y::Node& n : ui::a11y::nodes()) {
        if (!n.supports(ui::a11y::Action::Focus)) continue;
        if (at_last || end == nullptr) end = &n;
    }
    if (end != nullptr) {
        ui::a11y::request(end->id, ui::a11y::Action::Focus);
    } else {
        InputEvent tab{InputEvent::Kind::Key};
        tab.index = ImGuiKey_Tab;
        tab.shift = at_last;
        tab.down = true;
        renderer->input().push(tab);
        tab.down = false;
        renderer->input().push(tab);
    }
    policy.changed(Change::input);
}

editor::FaceLook EditorWindow::Impl::current_look() const {
    return editor::look(*context, {to_points(owner->size_.width), to_points(owner->size_.height)},
                        static_cast<float>(owner->scale_));
}

bool EditorWindow::Impl::tick() {
    if (renderer == nullptr || lost) return false;
    const editor::FaceLook now = current_look();
    if (drawn_look) {
        if (now.values != drawn_look->values) policy.changed(Change::parameter);
        if (now.meter_rows != drawn_look->meter_rows || now.clipping != drawn_look->clipping)
            policy.changed(Change::meter);
    }
    const auto at = FramePolicy::Clock::now();
    // Whether an ancestor hid the window is asked of the window system only when a frame would
    // be drawn: a window at rest asks nothing. Once hidden, the window system's notice of the
    // window becoming visible again (a map) says so; the question is repeated now and then in
    // case none comes.
    const bool would_draw = policy.seen() && policy.due(at);
    const bool ask_again = !policy.viewable() && at - last_viewable_check > std::chrono::seconds(1);
    if (would_draw || ask_again) {
        policy.set_viewable(viewable());
        last_viewable_check = at;
    }
    return policy.due(at);
}

void EditorWindow::Impl::draw_frame(bool partial) {
    // What the frame reads of the instance, taken just before it.
    drawn_look = current_look();
    if (policy.rested()) renderer->rested();
    last = renderer->frame(*face, *context, to_points(owner->size_.width), to_points(owner->size_.height),
                           static_cast<float>(owner->scale_), partial);
    policy.drawn(FramePolicy::Clock::now(), last.changed, last.held, last.wake);
    // Input still queued (the rest of a quick double-click) is due at the next tick, whether or
    // not this frame changed anything: otherwise it would wait for the next event to come.
    if (last.more_input) policy.changed(Change::input);
    ++owner->frames_;
    if (last.drawn_only) ++owner->partial_frames_;
    publish_frame();
    if (capture != nullptr) read_pixels(owner->size_, *capture);
    if (awaited_key >= 0) {
        for (const InputEvent& press : last.key_presses) {
            if (press.index != awaited_key) continue;
            awaited_used = last.key_consumed;
            awaited_key = -1;
            break;
        }
    }
    // Only after the frame is it known whether a control used the key.
    if (!last.key_consumed) {
        for (const InputEvent& press : last.key_presses)
            forward_key(true, press.native_code, press.native_state, press.native_time);
    }
}

void EditorWindow::Impl::show_context_menu() {
    const auto request = context->take_context_menu_request();
    if (!request || lost || !owner->visible_) return;
    const double s = owner->scale_;
    context->show_context_menu(request->id, static_cast<std::int32_t>(std::lround(static_cast<double>(request->x) * s)),
                               static_cast<std::int32_t>(std::lround(static_cast<double>(request->y) * s)));
}

PuglStatus EditorWindow::Impl::on_event(const PuglEvent& event) {
    switch (event.type) {
        case PUGL_MOTION:
        case PUGL_POINTER_IN:
        case PUGL_POINTER_OUT:
        case PUGL_BUTTON_PRESS:
        case PUGL_BUTTON_RELEASE:
        case PUGL_SCROLL:
        case PUGL_KEY_PRESS:
        case PUGL_KEY_RELEASE:
        case PUGL_TEXT:
        case PUGL_FOCUS_IN:
        case PUGL_FOCUS_OUT:
            policy.changed(Change::input);
            break;
        default:
            break;
    }
    switch (event.type) {
        case PUGL_CREATE:
            created();
            renderer = FaceRenderer::create();
            renderer_failed = renderer == nullptr;
            break;
        case PUGL_DESTROY:
            if (renderer != nullptr) renderer->detach(*face);
            renderer.reset();
            break;
        case PUGL_CONFIGURE: {
            const PixelSize size{static_cast<std::uint32_t>(event.configure.width),
                                 static_cast<std::uint32_t>(event.configure.height)};
            if (size.width != owner->size_.width || size.height != owner->size_.height) policy.changed(Change::resize);
            // The window system has its new geometry now: the next frame drawn outside its
            // paints is shown whole (draw_direct), whatever was drawn before at this size.
            direct_size = {};
            owner->size_ = size;
            break;
        }
        case PUGL_MAP:  // mapped, or visible again (and then all its ancestors are mapped too)
            policy.set_viewable(true);
            policy.set_mapped(true);
            break;
        case PUGL_UNMAP:  // unmapped, or fully covered
            policy.set_mapped(false);
            break;
        case PUGL_EXPOSE:
            // The window system's requests are drawn whatever the policy says (the picture is
            // gone), and so are the frames the window asked for itself.
            if (renderer != nullptr) {
                note_context();
                draw_frame();
                // Timed by its own timer, input that had to wait (a click's release) gets the
                // next paint at once.
                if (self_timed && last.more_input) puglPostRedisplay(view);
            }
            break;
        case PUGL_MOTION:
            if (renderer != nullptr) {
                InputEvent e{InputEvent::Kind::Move, to_points(event.motion.x), to_points(event.motion.y)};
                renderer->input().push(with_mods(e, event.motion.state));
            }
            break;
        case PUGL_POINTER_OUT:
            if (renderer != nullptr) renderer->input().push({InputEvent::Kind::Leave});
            break;
        case PUGL_BUTTON_PRESS:
        case PUGL_BUTTON_RELEASE:
            if (renderer != nullptr) {
                // A click takes the keyboard, so keys reach the face.
                if (event.type == PUGL_BUTTON_PRESS) take_focus(event.button);
                InputEvent move{InputEvent::Kind::Move, to_points(event.button.x), to_points(event.button.y)};
                renderer->input().push(with_mods(move, event.button.state));
                InputEvent e{InputEvent::Kind::Button};
                e.index = static_cast<int>(event.button.button);
                e.down = event.type == PUGL_BUTTON_PRESS;
                renderer->input().push(with_mods(e, event.button.state));
            }
            break;
        case PUGL_SCROLL:
            if (renderer != nullptr) {
                InputEvent e{InputEvent::Kind::Wheel, static_cast<float>(event.scroll.dx),
                             static_cast<float>(event.scroll.dy)};
                renderer->input().push(with_mods(e, event.scroll.state));
            }
            break;
        case PUGL_KEY_PRESS:
        case PUGL_KEY_RELEASE: {
            // A key this window forwarded, handed back by the host: seen already, it goes nowhere.
            if (echoed(event.key)) break;
            // Screen readers hear the key before the face does, and may keep it.
            if (!replaying_key && hold_for_reader(event.key)) break;
            const bool press = event.type == PUGL_KEY_PRESS;
            // A key the host sent (an embedder passing keys on, or a host handing back what it
            // got) may still work the face, but never goes back: host and editor would pass it
            // between them for ever. Modifiers alone never go (see `modifier`).
            const bool from_host = (event.key.flags & PUGL_IS_SEND_EVENT) != 0;
            const bool may_forward = !from_host && !modifier(event.key.key) && !modifier_key(event.key);
            int key = imgui_key(event.key.key);
            if (key < 0) key = platform_key(event.key);
            const std::uint32_t state = native_state(event.key);
            const std::uint32_t time = native_time(event.key.time);
            if (!press && !from_host && forwarded.count(event.key.keycode) != 0)
                forward_key(false, event.key.keycode, state, time);
            if (renderer == nullptr || key < 0) {
                // No control of the face knows this key.
                if (press && may_forward) forward_key(true, event.key.keycode, state, time);
                break;
            }
            if (press && key == ImGuiKey_Tab &&
                (event.key.state & (PUGL_MOD_CTRL | PUGL_MOD_ALT | PUGL_MOD_SUPER)) == 0 &&
                tab_leaves_face((event.key.state & PUGL_MOD_SHIFT) != 0))
                break;
            InputEvent e{InputEvent::Kind::Key};
            e.index = key;
            e.down = press;
            e.native_code = may_forward ? event.key.keycode : 0;
            e.native_state = state;
            e.native_time = time;
            renderer->input().push(with_mods(e, event.key.state));
            break;
        }
        case PUGL_FOCUS_IN:  // Windows; on X11 see poll_focus
            bridge_focus(true);
            break;
        case PUGL_FOCUS_OUT:
            if (renderer != nullptr) renderer->input().push({InputEvent::Kind::FocusLost});
            bridge_focus(false);
            break;
        case PUGL_TIMER:
            // The window's own timer asks for a paint, which the host's message loop brings when
            // nothing else waits: no frame runs inside another, and a frame slower than the timer
            // cannot pile up.
            if (event.timer.id == frame_timer && !lost) {
                if (tick()) puglPostRedisplay(view);
                // Last: the host may close the editor from inside its menu, destroying this
                // window under the call. Nothing here or in pugl touches the view after a timer
                // event's handler has returned.
                show_context_menu();
            }
            break;
        default:
            break;
    }
    return PUGL_SUCCESS;
}

void EditorWindow::Impl::draw_now() {
    puglPostRedisplay(view);
    sync_redisplay();
    embedder_messages();
    puglUpdate(world, 0.0);
}

PuglStatus EditorWindow::Impl::dispatch(PuglView* view, const PuglEvent* event) {
    auto* self = static_cast<Impl*>(puglGetHandle(view));
    if (self == nullptr || event == nullptr) return PUGL_SUCCESS;
    try {
        return self->on_event(*event);
    } catch (...) {
        return PUGL_FAILURE;  // never let an exception unwind through pugl's C frames
    }
}

std::unique_ptr<EditorWindow> EditorWindow::open(editor::Face& face, editor::EditorContext& context,
                                                 std::uintptr_t parent, PixelSize size, double scale) {
    if (parent == 0 || !Impl::parent_usable(parent)) return nullptr;

    std::unique_ptr<EditorWindow> window(new EditorWindow());
    window->scale_ = sanitize_scale(scale);
    window->size_ = {std::max<std::uint32_t>(size.width, 1), std::max<std::uint32_t>(size.height, 1)};
    window->impl_ = std::make_unique<Impl>();
    Impl& impl = *window->impl_;
    impl.owner = window.get();
    impl.face = &face;
    impl.context = &context;
    impl.parent = parent;

    impl.world = puglNewWorld(PUGL_MODULE, static_cast<PuglWorldFlags>(0));
    if (impl.world == nullptr || !impl.set_up_world()) return nullptr;
    impl.view = puglNewView(impl.world);
    if (impl.view == nullptr) return nullptr;

    PuglView* const view = impl.view;
    puglSetHandle(view, &impl);
    puglSetEventFunc(view, &Impl::dispatch);
    puglSetBackend(view, puglGlBackend());
    puglSetViewHint(view, PUGL_CONTEXT_VERSION_MAJOR, 3);
    puglSetViewHint(view, PUGL_CONTEXT_VERSION_MINOR, 2);
    puglSetViewHint(view, PUGL_USE_COMPAT_PROFILE, PUGL_FALSE);
    puglSetViewHint(view, PUGL_DOUBLE_BUFFER, PUGL_TRUE);
    // The host's main thread must never block on a vertical retrace.
    puglSetViewHint(view, PUGL_SWAP_INTERVAL, 0);
    puglSetViewHint(view, PUGL_RESIZABLE, PUGL_TRUE);
    puglSetViewHint(view, PUGL_IGNORE_KEY_REPEAT, PUGL_FALSE);
    puglSetSizeHint(view, PUGL_DEFAULT_SIZE, static_cast<PuglSpan>(window->size_.width),
                    static_cast<PuglSpan>(window->size_.height));
    puglSetParentWindow(view, static_cast<PuglNativeView>(parent));
    if (!impl.realize() || impl.renderer_failed || impl.renderer == nullptr) return nullptr;
    impl.start_bridge();
    return window;
}

EditorWindow::~EditorWindow() = default;

void EditorWindow::set_size(PixelSize size) {
    size = {std::max<std::uint32_t>(size.width, 1), std::max<std::uint32_t>(size.height, 1)};
    if (impl_ && (size.width != size_.width || size.height != size_.height)) impl_->policy.changed(Change::resize);
    size_ = size;
    if (impl_ && impl_->view) impl_->guarded([&] { puglSetSize(impl_->view, size.width, size.height); });
}

void EditorWindow::set_scale(double scale) noexcept {
    const double sane = sanitize_scale(scale);
    if (sane != scale_ && impl_) impl_->policy.changed(Change::scale);
    scale_ = sane;
}

void EditorWindow::set_cached(bool cached) noexcept {
    if (!impl_ || !impl_->renderer) return;
    impl_->renderer->set_cached(cached);
    impl_->policy.changed(Change::expose);
}

void EditorWindow::show() {
    if (!impl_ || !impl_->view) return;
    impl_->guarded([&] {
        impl_->mapped(true);
        puglShow(impl_->view);
    });
    visible_ = true;
    impl_->policy.set_shown(true);
}

void EditorWindow::hide() {
    if (!impl_ || !impl_->view) return;
    impl_->guarded([&] {
        puglHide(impl_->view);
        impl_->mapped(false);
    });
    visible_ = false;
    impl_->policy.set_shown(false);
}

void EditorWindow::changed(Change what) noexcept {
    if (impl_) impl_->policy.changed(what);
}

bool EditorWindow::can_be_seen() const noexcept { return impl_ && impl_->policy.seen(); }

void EditorWindow::idle() {
    if (!impl_ || !impl_->view) return;
    Impl& impl = *impl_;
    impl.dispatch_bridge();
    impl.guarded([&] {
        if (!visible_) {
            impl.embedder_messages();
            puglUpdate(impl.world, 0.0);
            return;
        }
        impl.poll_focus();
        // Events first (input, mapping, the window system's exposures), then the decision.
        puglUpdate(impl.world, 0.0);
        if (!impl.tick()) return;
        const auto draw = [&] {
            if (!impl.draw_direct()) impl.draw_now();
        };
        draw();
        // Input that had to wait for a later frame (a click's release) gets one at once.
        for (int i = 0; i < 4 && impl.last.more_input; ++i) draw();
    });
    impl.drain();
    impl.show_context_menu();
}

void EditorWindow::pump_events() {
    if (!impl_ || !impl_->world) return;
    impl_->dispatch_bridge();
    impl_->guarded([&] {
        impl_->embedder_messages();
        puglUpdate(impl_->world, 0.0);
    });
    impl_->drain();
}

bool EditorWindow::start_timer() {
    if (!impl_ || !impl_->view || impl_->lost) return false;
    impl_->self_timed = puglStartTimer(impl_->view, Impl::frame_timer, 1.0 / 30.0) == PUGL_SUCCESS;
    return impl_->self_timed;
}

void EditorWindow::stop_timer() noexcept {
    if (!impl_ || !impl_->view || !impl_->self_timed) return;
    puglStopTimer(impl_->view, Impl::frame_timer);
    impl_->self_timed = false;
}

std::vector<std::uint8_t> EditorWindow::capture_frame() {
    std::vector<std::uint8_t> pixels;
    if (!impl_ || !impl_->renderer || !visible_) return pixels;
    impl_->capture = &pixels;
    impl_->guarded([&] { impl_->draw_now(); });
    impl_->capture = nullptr;
    return pixels;
}

std::uintptr_t EditorWindow::native_window() const noexcept {
    if (!impl_ || !impl_->view) return 0;
    return static_cast<std::uintptr_t>(puglGetNativeView(impl_->view));
}

bool EditorWindow::key(const HostKey& key) {
    if (!impl_ || !impl_->renderer || !visible_ || key.imgui_key < 0 || key.imgui_key >= ui::kit_key_count)
        return false;
    impl_->policy.changed(Change::input);
    InputEvent e{InputEvent::Kind::Key};
    e.index = key.imgui_key;
    e.down = key.down;
    e.ctrl = key.ctrl;
    e.shift = key.shift;
    e.alt = key.alt;
    e.super = key.super;
    impl_->renderer->input().push(e);
    if (!key.down) return false;  // releases change nothing the host would act on
    // The host wants the answer now: run frames until the press has been seen by the face.
    Impl& impl = *impl_;
    impl.awaited_key = key.imgui_key;
    impl.awaited_used.reset();
    impl.guarded([&] {
        for (int i = 0; i < 6 && !impl.awaited_used; ++i) impl.draw_now();
    });
    impl.awaited_key = -1;
    const bool consumed = impl.awaited_used.value_or(false);
    if (consumed) impl.show_context_menu();  // the menu key: its menu comes with the answer
    return consumed;
}

bool EditorWindow::wheel(float steps) {
    if (!impl_ || !impl_->renderer || !(steps == steps)) return false;
    impl_->renderer->input().push({InputEvent::Kind::Wheel, 0.0f, steps});
    impl_->policy.changed(Change::input);
    return true;
}

void EditorWindow::focus(bool has_focus) {
    if (!impl_) return;
    impl_->policy.changed(Change::input);
    if (!has_focus && impl_->renderer) impl_->renderer->input().push({InputEvent::Kind::FocusLost});
    impl_->bridge_focus(has_focus);
}

}  // namespace skarnvel::window
