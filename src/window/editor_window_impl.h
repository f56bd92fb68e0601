// The inside of EditorWindow, shared by the event handling (editor_window.cpp) and the window
// system's own part (editor_window_x11.cpp on Linux, editor_window_win32.cpp on Windows). The
// shared part turns pugl's events into the face's input and runs the frames; the platform part
// holds what only one window system has (its connection, error trapping, key forwarding, the
// screen-reader bridge) behind the hooks declared at the end of Impl.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <vector>

// pugl's headers leave C linkage to the includer.
extern "C" {
#include <pugl/pugl.h>
}

#include "editor/editor.h"
#include "editor/face.h"
#include "window/editor_window.h"
#include "window/face_renderer.h"
#include "window/frame_policy.h"

namespace skarnvel::window {

struct EditorWindow::Impl {
    Impl();
    ~Impl();  // per platform: the bridge, then the view, then the world
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    EditorWindow* owner = nullptr;
    editor::Face* face = nullptr;
    editor::EditorContext* context = nullptr;
    PuglWorld* world = nullptr;
    PuglView* view = nullptr;
    std::unique_ptr<FaceRenderer> renderer;
    std::uintptr_t parent = 0;
    bool renderer_failed = false;
    // The window system refused a request on our window: the host destroyed its window under
    // us. From then on the editor only waits to be destroyed.
    bool lost = false;
    FaceRenderer::FrameResult last;
    std::vector<std::uint8_t>* capture = nullptr;  // set while capture_frame waits for a frame
    bool self_timed = false;                       // frames come from start_timer's timer
    std::set<std::uint32_t> forwarded;             // key codes whose press went to the host
    // A key the host handed over (EditorWindow::key), until a frame has seen it, and whether
    // that frame used it. One update of the window may run more than one frame, so the answer
    // is taken from the frame that saw the key, not from the last one.
    int awaited_key = -1;
    std::optional<bool> awaited_used;
    // The id of the window's own frame timer (EditorWindow::start_timer).
    static constexpr std::uintptr_t frame_timer = 1;
    // When to draw (frame_policy.h), and what the face showed of the instance in the last
    // frame: a tick compares it with the instance's values now.
    FramePolicy policy;
    std::optional<editor::FaceLook> drawn_look;
    FramePolicy::Clock::time_point last_viewable_check{};
    // The window's size at the last frame drawn outside the window system's paint cycle
    // (draw_direct); none after the window system reports a new size.
    PixelSize direct_size{};

    // What only one window system has; defined in that system's file.
    struct Platform;
    std::unique_ptr<Platform> platform;

    [[nodiscard]] float to_points(double pixels) const noexcept { return static_cast<float>(pixels / owner->scale_); }
    [[nodiscard]] double scale() const noexcept { return owner->scale_; }
    [[nodiscard]] PixelSize size() const noexcept { return owner->size_; }
    [[nodiscard]] bool visible() const noexcept { return owner->visible_; }

    // One frame into the current GL context. `partial`: the caller shows the rectangles the
    // frame reports (FaceRenderer::frame), not the whole framebuffer.
    void draw_frame(bool partial = false);
    // [main-thread] Once a tick: reads what changed without an event (parameter values, meters,
    // whether the window can be seen) and says whether a frame is due.
    bool tick();
    [[nodiscard]] editor::FaceLook current_look() const;
    // A parameter menu the face asked for in the frames just drawn goes to the host now,
    // outside any frame: a host may run an event loop of its own while its menu is up, and that
    // loop may well bring the editor's next frame. Callers do nothing with the window after this
    // call (the host may close the editor from inside its menu).
    void show_context_menu();
    PuglStatus on_event(const PuglEvent& event);
    // pugl asks for a redraw through the window system; the frame is drawn now, not one tick
    // later.
    void draw_now();
    static PuglStatus dispatch(PuglView* view, const PuglEvent* event);

    // Runs window-system work on our window; a refusal means the window is gone (`lost`).
    template <class Work>
    void guarded(Work&& work) {
        using W = std::remove_reference_t<Work>;
        guarded_call([](void* w) { (*static_cast<W*>(w))(); }, &work);
    }

    // ---- per platform ----------------------------------------------------------------------
    // Whether `parent` can take our window, before anything is made.
    [[nodiscard]] static bool parent_usable(std::uintptr_t parent);
    // After the world is made: its connection and window class. False stops opening.
    bool set_up_world();
    // Makes the window as a child of `parent`.
    bool realize();
    // After the window and its renderer stand: the screen-reader bridge, if there is one.
    void start_bridge();
    // Calls that arrived for the bridge are answered and their actions queued before the next
    // frame runs.
    void dispatch_bridge();
    // The kit's tree of the frame just drawn, to the bridge.
    void publish_frame();
    // The window gained or lost the keyboard focus.
    void bridge_focus(bool focused);
    // Once a tick, for window systems that do not report focus changes as events.
    void poll_focus();
    // Once the window is gone, whatever the window system still sends is read and dropped.
    void drain();
    // Brings a posted redisplay back before events are read.
    void sync_redisplay();
    // Draws a frame outside the window system's paint cycle and shows only what it changed,
    // where the window system can show a part of the picture alone. False when it cannot (the
    // frame then goes through draw_now).
    bool draw_direct();
    // Inside a paint, with the window's GL context current: what draw_direct needs of it.
    void note_context();
    // Whether the window system shows the window: it and all its ancestors mapped. Asked once
    // a tick, since a host may hide its own window without telling the plug-in, and the window
    // system tells a child nothing when an ancestor is unmapped.
    [[nodiscard]] bool viewable();
    // A key no control of the face used goes to the host's window (X11: its top-level), where the
    // host's own shortcuts (transport, undo...) expect it. `code` is pugl's key code, `state` native_state,
    // `time` the window system's time of the key.
    void forward_key(bool press, std::uint32_t code, std::uint32_t state, std::uint32_t time);
    // Whether `key` is the host handing back a key this window forwarded (hosts whose toolkit
    // passes every key on to the focused child do). Such a key is the same key again.
    bool echoed(const PuglKeyEvent& key);
    // A modifier alone (Shift, Ctrl, Alt, AltGr, Super, the locks) beyond the keys pugl names.
    [[nodiscard]] bool modifier_key(const PuglKeyEvent& key) const;
    // The window was made (inside puglRealize, before anything else can see it).
    void created();
    // The window is about to be shown (true) or was hidden (false).
    void mapped(bool shown);
    // A click asks for the keyboard the way the embedding host expects.
    void take_focus(const PuglButtonEvent& button);
    // Messages from the embedding host that pugl does not read, handled before pugl's events.
    void embedder_messages();
    // Tab from the face's last control (Shift+Tab: its first) asks the embedding host to move
    // the keyboard on to its own controls, where it says it can (X11: an XEmbed embedder, with
    // XEMBED_FOCUS_NEXT or _PREV; Windows: a parent that answers the registered message
    // "Skarnvel.FocusNext" or "Skarnvel.FocusPrev"). True when it took the focus: the key then
    // goes nowhere and the face lets its focus go. Any other host sees Tab wrap round the face.
    bool tab_leaves_face(bool backward);
    // The embedding host gave the face the keyboard at its first (last) control: that control
    // takes the focus in the next frame, whatever modifiers the keys around it carry. Before
    // the first frame, a Tab (Shift+Tab) does the same.
    void focus_end(bool at_last);
    bool pass_focus(bool next);
    // What forwarding needs besides the key code.
    static std::uint32_t native_state(const PuglKeyEvent& key);
    // A key pugl leaves unnamed that the face uses, as the kit's key number; -1 for none.
    static int platform_key(const PuglKeyEvent& key);
    // Linux: a key event goes to the screen readers' registry first, as every toolkit's do, and
    // waits there for its verdict (true: held). It comes back through on_event, with
    // `replaying_key` set, unless a reader took it as its own command. Windows: readers hook the
    // keyboard themselves, so nothing is held.
    bool hold_for_reader(const PuglKeyEvent& key);
    bool replaying_key = false;
    void guarded_call(void (*work)(void*), void* arg);
};

}  // namespace skarnvel::window
