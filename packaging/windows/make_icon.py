#!/usr/bin/env python3
"""Writes the standalone program's Windows icon from the footswitch art of the Linux desktop
entry: one .ico holding 16, 20, 24, 32, 40, 48, 64, 128 and 256 px images, the sizes Explorer,
the taskbar and the Start menu pick from at 100 % to 200 % scaling.

The small images are 32-bit bitmaps (every Windows reads those), the 256 px one a PNG, as
Windows expects at that size. Usage: make_icon.py SOURCE.png OUT.ico
"""
import io
import struct
import sys

from PIL import Image

SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)


def bitmap_entry(image):
    """A DIB as ICO files hold it: the header's height counts the colour rows and the mask's."""
    size = image.width
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    pixels = image.tobytes("raw", "BGRA")
    for y in range(size - 1, -1, -1):  # bottom row first
        rows.append(pixels[y * size * 4:(y + 1) * size * 4])
    # The AND mask: all zero (the alpha channel decides), each row padded to 32 bits.
    mask_row = b"\0" * (((size + 31) // 32) * 4)
    return header + b"".join(rows) + mask_row * size


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_icon.py SOURCE.png OUT.ico")
    source = Image.open(sys.argv[1]).convert("RGBA")
    images = []
    for size in SIZES:
        scaled = source.resize((size, size), Image.LANCZOS)
        if size == 256:
            out = io.BytesIO()
            scaled.save(out, format="PNG", optimize=True)
            images.append((size, out.getvalue()))
        else:
            images.append((size, bitmap_entry(scaled)))
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    directory = b""
    for size, data in images:
        side = size % 256  # 0 means 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(sys.argv[2], "wb") as f:
        f.write(header + directory + b"".join(data for _, data in images))


if __name__ == "__main__":
    main()
