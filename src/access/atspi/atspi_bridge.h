// The bridge from the widget kit's accessibility tree (ui/a11y.h) to the Linux desktop's
// accessibility bus (AT-SPI over D-Bus), so that screen readers can read and work the editor.
//
// One bridge per open editor, on the main thread. It owns private connections to the
// accessibility bus (and, when the session bus's launcher told it where that bus is, to the
// session bus, to follow assistive technology switching on and off), reached without ever
// blocking the host: every call it makes is sent asynchronously and its reply handled later.
// The host's run loop watches the connections' sockets (fds()) and calls dispatch() when one
// is readable, so a call is answered as it arrives; the editor's tick calls dispatch() too, for
// hosts that watch no sockets, and frame() after each drawn frame, which publishes that
// frame's nodes and signals what changed since the previous one. Without libdbus, without a
// bus, or on any bus error the bridge goes quiet (alive() turns false) and the editor works as
// before. With the launcher, accessibility off is not an end: the bridge listens and connects
// when it switches on, and leaves the accessibility bus when it switches off.
//
// Its files: the connection and dispatch (atspi_bridge.cpp), one file per interface it serves
// (atspi_bridge_impl.h lists them), the objects it shows (atspi_model.h) and the writing and
// reading of messages (atspi_wire.h). What changed in a frame is found by access/changes.h;
// the bridge only says it in AT-SPI's words.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/a11y.h"
#include "ui/pixel_size.h"

namespace skarnvel::access {

class AtspiBridge {
  public:
    // What the bridge needs from its editor window.
    class Host {
      public:
        virtual ~Host() = default;
        // Queues an action for the next frame (in the editor's Dear ImGui context).
        virtual void request(ImGuiID id, ui::a11y::Action action, std::optional<double> value) = 0;
        [[nodiscard]] virtual double pixel_scale() const = 0;  // physical pixels per point
        [[nodiscard]] virtual ui::PixelSize window_size() const = 0;
        // The window is shown (a hidden editor's controls are neither visible nor showing).
        [[nodiscard]] virtual bool shown() const = 0;
        // The window's top-left corner on the screen, in pixels; false when unknown.
        virtual bool screen_origin(int& x, int& y) = 0;
        // The AT_SPI_BUS property of the display's root window ("" when absent).
        [[nodiscard]] virtual std::string display_bus_address() = 0;
        // The registry's verdict on a key event sent with notify_key: a listener (a screen
        // reader's own command) consumed it, or not. Called from dispatch(), at most once per
        // token; never for a key whose verdict did not come (see notify_key).
        virtual void key_verdict(std::uint32_t token, bool consumed) = 0;
    };

    // A key event as the window system reported it, for the readers' registry.
    struct KeyEvent {
        bool press = true;
        std::uint32_t keysym = 0;     // X keysym, with the modifiers and locks applied
        std::uint32_t keycode = 0;    // the hardware code (X keycode)
        std::uint32_t modifiers = 0;  // X modifier state
        std::uint32_t time = 0;       // the window system's milliseconds
        std::string text;             // the character typed (UTF-8), else the key's name
        bool is_text = false;
    };

    // [main-thread] Finds the accessibility bus and starts connecting. Null when there is
    // nothing to connect to (no libdbus, no bus address, or the bus refuses the connection).
    [[nodiscard]] static std::unique_ptr<AtspiBridge> start(Host& host);
    // [main-thread] Closes the connections.
    ~AtspiBridge();
    AtspiBridge(const AtspiBridge&) = delete;
    AtspiBridge& operator=(const AtspiBridge&) = delete;

    // [main-thread] Non-blocking: reads and writes what the connection allows now, answers
    // calls, advances the start-up. Never throws.
    void dispatch() noexcept;
    // [main-thread] After a frame: its nodes and what changed since the last frame.
    void frame(const std::vector<ui::a11y::Node>& nodes) noexcept;
    // [main-thread] The editor window took (true) or lost the keyboard focus.
    void window_focus(bool focused) noexcept;
    // [main-thread] Whether key events go to the accessibility registry's device-event
    // controller now, before the face acts on them: the bus is connected (accessibility is on).
    [[nodiscard]] bool wants_keys() const noexcept;
    // [main-thread] Sends a key event to the device-event controller, as toolkits do, so that
    // screen readers hear every key and can take their own commands. Never waits: the verdict
    // comes later through Host::key_verdict, or never (a registry that is gone or slow; the
    // caller bounds its wait). Returns the verdict's token, or 0 when nothing was sent.
    std::uint32_t notify_key(const KeyEvent& key) noexcept;

    // Embedding, as toolkits embed another program's window (an XEmbed socket and its plug):
    // the embedder's frame holds the embedded frame as its last child, and the embedded frame
    // names the embedder's object as its parent, so the two form one tree. A plug id is
    // "bus-name:path", what the embedded side publishes (on X11 in its window's
    // _XEMBED_AT_SPI_PATH property, as GTK's plugs do).
    //
    // [main-thread] This window's frame as a plug id; empty until the bridge is registered.
    [[nodiscard]] std::string plug_id() const;
    // [main-thread] Holds the frame of `plug_id` as the last child of this window's frame and
    // tells it so (org.a11y.atspi.Socket.Embedded); an empty or malformed id holds none.
    void embed(const std::string& plug_id) noexcept;
    // [main-thread] The keyboard focus is inside the embedded frame (true) or back here: while
    // it is there, this frame stays active but neither holds nor takes the focus itself.
    void child_focus(bool inside) noexcept;
    // False once the bridge gave up (no bus, or the bus went away with no launcher to follow).
    [[nodiscard]] bool alive() const noexcept;
    // The sockets of its connections, for the host's run loop to watch: dispatch() answers
    // what made one readable. They change as the bridge connects and disconnects, and so
    // does generation() (a closed socket's number may come back for a new one).
    [[nodiscard]] std::vector<int> fds() const;
    [[nodiscard]] unsigned generation() const noexcept;

    struct Impl;

  private:
    AtspiBridge() = default;
    std::unique_ptr<Impl> impl_;
};

}  // namespace skarnvel::access
