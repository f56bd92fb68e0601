#!/usr/bin/python3
"""What a screen reader says in the editor: Orca run on a private accessibility bus, the editor
worked with the keyboard, and every line Orca spoke taken from its own debug log.

Starts a private bus (dbus-daemon) with at-spi's registry, speech-dispatcher with espeak-ng
writing to ALSA's null device (its own configuration and socket), the editor through
`skarnvel_atspi_bench --serve` (a host run loop on its own Xvfb), and Orca with prepared settings
(so it skips its first-run set-up) and its debug log. Then sends keys with xdotool: Tab onto the
first knob, Right and Left, Escape and Tab back onto it, Tab through the voicing onto the
footswitch and Space, Shift+Tab back onto the last knob (now bypassed) and Tab to the footswitch
again, Space, Tab onto the preset
selector, Space, Tab into the menu and Enter on the first row, Space, Tab and Escape, and a last
Tab. Prints each key and what Orca said after it ("SPEECH OUTPUT" lines).

With --commands it runs Orca's own commands on a focused knob instead: Tab onto the first knob,
where-am-I (KP_Enter) twice (once, and again for the detailed answer), flat review on and off
(KP_Subtract), a step of the knob and where-am-I again; these keys reach Orca only through the
registry's device-event controller, which the editor tells of every key. With --laptop as well,
Orca runs with its laptop layout (Caps Lock as the Orca key) and the same commands are given with
its keys: Caps Lock+Return (where am I) and Caps Lock+P (flat review).

A tool, not a test (it takes about a minute and needs orca, speech-dispatcher-espeak-ng,
xdotool, Xvfb, dbus-daemon and at-spi2-core). Orca refuses to start beside another Orca of the
same user, so the run waits for one that is running to end; it never replaces it.

Usage: orca_run.py BUILD_DIR [LOG] [--commands [--laptop]]   (LOG: where Orca's debug log goes; default a temporary file)
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

REGISTRYD = "/usr/libexec/at-spi2-registryd"
# "HH:MM:SS.micro - SPEECH OUTPUT: 'text'" and then the voice Orca chose.
SPEECH_RE = re.compile(r"^(\d\d):(\d\d):(\d\d\.\d+) - SPEECH OUTPUT: '(.*?)'(?:\{|\s*$)", re.M)

# Keys and what they are for, in order; Tab counts come from the face's tab order (fifteen
# knobs, three voicing buttons, the footswitch, the preset selector, the view options).
STEPS = [
    ("Tab", "onto the first knob"),
    ("Right", "the knob one step up"),
    ("Left", "and back"),
    ("Escape", "leave the controls: the window has the focus"),
    ("Tab", "onto the first knob again: announced anew"),
] + [("Tab", "through the knobs")] * 14 + [
    ("Tab", "into the voicing"),
    ("Tab", "the next voicing"),
    ("Tab", "the last voicing"),
    ("Tab", "onto the footswitch"),
    ("space", "press it: bypassed"),
] + [("shift+Tab", "back through the voicing")] * 3 + [
    ("shift+Tab", "onto the last knob, bypassed"),
] + [("Tab", "on to the footswitch")] * 4 + [
    ("space", "press it again: engaged"),
    ("Tab", "onto the preset selector"),
    ("space", "open the menu"),
    ("Tab", "onto the first row"),
    ("Return", "choose it"),
    ("space", "open the menu again"),
    ("Tab", "onto the first row"),
    ("Escape", "close the menu"),
    ("Tab", "on from the selector"),
]

# Orca's own commands on a knob (desktop layout: the keypad, Num Lock off).
COMMANDS = [
    ("Tab", "onto the first knob"),
    ("KP_Enter", "where am I"),
    ("KP_Enter", "where am I, at once again: in detail"),
    ("KP_Subtract", "flat review on"),
    ("KP_Subtract", "flat review off"),
    ("Right", "the knob one step up"),
    ("KP_Enter", "where am I"),
]
# The same with the laptop layout's keys.
LAPTOP_COMMANDS = [
    ("Tab", "onto the first knob"),
    ("Caps_Lock+Return", "where am I"),
    ("Caps_Lock+p", "flat review on"),
    ("Caps_Lock+p", "flat review off"),
    ("Right", "the knob one step up"),
    ("Caps_Lock+Return", "where am I"),
]


def wait_for(check, seconds, step=0.1):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if check():
            return True
        time.sleep(step)
    return check()


def spoken(log):
    """Every line Orca spoke, with the time of day (seconds) it logged it."""
    try:
        with open(log, errors="replace") as f:
            text = f.read()
    except FileNotFoundError:
        return []
    return [(int(m[1]) * 3600 + int(m[2]) * 60 + float(m[3]), m[4]) for m in SPEECH_RE.finditer(text)]


def now():
    t = time.localtime()
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec + (time.time() % 1.0)


def other_orcas():
    out = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"], capture_output=True, text=True).stdout
    return [int(p) for p in out.split()]


def stop(running):
    """Stops what a run started, the last first: asked to end, then killed after 5 s."""
    for p in reversed(running):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def start_bus(env, running):
    """A private bus (dbus-daemon) as session and accessibility bus, at-spi's registry on it."""
    daemon = subprocess.Popen(["/usr/bin/dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                              stdout=subprocess.PIPE, text=True, env=env)
    running.append(daemon)
    address = daemon.stdout.readline().strip()
    env["DBUS_SESSION_BUS_ADDRESS"] = address
    env["AT_SPI_BUS_ADDRESS"] = address
    running.append(subprocess.Popen([REGISTRYD], env=env, stderr=subprocess.DEVNULL))


def start_speech(who, work, env, running):
    """speech-dispatcher with espeak-ng writing to ALSA's null device, its own configuration and
    socket under `work`; False (said) when it did not start."""
    # speech-dispatcher first, with its socket waited for: espeak-ng lists its voices for many
    # seconds on a busy machine, longer than Orca's start-up guard would wait.
    conf = os.path.join(work, "speechd")
    os.makedirs(os.path.join(conf, "modules"))
    with open(os.path.join(conf, "speechd.conf"), "w") as f:
        f.write('AudioOutputMethod "alsa"\nAudioALSADevice "null"\n'
                'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"\nDefaultModule espeak-ng\n'
                'DefaultLanguage "en"\n')
    open(os.path.join(conf, "modules", "espeak-ng.conf"), "w").close()
    socket = os.path.join(work, "speechd.sock")
    env["SPEECHD_ADDRESS"] = "unix_socket:" + socket
    running.append(subprocess.Popen(["/usr/bin/speech-dispatcher", "-s", "-t", "0", "-C", conf, "-c", "unix_socket",
                                     "-S", socket, "-P", os.path.join(work, "speechd.pid"), "-L", work],
                                    env=env, stderr=subprocess.DEVNULL))
    if not wait_for(lambda: os.path.exists(socket), 60):
        print(f"{who}: speech-dispatcher did not start", file=sys.stderr)
        return False
    if shutil.which("spd-say"):
        subprocess.run(["spd-say", "-w", "ready"], env=env, timeout=90, capture_output=True)
    return True


def start_orca(who, work, env, log, running, laptop=False):
    """Orca with prepared settings (so it skips its first-run set-up) and its debug log in `log`,
    once no other Orca of this user runs; None (said) when it did not start."""
    prefs = os.path.join(work, "orca")
    os.makedirs(prefs)
    with open(os.path.join(prefs, "user-settings.conf"), "w") as f:
        layout = ', "keyboardLayout": 2, "orcaModifierKeys": ["Caps_Lock", "Shift_Lock"]' if laptop else ""
        f.write('{"general": {"firstStart": false, "enableSpeech": true' + layout + '},'
                ' "profiles": {"default": {"profile": ["Default", "default"]}},'
                ' "pronunciations": {}, "keybindings": {}}\n')
    if other_orcas():
        print(f"{who}: another Orca of this user is running; waiting for it to end", file=sys.stderr)
        if not wait_for(lambda: not other_orcas(), 600, 2.0):
            print(f"{who}: it did not end", file=sys.stderr)
            return None
    orca = subprocess.Popen(["/usr/bin/orca", "-u", prefs, "--debug", "--debug-file", log], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    running.append(orca)
    # Orca's log is written through a buffer: its first lines show once it started for good.
    if not wait_for(lambda: spoken(log) or orca.poll() is not None, 60):
        print(f"{who}: Orca said nothing", file=sys.stderr)
        return None
    if orca.poll() is not None:
        print(f"{who}: Orca stopped at start", file=sys.stderr)
        return None
    return orca


def stop_orca(orca, env):
    """Ends Orca, so that its log is complete."""
    # Orca acts on SIGTERM only when the next accessibility event arrives: send one.
    orca.send_signal(signal.SIGTERM)
    subprocess.run(["xdotool", "key", "shift+Tab"], env=env)
    try:
        orca.wait(10)
    except subprocess.TimeoutExpired:
        orca.kill()
        orca.wait()


def print_answers(sent, log, width):
    """Prints each key of `sent` (time, key, what for) with what Orca said after it and before the
    next, its answer; `width` is the room the what-for column takes."""
    lines = spoken(log)
    for i, (at, key, why) in enumerate(sent):
        until = sent[i + 1][0] if i + 1 < len(sent) else float("inf")
        heard = [text for t, text in lines if at <= t < until]
        print(f"{key:<16} {why:<{width}} -> {' / '.join(heard) if heard else '(nothing)'}")


def main():
    args = [a for a in sys.argv[1:] if a not in ("--commands", "--laptop")]
    laptop = "--laptop" in sys.argv[1:]
    steps = (LAPTOP_COMMANDS if laptop else COMMANDS) if "--commands" in sys.argv[1:] else STEPS
    if len(args) not in (1, 2):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    bench = os.path.join(args[0], "bench", "atspi", "skarnvel_atspi_bench")
    for path in (bench, REGISTRYD, "/usr/bin/dbus-daemon", "/usr/bin/orca", "/usr/bin/speech-dispatcher",
                 "/usr/bin/xdotool", "/usr/bin/Xvfb"):
        if not os.access(path, os.X_OK):
            print(f"orca_run: {path} is missing", file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix="skarnvel-orca-")
    log = args[1] if len(args) == 2 else os.path.join(work, "orca-debug.out")
    running = []
    try:
        return run(bench, work, log, running, steps, laptop)
    finally:
        stop(running)
        shutil.rmtree(work, ignore_errors=True)


def run(bench, work, log, running, steps, laptop=False):
    env = dict(os.environ)
    env["XDG_RUNTIME_DIR"] = os.path.join(work, "run")
    env["HOME"] = os.path.join(work, "home")
    for d in (env["XDG_RUNTIME_DIR"], env["HOME"]):
        os.makedirs(d, mode=0o700)

    start_bus(env, running)
    if not start_speech("orca_run", work, env, running):
        return 1

    host = subprocess.Popen([bench, "--serve", "300"], stdout=subprocess.PIPE, text=True, env=env)
    running.append(host)
    lines = [host.stdout.readline().strip() for _ in range(3)]
    if lines[0] != "serving":
        print("orca_run: the editor did not open", file=sys.stderr)
        return 1
    env["DISPLAY"] = lines[1].split(" ", 1)[1]
    window = lines[2].split(" ", 1)[1]

    orca = start_orca("orca_run", work, env, log, running, laptop)
    if orca is None:
        return 1
    time.sleep(2)

    # Each key, and when it was sent: what Orca logged after it and before the next is its answer.
    xdo = ["xdotool"]
    sent = [(0.0, "(start)", "Orca starting")]
    subprocess.run(xdo + ["windowfocus", "--sync", window], env=env, capture_output=True)
    for i, (key, why) in enumerate(steps):
        # A command pressed twice at once means something else to Orca (where-am-I in detail).
        again = i > 0 and steps[i - 1][0] == key and "at once again" in why
        time.sleep(0.25 if again else 1.2)
        sent.append((now(), key, why))
        subprocess.run(xdo + ["key", key], env=env)
    time.sleep(1.5)

    stop_orca(orca, env)
    print_answers(sent, log, 28)
    # Events whose source was already gone: Orca names them with the source "[DEAD]".
    with open(log, errors="replace") as f:
        dead = [line.strip() for line in f if re.search(r"EVENT MANAGER: (?:Dequeued )?[a-z-]+:\S* (?:for )?\[DEAD\]", line)]
    errors = []
    with open(log, errors="replace") as f:
        errors = [line.strip() for line in f if " - ERROR:" in line]
    print(f"(events from objects already gone: {len(dead)}; errors in Orca's log: {len(errors)})")
    for line in (dead + errors)[:8]:
        print("   " + line[:160])
    return 0


if __name__ == "__main__":
    sys.exit(main())
