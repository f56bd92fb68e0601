#!/usr/bin/python3
"""The standalone program's window as at-spi's own client library (pyatspi, what screen readers
use) reads it: the strip's buttons and the face in one tree.

A private bus (dbus-daemon) with at-spi's registry, a private Xvfb and a private JACK server
(dummy driver), and the program on them. The window's frame holds the strip's controls, each
named by what it sets with its value as the strip words it ("Input", "system"), and
then the face's own frame (the plug-in's bridge, embedded), whose parent is the window's frame;
the keyboard's place shows as the focused state, and Tab leads out of the face's last control
onto the strip and back in (Shift+Tab the other way); the controls' actions work the strip.

Usage: pyatspi_strip_test.py STANDALONE CLAP. Exits 77 (skipped) without pyatspi, the
registry, dbus-daemon, Xvfb, xdotool or jackd.
"""
import importlib.util
import os
import shutil
import subprocess
import sys
import tempfile
import time

SKIP = 77
REGISTRYD = "/usr/libexec/at-spi2-registryd"
DBUS_DAEMON = "/usr/bin/dbus-daemon"
NEEDED = (REGISTRYD, DBUS_DAEMON, "/usr/bin/Xvfb", "/usr/bin/jackd", "/usr/bin/xdotool")


def wait_for(what, deadline=10.0):
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        got = what()
        if got:
            return got
        time.sleep(0.05)
    return what()


class Checks:
    def __init__(self):
        self.failed = 0

    def equal(self, got, expected, what):
        if got != expected:
            print(f"FAILED: {what}: got {got!r}, expected {expected!r}", file=sys.stderr)
            self.failed += 1


def children(obj):
    return [obj.getChildAtIndex(i) for i in range(obj.childCount)]


def text_of(obj):
    """A button's choice, its state in words: the description readers speak after the name."""
    return obj.description


def strip_frame(pyatspi):
    """The program window's frame: the one whose first control is the input device."""
    desktop = pyatspi.Registry.getDesktop(0)
    for app in children(desktop):
        if app is None or app.name != "Skarnvel":
            continue
        for frame in children(app):
            if frame is not None and frame.childCount > 0 and frame.getChildAtIndex(0).name == "Input":
                return frame
    return None


# The strip's controls: six for the audio, six for the presets, five for MIDI.
STRIP_CONTROLS = 17


def check(pyatspi, display):
    c = Checks()
    frame = wait_for(lambda: strip_frame(pyatspi), 20.0)
    if frame is None:
        print("FAILED: the strip never appeared on the desktop", file=sys.stderr)
        return 1
    c.equal(frame.getRole(), pyatspi.ROLE_FRAME, "the window is a frame")
    # The face joins once its own bridge has said where it is.
    wait_for(lambda: frame.childCount == STRIP_CONTROLS + 1
             and frame.getChildAtIndex(STRIP_CONTROLS).getRole() == pyatspi.ROLE_FRAME)
    kids = children(frame)
    names = [k.name for k in kids]
    c.equal(names[:13], ["Input", "Output", "Channel", "Rate", "Buffer", "Mute", "Previous preset", "Preset",
                         "Next preset", "Save as...", "Rename...", "Delete", "MIDI"], "the strip's controls")
    roles = [k.getRole() for k in kids[:6]]
    c.equal(roles, [pyatspi.ROLE_PUSH_BUTTON] * 5 + [pyatspi.ROLE_CHECK_BOX], "their roles")
    values = [text_of(k) for k in kids[:5]]
    # The status line is said where it arose: on the first button, which has the focus at start.
    c.equal(values[0].split(". ")[0], "system", "the input device")
    c.equal("the same device" in values[0], True, f"the start's warning on the first button ({values[0]})")
    c.equal(values[1], "system", "the output device")
    c.equal(values[2], "Guitar on input 1 (to both outputs)", "the channel")
    c.equal(values[3], "48000 Hz", "the rate")
    c.equal(values[4].startswith("") and values[4].endswith("ms)"), True, f"the buffer ({values[4]})")
    mute = kids[5]
    c.equal(mute.getState().contains(pyatspi.STATE_CHECKED), True, "muted (one device for input and output)")
    c.equal(text_of(kids[7]), "none", "no preset of the player's loaded")
    for k in kids[:STRIP_CONTROLS]:
        actions = k.queryAction()
        c.equal(actions.getName(0), "click", f"{k.name} is worked by a click")

    # The face, embedded: its frame is the window's last child, and its parent is the window.
    face = kids[STRIP_CONTROLS] if len(kids) > STRIP_CONTROLS else None
    c.equal(face is not None and face.name == "Skarnvel", True, "the face's frame is embedded")
    if face is not None:
        c.equal(face.parent == frame, True, "the face's parent is the window")
        face_names = [k.name for k in children(face)]
        c.equal("CHAIN DRIVE DISTORTION" in face_names, True, "the face's knobs are under it")

    # The keyboard: on the first button once the window has it.
    subprocess.run(["xdotool", "search", "--name", "^Skarnvel$", "windowfocus"], env={**os.environ,
                   "DISPLAY": display}, check=False, capture_output=True)
    focused = wait_for(lambda: kids[0].getState().contains(pyatspi.STATE_FOCUSED))
    c.equal(focused, True, "the input button has the focus")
    c.equal(frame.getState().contains(pyatspi.STATE_ACTIVE), True, "the window is active")

    # Tab out of the face and back, as screen readers follow it: Shift+Tab from the first button
    # into the face's last control, Tab from there back onto the first button; Tab from the last
    # button into the face's first control, Shift+Tab from there back onto the last button.
    if face is not None:
        def key(name):
            subprocess.run(["xdotool", "key", name], env={**os.environ, "DISPLAY": display}, check=False)
            time.sleep(0.3)

        def focused_in(parent):
            return next((k.name for k in children(parent) if k.getState().contains(pyatspi.STATE_FOCUSED)), None)

        controls = [k for k in children(face) if k.getState().contains(pyatspi.STATE_FOCUSABLE)]
        first, last = controls[0].name, controls[-1].name
        key("shift+Tab")
        c.equal(wait_for(lambda: focused_in(face) == last, 5.0) and focused_in(frame) is None, True,
                f"Shift+Tab from the first button: the face's last control ({focused_in(face)})")
        key("Tab")
        c.equal(wait_for(lambda: focused_in(frame) == "Input", 5.0) and focused_in(face) is None, True,
                f"Tab from the face's last control: the first button ({focused_in(frame)}, {focused_in(face)})")
        for _ in range(STRIP_CONTROLS):
            key("Tab")
        c.equal(wait_for(lambda: focused_in(face) == first, 5.0), True,
                f"Tab from the last button: the face's first control ({focused_in(face)})")
        key("shift+Tab")
        c.equal(wait_for(lambda: focused_in(frame) == names[STRIP_CONTROLS - 1], 5.0) and focused_in(face) is None, True,
                f"Shift+Tab from the face's first control: the last button ({focused_in(frame)}, {focused_in(face)})")

    # Actions: a click unmutes; the channel steps on, and back.
    mute.queryAction().doAction(0)
    c.equal(wait_for(lambda: not mute.getState().contains(pyatspi.STATE_CHECKED)), True, "a click unmutes")
    channel = kids[2]
    channel.queryAction().doAction(0)
    c.equal(wait_for(lambda: text_of(channel) == "Guitar on input 2 (to both outputs)"), True,
            f"a click steps the channel ({text_of(channel)})")
    decrement = [i for i in range(channel.queryAction().nActions) if channel.queryAction().getName(i) == "decrement"]
    c.equal(len(decrement), 1, "the channel steps back too")
    if decrement:
        channel.queryAction().doAction(decrement[0])
        c.equal(wait_for(lambda: text_of(channel) == "Guitar on input 1 (to both outputs)"), True,
                f"decrement steps back ({text_of(channel)})")
    c.equal(channel.name, "Channel", "the channel's name stays")
    return 1 if c.failed else 0


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    if importlib.util.find_spec("pyatspi") is None:
        print("pyatspi is not installed: skipped")
        return SKIP
    for path in NEEDED:
        if not os.access(path, os.X_OK):
            print(f"{path} is not installed: skipped")
            return SKIP
    scratch = tempfile.mkdtemp(prefix="skarnvel-strip-")
    running = []
    try:
        daemon = subprocess.Popen([DBUS_DAEMON, "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                  stdout=subprocess.PIPE, text=True)
        running.append(daemon)
        address = daemon.stdout.readline().strip()
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ["AT_SPI_BUS_ADDRESS"] = address
        running.append(subprocess.Popen([REGISTRYD]))
        # A display of our own: the first free number from 90 up.
        number = next(n for n in range(90, 190) if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                      and not os.path.exists(f"/tmp/.X{n}-lock"))
        display = f":{number}"
        running.append(subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                                        stderr=subprocess.DEVNULL))
        if not wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}")):
            print("FAILED: Xvfb did not start", file=sys.stderr)
            return 1
        jack = f"skarnvel-strip-{os.getpid()}"
        os.environ["JACK_DEFAULT_SERVER"] = jack
        running.append(subprocess.Popen(["jackd", "-r", "-S", "-t", "5000", "-n", jack, "-d", "dummy", "-r", "48000",
                                         "-p", "256"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1.0)
        env = {**os.environ, "DISPLAY": display, "XDG_CONFIG_HOME": os.path.join(scratch, "config")}
        app = subprocess.Popen([sys.argv[1], "--api", "jack", "--plugin", sys.argv[2]], env=env,
                               stdout=subprocess.DEVNULL, stderr=open(os.path.join(scratch, "app.err"), "w"))
        running.append(app)
        # Imported once the private bus is the session's: the library connects as it loads.
        import pyatspi
        result = check(pyatspi, display)
        if result != 0:
            with open(os.path.join(scratch, "app.err")) as err:
                sys.stderr.write(err.read())
        return result
    finally:
        for p in reversed(running):
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
