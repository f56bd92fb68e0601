#!/usr/bin/env python3
"""Renders the built-in riff through every factory preset with the Linux and the Windows
skarnvel-render (the latter under Wine) and checks that the two agree sample for sample within
1e-6: same files, same rate and channel count, same length."""
import argparse
import os
import shutil
import struct
import subprocess
import sys

TOLERANCE = 1e-6


def read_float_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise ValueError(f"{path}: not a WAV file")
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b"fmt ":
            fmt = struct.unpack_from("<HHIIHH", body)
        elif tag == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    if fmt is None or samples is None:
        raise ValueError(f"{path}: no fmt or data chunk")
    code, channels, rate, _, _, bits = fmt
    if bits != 32 or code not in (3, 0xFFFE):
        raise ValueError(f"{path}: not 32-bit float (format {code}, {bits} bits)")
    count = len(samples) // 4
    return rate, channels, struct.unpack(f"<{count}f", samples[:count * 4])


def render(command, out_dir, label):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        sys.exit(f"{label} render failed ({result.returncode}): {result.stderr.strip()}")
    files = sorted(f for f in os.listdir(out_dir) if f.endswith(".wav"))
    if not files:
        sys.exit(f"{label} render wrote no files")
    return files


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--linux", required=True)
    p.add_argument("--windows", required=True)
    p.add_argument("--wine", required=True)
    p.add_argument("--work", required=True)
    a = p.parse_args()
    linux_dir = os.path.join(a.work, "linux")
    windows_dir = os.path.join(a.work, "windows")
    for d in (linux_dir, windows_dir):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    linux_files = render([a.linux, "--all-presets", linux_dir, "--float", "-q"], linux_dir, "Linux")
    windows_files = render([a.wine, a.windows, "--all-presets", "Z:" + os.path.abspath(windows_dir), "--float", "-q"],
                           windows_dir, "Windows")
    if linux_files != windows_files:
        sys.exit(f"different files: Linux {linux_files}, Windows {windows_files}")
    failures = []
    for name in linux_files:
        lr, lc, ls = read_float_wav(os.path.join(linux_dir, name))
        wr, wc, ws = read_float_wav(os.path.join(windows_dir, name))
        if (lr, lc, len(ls)) != (wr, wc, len(ws)):
            failures.append(f"{name}: Linux {lr} Hz x{lc} {len(ls)} samples, Windows {wr} Hz x{wc} {len(ws)} samples")
            continue
        worst, at = 0.0, -1
        for i, (x, y) in enumerate(zip(ls, ws)):
            d = abs(x - y)
            if not d <= worst:  # also catches NaN
                worst, at = d, i
                if d != d:
                    break
        status = "ok" if worst <= TOLERANCE else "DIFFERS"
        print(f"{name}: {len(ls)} samples, largest difference {worst:.3g} {status}")
        if not worst <= TOLERANCE:
            failures.append(f"{name}: sample {at} differs by {worst:.3g}")
    if failures:
        sys.exit("\n".join(failures))
    print(f"{len(linux_files)} renders agree within {TOLERANCE}")


if __name__ == "__main__":
    main()
