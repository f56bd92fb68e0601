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
