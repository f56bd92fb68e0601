#!/usr/bin/env python3
"""The house's rooms, checked against the code.

  check_rooms.py arrows ROOT          every #include between rooms follows an arrow below
  check_rooms.py table ROOT           CONTRIBUTING.md's table of rooms names exactly the folders
  check_rooms.py products LINKS [LIB] no product target links the off-screen renderer (LINKS is
                                      the file the build writes, one "target: dependency..." a
                                      line), the programs that host the plug-in link none of
                                      its rooms, and the built module LIB needs no libEGL

Each prints one line per finding and exits 1 when there is any.
"""

import os
import re
import subprocess
import sys

# What each room may include of the others, lowest first: a room knows its own headers and the
# prefixes listed here, nothing above it. The CLAP declarations (src/clap_abi) are the ground
# floor: they know nothing, and the bindings, the in-process host and the standalone program all
# stand on them. The programs that host the plug-in (the in-process host, the standalone program
# and the renderer) know it only through CLAP (its declarations) and its identity and version,
# both header-only: nothing else of plugin/, so they link no room of the module.
PLUGIN_IDENTITY = ["plugin/identity.h", "plugin/version.h"]

ARROWS = {
    "src/clap_abi": [],
    "src/dsp": [],
    "src/plugin": ["dsp/"],
    "src/assets": [],
    "src/ui": ["assets/"],
    "src/editor": ["ui/", "plugin/", "assets/"],
    "src/access": ["ui/", "plugin/"],
    "src/window": ["editor/", "ui/", "access/"],
    "src/framework": ["clap_abi/", "plugin/", "dsp/", "editor/", "window/", "access/", "ui/", "assets/"],
    # The host writes the player's preset files: the file's layout is its one more header.
    "src/host": ["clap_abi/", "plugin/preset_format.h", *PLUGIN_IDENTITY],
    # The standalone's strip speaks to screen readers through the access room's bridges, in the
    # kit's node record (a header), as the plug-in's editor does: those headers, nothing more.
    "apps/standalone": ["host/", "clap_abi/", *PLUGIN_IDENTITY, "access/atspi/atspi_bridge.h",
                        "access/uia/uia_bridge.h", "ui/a11y.h"],
    "tools/render": ["host/", "clap_abi/", *PLUGIN_IDENTITY],
}
# Folders outside src/ and apps/ held to arrows too (they are tools, not rooms of the table).
CHECKED_TOOLS = ("tools/render",)

SOURCE = re.compile(r"\.(h|hpp|cpp|c)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def rooms_in(root):
    """The room folders present under ROOT: every folder directly below src/ and apps/."""
    found = []
    for top in ("src", "apps"):
        base = os.path.join(root, top)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            if os.path.isdir(os.path.join(base, name)):
                found.append(f"{top}/{name}")
    return found


def check_arrows(root):
    findings = []
    # An include names another room when its first folder is one: "window/editor_window.h".
    names = {room.split("/", 1)[1]: room for room in ARROWS if room.startswith("src/")}
    tools = [tool for tool in CHECKED_TOOLS if os.path.isdir(os.path.join(root, tool))]
    for room in rooms_in(root) + tools:
        if room not in ARROWS:
            findings.append(f"{room}: a room without arrows; add it to ARROWS in {__file__}")
            continue
        own = room.split("/", 1)[1] + "/"
        allowed = ARROWS[room]
        for folder, _, files in os.walk(os.path.join(root, room)):
            for file in sorted(files):
                if not SOURCE.search(file):
                    continue
                path = os.path.join(folder, file)
                with open(path, encoding="utf-8") as source:
                    text = source.read()
                for match in INCLUDE.finditer(text):
                    header = match.group(1)
                    first = header.split("/", 1)[0]
                    if "/" not in header or first not in names or header.startswith(own):
                        continue
                    if not any(header.startswith(prefix) for prefix in allowed):
                        line = text.count("\n", 0, match.start()) + 1
                        findings.append(f"{os.path.relpath(path, root)}:{line}: {room} may not include {header}")
    return findings


def check_table(root):
    """Every room folder is named in the table under "## Where a change goes", and every src/
    or apps/ folder the table names exists."""
    with open(os.path.join(root, "CONTRIBUTING.md"), encoding="utf-8") as doc:
        text = doc.read()
    section = text.split("## Where a change goes", 1)
    if len(section) < 2:
        return ["CONTRIBUTING.md: no section \"Where a change goes\""]
    body = section[1].split("\n## ", 1)[0]
    named = set()
    for row in body.splitlines():
        if row.startswith("|"):
            named.update(re.findall(r"`((?:src|apps)/[^`*]+?)/?`", row))
    findings = [f"CONTRIBUTING.md names {path}, which is no folder" for path in sorted(named)
                if not os.path.isdir(os.path.join(root, path))]
    findings += [f"CONTRIBUTING.md's table of rooms does not name {room}" for room in rooms_in(root)
                 if room not in named]
    return findings


# The module's rooms, which the hosting programs load through CLAP and never link.
MODULE_ROOMS = {"skarnvel_plugin", "skarnvel_dsp", "skarnvel_ui", "skarnvel_access", "skarnvel_assets",
                "skarnvel_editor", "skarnvel_window", "skarnvel_framework", "skarnvel_clap", "skarnvel_vst3"}
HOSTING_PROGRAMS = {"skarnvel-standalone", "skarnvel-render"}


def check_products(links, library=None):
    findings = []
    with open(links, encoding="utf-8") as listing:
        for row in listing:
            if ":" not in row:
                continue
            target, deps = row.split(":", 1)
            if "skarnvel_offscreen" in deps.split():
                findings.append(f"{target.strip()} links skarnvel_offscreen (the off-screen renderer)")
            if target.strip() in HOSTING_PROGRAMS:
                for room in sorted(MODULE_ROOMS.intersection(deps.split())):
                    findings.append(f"{target.strip()} links {room} (it knows the plug-in only through CLAP)")
    if library:
        dynamic = subprocess.run(["readelf", "-d", library], capture_output=True, text=True, check=True).stdout
        for needed in re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic):
            if needed.startswith("libEGL"):
                findings.append(f"{library} needs {needed}")
    return findings


def main(argv):
    if len(argv) < 3 or argv[1] not in ("arrows", "table", "products"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    if argv[1] == "arrows":
        findings = check_arrows(argv[2])
    elif argv[1] == "table":
        findings = check_table(argv[2])
    else:
        findings = check_products(argv[2], argv[3] if len(argv) > 3 else None)
    for finding in findings:
        print(finding)
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
