#!/usr/bin/python3
"""What a screen reader says in the standalone program's window: orca_run.py's Orca (a private
accessibility bus, speech-dispatcher, Orca's debug log) on `skarnvel-standalone`, which plays
on a private JACK server (dummy driver) and shows its window on a private Xvfb.

The keys: Tab through the strip's buttons (the audio row, Space on Mute, the preset row, the
MIDI row), Tab into the face's first knob and Shift+Tab back onto the strip's last button,
Shift+Tab through the strip back to the first button and once more into the face's last
control, Tab out of it onto the first button again, and the channel stepped with Space. Prints each key and what Orca said
after it.

A tool, not a test (about a minute; needs what orca_run.py needs and jackd).

Usage: orca_standalone_run.py BUILD_DIR [LOG]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from orca_run import (REGISTRYD, now, print_answers, start_bus, start_orca, start_speech, stop,  # noqa: E402
                      stop_orca, wait_for)

# The strip's buttons after the first, in tab order (the audio row, the preset row, the MIDI row).
BUTTONS = ["output", "channel", "rate", "buffer", "mute", "previous preset", "preset", "next preset", "save",
           "rename", "delete", "MIDI input", "control to learn", "learn", "forget", "MIDI list"]
STEPS = [("Tab", f"onto the {b}") for b in BUTTONS[:4]] + [
    ("Tab", "onto mute"),
    ("space", "unmute"),
] + [("Tab", f"onto the {b}") for b in BUTTONS[5:]] + [
    ("Tab", "into the face: its first knob"),
    ("shift+Tab", "back onto the MIDI list"),
] + [("shift+Tab", f"onto the {b}") for b in reversed(BUTTONS[:-1])] + [
    ("shift+Tab", "onto the input"),
    ("shift+Tab", "into the face: its last control"),
    ("Tab", "out of the face onto the input"),
    ("Tab", "onto the output"),
    ("Tab", "onto the channel"),
    ("space", "the next channel"),
    ("Tab", "onto the rate"),
]


def main():
    args = sys.argv[1:]
    if len(args) not in (1, 2):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    program = os.path.join(args[0], "bin", "skarnvel-standalone")
    clap = os.path.join(args[0], "bundles", "Skarnvel.clap")
    for path in (program, REGISTRYD, "/usr/bin/dbus-daemon", "/usr/bin/orca", "/usr/bin/speech-dispatcher",
                 "/usr/bin/xdotool", "/usr/bin/Xvfb", "/usr/bin/jackd"):
        if not os.access(path, os.X_OK):
            print(f"orca_standalone_run: {path} is missing", file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix="skarnvel-orca-")
    log = args[1] if len(args) == 2 else os.path.join(work, "orca-debug.out")
    running = []
    try:
        return run(program, clap, work, log, running)
    finally:
        stop(running)
        shutil.rmtree(work, ignore_errors=True)


def run(program, clap, work, log, running):
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = os.path.join(work, "run")
    env["HOME"] = os.path.join(work, "home")
    env["XDG_CONFIG_HOME"] = os.path.join(work, "config")
    for d in (env["XDG_RUNTIME_DIR"], env["HOME"]):
        os.makedirs(d, mode=0o700)

    start_bus(env, running)
    if not start_speech("orca_standalone_run", work, env, running):
        return 1

    number = next(n for n in range(150, 250) if not os.path.exists(f"/tmp/.X11-unix/X{n}")
                  and not os.path.exists(f"/tmp/.X{n}-lock"))
    env["DISPLAY"] = f":{number}"
    running.append(subprocess.Popen(["/usr/bin/Xvfb", env["DISPLAY"], "-screen", "0", "1280x900x24", "-nolisten",
                                     "tcp"], stderr=subprocess.DEVNULL))
    if not wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{number}"), 10):
        print("orca_standalone_run: Xvfb did not start", file=sys.stderr)
        return 1
    env["JACK_DEFAULT_SERVER"] = f"skarnvel-orca-{os.getpid()}"
    running.append(subprocess.Popen(["/usr/bin/jackd", "-r", "-S", "-n", env["JACK_DEFAULT_SERVER"], "-d", "dummy",
                                     "-r", "48000", "-p", "256"], env=env, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL))
    time.sleep(1.5)
    app = subprocess.Popen([program, "--api", "jack", "--plugin", clap], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    running.append(app)
    xdo = ["xdotool"]

    def window():
        out = subprocess.run(xdo + ["search", "--name", "^Skarnvel$"], env=env, capture_output=True, text=True)
        return out.stdout.split()[0] if out.stdout.split() else None

    if not wait_for(window, 20):
        print("orca_standalone_run: the window did not open", file=sys.stderr)
        return 1
    time.sleep(2)

    orca = start_orca("orca_standalone_run", work, env, log, running)
    if orca is None:
        return 1
    time.sleep(2)

    # No window manager here: the window is given the keyboard as one would, which brings the
    # strip's first button.
    sent = [(0.0, "(start)", "Orca starting")]
    sent.append((now(), "(focus)", "the window takes the keyboard"))
    subprocess.run(xdo + ["windowfocus", "--sync", window()], env=env, capture_output=True)
    for key, why in STEPS:
        time.sleep(1.2)
        sent.append((now(), key, why))
        subprocess.run(xdo + ["key", key], env=env)
    time.sleep(1.5)

    stop_orca(orca, env)
    print_answers(sent, log, 34)
    with open(log, errors="replace") as f:
        errors = [line.strip() for line in f if " - ERROR:" in line]
    print(f"(errors in Orca's log: {len(errors)})")
    for line in errors[:8]:
        print("   " + line[:160])
    return 0


if __name__ == "__main__":
    sys.exit(main())
