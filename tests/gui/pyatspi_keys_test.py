#!/usr/bin/python3
"""The editor's keys as a screen reader's key listener sees them, through at-spi's own client
library (pyatspi).

A private bus (dbus-daemon) with at-spi's registry on it, the editor opened there by
`skarnvel_atspi_bench --serve` on its own Xvfb, keys typed into the editor's window with
xdotool, and a keystroke listener registered with the registry as readers register theirs
(synchronous and preemptive). The listener sees every key the editor gets, press and release,
with its name and hardware code; a key it consumes (a reader's own command) does not reach the
face: the focused knob's value, read through the tree, stays where it was.

Usage: pyatspi_keys_test.py SERVE_BINARY. Exits 77 (skipped) without pyatspi, the registry,
dbus-daemon, xdotool or Xvfb.
"""
import os
import subprocess
import sys
import time

import atspi_bus

XDOTOOL = "/usr/bin/xdotool"


def check(pyatspi, window):
    from gi.repository import GLib

    failed = []

    def expect(ok, what):
        if not ok:
            print(f"FAILED: {what}", file=sys.stderr)
            failed.append(what)

    context = GLib.MainContext.default()

    def pump(seconds, until=None):
        """Runs the main loop (the registry's calls to the listener arrive there)."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            while context.pending():
                context.iteration(False)
            if until is not None and until():
                return True
            time.sleep(0.005)
        return until() if until is not None else True

    heard = []  # (pressed, name, hardware code) of every key event the listener got
    consume = set()  # names of the keys the listener takes as its own

    def listener(event):
        pressed = event.type == pyatspi.KEY_PRESSED_EVENT
        heard.append((pressed, event.event_string, event.hw_code))
        return event.event_string in consume

    # No modifiers, or Num Lock or Caps Lock alone.
    pyatspi.Registry.registerKeystrokeListener(listener, mask=[0, 2, 16, 18], synchronous=True, preemptive=True)

    def find_app():
        desktop = pyatspi.Registry.getDesktop(0)
        return next((a for a in (desktop.getChildAtIndex(i) for i in range(desktop.childCount))
                     if a is not None and a.name == "Skarnvel"), None)

    app = None
    end = time.monotonic() + 20
    while app is None and time.monotonic() < end:
        app = find_app()
        pump(0.05)
    if app is None:
        print("FAILED: the editor never appeared on the desktop", file=sys.stderr)
        return 1
    frame = app.getChildAtIndex(0)
    knob = next(o for o in (frame.getChildAtIndex(i) for i in range(frame.childCount))
                if o.name == "CHAIN DRIVE DISTORTION")

    def value():
        """The knob's value as the face shows it."""
        return dict(a.split(":", 1) for a in knob.getAttributes()).get("valuetext")

    def key(name):
        """Types a key (press and release) while the listener keeps answering."""
        heard.clear()
        typing = subprocess.Popen([XDOTOOL, "key", name])  # through XTest, to the focused window
        pump(2.0, lambda: typing.poll() is not None and sum(1 for h in heard if h[1] == name) >= 2)
        typing.wait()
        pump(0.4)  # the face's frames after the key

    subprocess.run([XDOTOOL, "windowfocus", "--sync", window], capture_output=True)
    pump(0.3)

    key("Tab")
    expect([h[:2] for h in heard if h[1] == "Tab"] == [(True, "Tab"), (False, "Tab")],
           f"the listener hears Tab pressed and released: {heard}")
    expect(all(h[2] > 8 for h in heard), f"with its hardware code: {heard}")
    start = value()
    expect(start == "36 %", f"Tab put the focus on the first knob, at 36 %: {start}")

    key("Up")
    expect([h[:2] for h in heard if h[1] == "Up"] == [(True, "Up"), (False, "Up")], f"the listener hears Up: {heard}")
    expect(pump(1.0, lambda: value() == "37 %"), f"Up, not consumed, turns the knob: {value()}")

    consume.add("Up")
    key("Up")
    expect(any(h[:2] == (True, "Up") for h in heard), f"the listener hears the Up it consumes: {heard}")
    pump(0.6)
    expect(value() == "37 %", f"a consumed Up leaves the knob alone: {value()}")

    key("Down")
    expect(pump(1.0, lambda: value() == "36 %"), f"the next key not consumed works the face again: {value()}")
    pyatspi.Registry.deregisterKeystrokeListener(listener, mask=[0, 2, 16, 18])
    return 1 if failed else 0


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    if atspi_bus.missing((XDOTOOL,)):
        return atspi_bus.SKIP
    with atspi_bus.served(sys.argv[1]) as lines:
        if lines[0] != "serving":
            print("FAILED: the editor did not open", file=sys.stderr)
            return 1
        os.environ["DISPLAY"] = lines[1].split(" ", 1)[1]
        window = lines[2].split(" ", 1)[1]
        # Imported once the private bus is the session's: the library connects as it loads.
        import pyatspi
        return check(pyatspi, window)


if __name__ == "__main__":
    sys.exit(main())
