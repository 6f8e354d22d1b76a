#!/usr/bin/env python3
"""Draws the application icons: the default window icon's picture (a dark rounded square with a
yellow disc) at 32, 128 and 256 pixels, as RGBA PNGs.

Writes icons/32x32.png, icons/128x128.png and icons/128x128@2x.png (256 x 256), the bundle icons
that the desktop entry and the icon theme use. Run: python3 tools/make_app_icons.py
"""
import math
from pathlib import Path

from rgba_png import rgba_png

SAMPLES = 4  # supersampling per axis, for smooth edges
DARK = (0x1E, 0x1F, 0x26)
YELLOW = (0xF5, 0xC5, 0x18)


def draw(size):
    corner = size * 12 / 32  # the 32 px window icon's corner radius, scaled
    emblem = size * 14 / 32
    c = size / 2
    rows = bytearray()
    for py in range(size):
        rows.append(0)  # filter: none
        for px in range(size):
            square = disc = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    # Distance outside the rounded square's straight part, per axis.
                    dx = max(corner - x, x - (size - corner), 0)
                    dy = max(corner - y, y - (size - corner), 0)
                    if dx * dx + dy * dy <= corner * corner:
                        square += 1
                        if math.hypot(x - c, y - c) <= emblem:
                            disc += 1
            n = SAMPLES * SAMPLES
            if square == 0:
                rows += bytes(4)
                continue
            t = disc / square
            colour = [round(d + (e - d) * t) for d, e in zip(DARK, YELLOW)]
            rows += bytes(colour + [round(255 * square / n)])
    return rows


def main():
    icons = Path(__file__).resolve().parent.parent / "icons"
    for name, size in (("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256)):
        data = rgba_png(size, draw(size))
        (icons / name).write_bytes(data)
        print(f"wrote {icons / name} ({len(data)} bytes)")


if __name__ == "__main__":
    main()
