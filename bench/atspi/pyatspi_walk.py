#!/usr/bin/python3
"""The editor read by at-spi's own client library (pyatspi, as screen readers use it).

Starts a private bus (dbus-daemon) with at-spi's registry on it, opens the editor there through
`skarnvel_atspi_bench --serve` (a host run loop that watches the plug-in's sockets), then reads
it as a reader does: finds the application on the desktop, reads one value (the median of many
reads; values are never cached by the client library, so each read goes over the bus), and walks
the whole tree (name, role, states and children of every object, and each value's text), first
on a fresh connection and then again. Prints the figures; exits non-zero when the editor never
appeared or the library stopped on an error.

With --play, the plug-in plays a struck tone meanwhile (the meters move and the editor draws).

Usage: pyatspi_walk.py BUILD_DIR [--play]   (needs Xvfb, dbus-daemon, at-spi2-core and python3-pyatspi)
"""
import os
import statistics
import subprocess
import sys
import time


def main():
    if len(sys.argv) not in (2, 3) or (len(sys.argv) == 3 and sys.argv[2] != "--play"):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    play = ["--play"] if len(sys.argv) == 3 else []
    bench = os.path.join(sys.argv[1], "bench", "atspi", "skarnvel_atspi_bench")
    registryd = "/usr/libexec/at-spi2-registryd"
    for path in (bench, registryd, "/usr/bin/dbus-daemon"):
        if not os.access(path, os.X_OK):
            print(f"pyatspi_walk: {path} is missing", file=sys.stderr)
            return 1

    daemon = subprocess.Popen(["/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                              stdout=subprocess.PIPE, text=True)
    children = [daemon]
    try:
        address = daemon.stdout.readline().strip()
        # One private bus serves as session and accessibility bus; the client library and the
        # registry take it from AT_SPI_BUS_ADDRESS.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["AT_SPI_BUS_ADDRESS"] = address
        children.append(subprocess.Popen([registryd]))
        time.sleep(0.5)
        host = subprocess.Popen([bench, "--serve", "60"] + play, stdout=subprocess.PIPE, text=True)
        children.append(host)
        if host.stdout.readline().strip() != "serving":
            print("pyatspi_walk: the editor did not open", file=sys.stderr)
            return 1
        return measure()
    finally:
        for child in reversed(children):
            child.terminate()
            child.wait()


def find_app(pyatspi):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "Skarnvel":
                return app
        time.sleep(0.2)
    return None


def walk(obj):
    count = 1
    _ = (obj.name, obj.getRole(), obj.getState().getStates())
    try:
        value = obj.queryValue()
        _ = (value.currentValue, value.text if hasattr(value, "text") else None)
    except NotImplementedError:
        pass
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            count += walk(child)
    return count


def measure():
    import pyatspi

    app = find_app(pyatspi)
    if app is None:
        print("pyatspi_walk: the editor never appeared on the desktop", file=sys.stderr)
        return 1
    start = time.perf_counter()
    objects = walk(app)
    first = time.perf_counter() - start
    start = time.perf_counter()
    walk(app)
    again = time.perf_counter() - start

    frame = app.getChildAtIndex(0)
    knob = None
    for i in range(frame.childCount):
        child = frame.getChildAtIndex(i)
        if child.getRole() == pyatspi.ROLE_SLIDER:
            knob = child
            break
    value = knob.queryValue()
    reads = []
    for _ in range(100):
        start = time.perf_counter()
        _ = value.currentValue
        reads.append(time.perf_counter() - start)
    from gi.repository import Atspi

    text = Atspi.Value.get_text(knob) if hasattr(Atspi.Value, "get_text") else "(not in this library version)"
    print(f"pyatspi: {knob.name!r}, description {knob.description!r}, value text {text!r}")
    print(f"pyatspi: one value read (median of {len(reads)}): {statistics.median(reads) * 1e3:.2f} ms")
    print(f"pyatspi: full walk of {objects} objects: {first * 1e3:.0f} ms first, {again * 1e3:.0f} ms again")

    # The preset menu: opened through the combo box's action, its rows read in its list.
    combo = next(frame.getChildAtIndex(i) for i in range(frame.childCount)
                 if frame.getChildAtIndex(i).getRole() == pyatspi.ROLE_COMBO_BOX)
    combo.queryAction().doAction(0)
    rows = combo.getChildAtIndex(0)
    deadline = time.monotonic() + 5
    while rows.childCount == 0 and time.monotonic() < deadline:
        time.sleep(0.05)
    states = combo.getState()
    start = time.perf_counter()
    count = walk(rows) - 1
    took = time.perf_counter() - start
    selected = [rows.getChildAtIndex(i).name for i in range(rows.childCount)
                if rows.getChildAtIndex(i).getState().contains(pyatspi.STATE_SELECTED)]
    print(f"pyatspi: combo box expandable {states.contains(pyatspi.STATE_EXPANDABLE)}, "
          f"expanded {states.contains(pyatspi.STATE_EXPANDED)}; {count} rows in its list read in "
          f"{took * 1e3:.0f} ms, selected {selected}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
