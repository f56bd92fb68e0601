#!/usr/bin/python3
"""The editor's tree as at-spi's own client library (pyatspi, what screen readers use) reads it.

A private bus (dbus-daemon) with at-spi's registry on it, the editor opened there by
`skarnvel_atspi_bench --serve` (a host whose run loop watches the plug-in's sockets), and then
the checks a reader's first look depends on: the voicing is a panel named once holding radio
buttons named by their voicing alone, each a member of the group with the others (and labelled
by nothing, so the group's name is said once, as the panel's); a knob's `valuetext` attribute is its value as the face shows it; the footswitch keeps
its name while its checked state flips; the preset selector is named by its label and shows
the preset as its text.

Usage: pyatspi_tree_test.py SERVE_BINARY. Exits 77 (skipped) without pyatspi, the registry,
dbus-daemon or Xvfb.
"""
import sys
import time

import atspi_bus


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


def relation_targets(obj, kind):
    for rel in obj.getRelationSet():
        if rel.getRelationType() == kind:
            return [rel.getTarget(i) for i in range(rel.getNTargets())]
    return []


def attributes(obj):
    return dict(a.split(":", 1) for a in obj.getAttributes())


def check(pyatspi):
    c = Checks()

    def find_app():
        desktop = pyatspi.Registry.getDesktop(0)
        return next((a for a in children(desktop) if a is not None and a.name == "Skarnvel"), None)

    app = wait_for(find_app, 20.0)
    if app is None:
        print("FAILED: the editor never appeared on the desktop", file=sys.stderr)
        return 1
    frame = app.getChildAtIndex(0)
    top = {o.name: o for o in children(frame)}

    # The voicing: one panel, named once; its radio buttons named by the voicing alone.
    group = top.get("Skarnvel mode")
    c.equal(group is not None and group.getRole() == pyatspi.ROLE_PANEL, True, "the voicing is a panel")
    if group is not None:
        modes = children(group)
        c.equal([m.name for m in modes], ["CLASSIC", "SWEDISH", "RUPTURE"], "radio buttons by their voicing")
        for m in modes:
            c.equal(m.getRole(), pyatspi.ROLE_RADIO_BUTTON, f"{m.name}'s role")
            c.equal(m.parent == group, True, f"{m.name}'s parent")
            c.equal(relation_targets(m, pyatspi.RELATION_LABELLED_BY), [], f"{m.name} labelled by nothing")
            c.equal(relation_targets(m, pyatspi.RELATION_MEMBER_OF) == modes, True, f"{m.name} member of")
    c.equal([n for n in top if n.startswith("Skarnvel mode:")], [], "no radio button carries the group")

    # A knob: its name stays, its value as the face shows it.
    knob = top.get("CHAIN DRIVE DISTORTION")
    c.equal(knob is not None and knob.getRole() == pyatspi.ROLE_SLIDER, True, "Distortion is a slider")
    if knob is not None:
        c.equal(attributes(knob).get("valuetext"), "36 %", "Distortion's valuetext")
        c.equal(round(knob.queryValue().currentValue, 2), 0.36, "Distortion's number")
    level = next((o for n, o in top.items() if n.endswith("LEVEL")), None)
    if level is not None:
        c.equal(attributes(level).get("valuetext", "").endswith(" dB"), True, "Level's valuetext in dB")

    # The footswitch: a check box with a fixed name whose state is its checked state.
    foot = top.get("Skarnvel")
    c.equal(foot is not None and foot.getRole() == pyatspi.ROLE_CHECK_BOX, True, "the footswitch is a check box")
    if foot is not None:
        c.equal(foot.getState().contains(pyatspi.STATE_CHECKED), True, "engaged is checked")
        foot.queryAction().doAction(0)
        unchecked = wait_for(lambda: not foot.getState().contains(pyatspi.STATE_CHECKED))
        c.equal(unchecked, True, "bypassed is not checked")
        c.equal(foot.name, "Skarnvel", "the footswitch's name after a press")

    # The preset selector: named by its label, showing the preset as its text.
    combo = top.get("Preset")
    c.equal(combo is not None and combo.getRole() == pyatspi.ROLE_COMBO_BOX, True, "the presets are a combo box")
    if combo is not None:
        c.equal(combo.queryText().getText(0, -1), "Current settings", "the combo box's text")
        combo.queryAction().doAction(0)
        rows_list = combo.getChildAtIndex(0)
        wait_for(lambda: rows_list.childCount > 0)
        c.equal(rows_list.childCount, 16, "rows in the open list")
        selected = [r.name for r in children(rows_list) if r.getState().contains(pyatspi.STATE_SELECTED)]
        c.equal(selected, [], "no preset row selected while the settings are no preset")
    return 1 if c.failed else 0


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-2], file=sys.stderr)
        return 2
    if atspi_bus.missing():
        return atspi_bus.SKIP
    with atspi_bus.served(sys.argv[1]) as lines:
        if lines[0] != "serving":
            print("FAILED: the editor did not open", file=sys.stderr)
            return 1
        # Imported once the private bus is the session's: the library connects as it loads.
        import pyatspi
        return check(pyatspi)


if __name__ == "__main__":
    sys.exit(main())
