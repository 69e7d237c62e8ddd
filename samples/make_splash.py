#!/usr/bin/env python3
"""Makes samples/splash.png, a small palette image for pixbake: a dark
background, a ring and a bar, eight colours, colour 0 transparent.
usage: make_splash.py OUTPUT"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "pixbake", "tests"))
from png_maker import palette_png  # noqa: E402

W, H = 96, 64
PALETTE = [(0, 0, 0), (16, 20, 40), (40, 60, 120), (80, 120, 200), (150, 190, 240),
           (240, 240, 250), (250, 180, 60), (30, 34, 60)]


def pixel(x, y):
    r = math.hypot(x - W / 2, y - 26)
    if r > 44:
        return 0  # transparent corners
    if 14 <= r <= 20:
        return 3 + int(r) % 3
    if 50 <= y <= 54 and 20 <= x < 76:
        return 6 if x < 20 + 40 else 7
    return 1 if (x + y) % 9 else 2


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip().splitlines()[-1])
    palette_png(sys.argv[1], [[pixel(x, y) for x in range(W)] for y in range(H)], PALETTE, transparent=0)


if __name__ == "__main__":
    main()
