#!/usr/bin/env python3
"""Draws the tray image: a 44 x 44 RGBA PNG of a circular face (outline, two eyes, a smile).

The colour is a grey; the shape lies in the alpha channel, quantised to 17 levels so that the
tray can treat it as a template image. Writes icons/tray-icon.png (IHDR, one IDAT, IEND).
Run: python3 tools/make_tray_icon.py
"""
import math
from pathlib import Path

from rgba_png import rgba_png

SIZE = 44
SAMPLES = 4  # supersampling per axis, for smooth edges


def coverage(px, py):
    """Fraction of the pixel (px, py) covered by the face's strokes."""
    inside = 0
    c = SIZE / 2
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            r = math.hypot(x - c, y - c)
            hit = 17.0 <= r <= 20.5  # the outline
            for ex in (c - 7, c + 7):  # the eyes
                if math.hypot(x - ex, y - (c - 5)) <= 2.6:
                    hit = True
            # the smile: a ring segment below the centre
            sr = math.hypot(x - c, y - (c - 1))
            angle = math.degrees(math.atan2(y - (c - 1), x - c))
            if 9.0 <= sr <= 11.5 and 25 <= angle <= 155:
                hit = True
            inside += hit
    return inside / (SAMPLES * SAMPLES)


def main():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter: none
        for x in range(SIZE):
            level = round(coverage(x, y) * 16)  # 17 levels: 0..16
            alpha = level * 255 // 16
            rows += bytes((64, 64, 64, alpha))

    png = rgba_png(SIZE, rows)
    out = Path(__file__).resolve().parent.parent / "icons" / "tray-icon.png"
    out.write_bytes(png)
    print(f"wrote {out} ({len(png)} bytes)")


if __name__ == "__main__":
    main()
