#!/usr/bin/env python3
"""Reads the resources back from the built Windows binaries, as Explorer and the shell do, and
checks them: each binary's version resource (product, company, description, file and product
version, the fixed version numbers), and in the standalone program its icon group (16 to 256 px)
and its manifest (per-monitor v2 DPI awareness, common controls 6, asInvoker). With --installer,
the installer's version resource as well. With --stripped FILE=FOLDER, that FILE carries no
symbols or debug sections and names its symbol file, which is in FOLDER, through .gnu_debuglink.

Usage: resources_test.py --version V --dll Skarnvel.clap --exe skarnvel-standalone.exe
                         [--installer setup.exe] [--stripped FILE=FOLDER ...]
"""
import os
import argparse
import struct
import sys

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


class Fault(Exception):
    pass


def read_resources(path):
    """The resource tree of a PE image: {type: {name: {language: bytes}}}; names and types are
    integers or upper-case strings."""
    data = open(path, "rb").read()
    if data[:2] != b"MZ":
        raise Fault(f"{path} is not a PE image")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise Fault(f"{path} has no PE header")
    sections, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if rsrc_rva == 0:
        raise Fault(f"{path} has no resources")
    table = optional + optional_size
    spans = []
    for i in range(sections):
        _, vsize, va, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        spans.append((va, max(vsize, raw_size), raw))

    def at_rva(rva):
        for va, size, raw in spans:
            if va <= rva < va + size:
                return raw + rva - va
        raise Fault(f"{path}: RVA {rva:#x} is in no section")

    base = at_rva(rsrc_rva)

    def name_of(field):
        if field & 0x80000000:
            offset = base + (field & 0x7FFFFFFF)
            length = struct.unpack_from("<H", data, offset)[0]
            return data[offset + 2:offset + 2 + 2 * length].decode("utf-16-le").upper()
        return field

    def walk(offset, depth):
        named, ids = struct.unpack_from("<12xHH", data, base + offset)
        out = {}
        for i in range(named + ids):
            field, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            if target & 0x80000000:
                out[name_of(field)] = walk(target & 0x7FFFFFFF, depth + 1)
            else:
                rva, size = struct.unpack_from("<II", data, base + target)
                start = at_rva(rva)
                out[name_of(field)] = data[start:start + size]
        return out

    return walk(0, 0)


def only(entries, what):
    """The single language's data of a resource name."""
    values = list(entries.values())
    if len(values) != 1:
        raise Fault(f"{what}: {len(values)} languages, expected one")
    return values[0]


def version_info(blob):
    """(fixed file info as a tuple, {string name: value}) of a VS_VERSIONINFO block."""
    strings = {}
    fixed = None

    def block(offset, end, parents):
        nonlocal fixed
        while offset < end:
            length, value_length, kind = struct.unpack_from("<HHH", blob, offset)
            if length == 0:
                break
            key_end = offset + 6
            while blob[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = blob[offset + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            if kind == 1:  # text: the length counts UTF-16 units with the terminating zero
                text = blob[value:value + 2 * value_length].decode("utf-16-le").rstrip("\0")
                if parents[:1] == ["StringFileInfo"]:
                    strings[key] = text
                children = (value + 2 * value_length + 3) & ~3
            else:
                if key == "VS_VERSION_INFO" and value_length >= 52:
                    fixed = struct.unpack_from("<13I", blob, value)
                children = (value + value_length + 3) & ~3
            block(children, offset + length, parents + [key] if key != "VS_VERSION_INFO" else parents)
            offset = (offset + length + 3) & ~3

    block(0, len(blob), [])
    if fixed is None or fixed[0] != 0xFEEF04BD:
        raise Fault("the version resource has no VS_FIXEDFILEINFO")
    return fixed, strings


def check_version(path, resources, version, description_words, file_type):
    if RT_VERSION not in resources or 1 not in resources[RT_VERSION]:
        raise Fault(f"{path} has no version resource")
    fixed, strings = version_info(only(resources[RT_VERSION][1], f"{path} version"))
    major, minor, patch = (int(p) for p in version.split("."))
    ms, ls = (major << 16) | minor, patch << 16
    if fixed[2:4] != (ms, ls) or fixed[4:6] != (ms, ls):
        raise Fault(f"{path}: fixed versions {fixed[2:6]} are not {version}.0")
    if fixed[9] != file_type:
        raise Fault(f"{path}: file type {fixed[9]}, expected {file_type}")
    expected = {"ProductName": "Skarnvel", "CompanyName": "Grumvex Audio", "FileVersion": version,
                "ProductVersion": version}
    for key, value in expected.items():
        if strings.get(key) != value:
            raise Fault(f"{path}: {key} is {strings.get(key)!r}, not {value!r}")
    description = strings.get("FileDescription", "")
    for word in description_words:
        if word not in description:
            raise Fault(f"{path}: FileDescription {description!r} does not say {word!r}")
    print(f"{path}: {strings['ProductName']} {strings['FileVersion']}, {strings['CompanyName']}: {description}")
    return strings


def check_icon(path, resources):
    groups = resources.get(RT_GROUP_ICON, {})
    if "SKARNVEL" not in groups:
        raise Fault(f"{path} has no icon group named skarnvel (it has {list(groups)})")
    if list(groups)[0] != "SKARNVEL":
        raise Fault(f"{path}: the first icon group, the shell's icon 0, is not skarnvel")
    group = only(groups["SKARNVEL"], "icon group")
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    if kind != 1:
        raise Fault(f"{path}: the icon group is not an icon")
    sizes = set()
    icons = resources.get(RT_ICON, {})
    for i in range(count):
        width, height, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        width, height = width or 256, height or 256
        image = only(icons.get(icon_id, {}), f"icon {icon_id}")
        if len(image) != size:
            raise Fault(f"{path}: icon {icon_id} holds {len(image)} bytes, its group says {size}")
        if width != height or bits != 32:
            raise Fault(f"{path}: icon {icon_id} is {width}x{height} at {bits} bits")
        sizes.add(width)
    for needed in (16, 24, 32, 48, 256):
        if needed not in sizes:
            raise Fault(f"{path}: the icon has no {needed} px image (it has {sorted(sizes)})")
    print(f"{path}: icon at {', '.join(str(s) for s in sorted(sizes))} px")


def check_manifest(path, resources):
    manifests = resources.get(RT_MANIFEST, {})
    if 1 not in manifests or len(manifests) != 1:
        raise Fault(f"{path} has no application manifest as resource 1 (it has {list(manifests)})")
    text = only(manifests[1], "manifest").decode("utf-8")
    for needed in ("<dpiAwareness", "PerMonitorV2", "Microsoft.Windows.Common-Controls", 'version="6.0.0.0"',
                   'level="asInvoker"', "true/pm"):
        if needed not in text:
            raise Fault(f"{path}: the manifest lacks {needed}")
    print(f"{path}: manifest with per-monitor v2 DPI awareness, common controls 6, asInvoker")


def check_stripped(path, folder):
    data = open(path, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections, symbol_table, symbols, optional_size = struct.unpack_from("<H4xIIH", data, pe + 6)
    if symbols != 0:
        raise Fault(f"{path} is not stripped: {symbols} symbols")
    # Names longer than eight letters are "/offset" into the string table after the symbols.
    strings = symbol_table + 18 * symbols
    table = pe + 24 + optional_size
    link = None
    for i in range(sections):
        name, _, _, raw_size, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
        name = name.rstrip(b"\0").decode("ascii", "replace")
        if name.startswith("/") and symbol_table != 0:
            offset = strings + int(name[1:])
            name = data[offset:data.index(b"\0", offset)].decode("ascii", "replace")
        if name.startswith(".debug"):
            raise Fault(f"{path} still has the debug section {name}")
        if name == ".gnu_debuglink":
            link = data[raw:raw + raw_size].split(b"\0", 1)[0].decode()
    if link is None:
        raise Fault(f"{path} names no symbol file (.gnu_debuglink)")
    symbol_file = os.path.join(folder, link)
    if not os.path.isfile(symbol_file) or os.path.getsize(symbol_file) == 0:
        raise Fault(f"{path} names the symbol file {link}, which is not in {folder}")
    print(f"{path}: stripped, symbols in {symbol_file}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--version", required=True)
    parser.add_argument("--dll", action="append", required=True)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--installer")
    parser.add_argument("--stripped", action="append", default=[])
    args = parser.parse_args()
    VFT_APP, VFT_DLL = 1, 2
    try:
        for dll in args.dll:
            check_version(dll, read_resources(dll), args.version, ["plug-in", "CLAP", "VST3"], VFT_DLL)
        exe = read_resources(args.exe)
        check_version(args.exe, exe, args.version, ["standalone"], VFT_APP)
        check_icon(args.exe, exe)
        check_manifest(args.exe, exe)
        if args.installer:
            setup = read_resources(args.installer)
            check_version(args.installer, setup, args.version, ["installer"], VFT_APP)
        for entry in args.stripped:
            path, folder = entry.split("=", 1)
            check_stripped(path, folder)
    except (Fault, OSError, struct.error) as e:
        print(f"resources_test: {e}", file=sys.stderr)
        return 1
    print("resources_test: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
