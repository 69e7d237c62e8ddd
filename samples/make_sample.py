#!/usr/bin/env python3
"""Makes samples/desktop.kavrin, a synthetic screen recording.

A desktop with a taskbar, a window that moves across it holding a few lines
of text and a blinking text cursor, and a mouse pointer. Capture times come
roughly every 40 ms with jitter, as a real recorder delivers them, with a
pause of almost a second in the middle where nothing was captured.

usage: make_sample.py KAVRINPACK OUTPUT
"""
import os
import random
import subprocess
import sys
import tempfile

W, H = 640, 480
CW, CH = W // 2, H // 2
SECONDS = 4
PAUSE_START_US, PAUSE_US = 1_800_000, 900_000

# (Y, U, V) colours
DESKTOP = (80, 150, 110)
TASKBAR = (40, 128, 128)
WINDOW = (230, 128, 128)
TITLE = (70, 170, 100)
INK = (20, 128, 128)
POINTER = (250, 128, 128)

TEXT = ["ralvex sample capture", "frames arrive with jitter", "and pause once", "$ make demo"]


def capture_times():
    rng = random.Random(7)
    t, times = 0, []
    while t < SECONDS * 1_000_000:
        times.append(t)
        t += 40_000 + rng.randint(-9_000, 9_000)
        if times[-1] < PAUSE_START_US <= t:
            t += PAUSE_US
    return times


class Frame:
    def __init__(self):
        self.planes = [bytearray([DESKTOP[0]]) * (W * H),
                       bytearray([DESKTOP[1]]) * (CW * CH),
                       bytearray([DESKTOP[2]]) * (CW * CH)]

    def rect(self, x, y, w, h, colour):
        x0, y0 = max(x, 0), max(y, 0)
        x1, y1 = min(x + w, W), min(y + h, H)
        if x0 >= x1 or y0 >= y1:
            return
        luma = self.planes[0]
        row = bytes([colour[0]]) * (x1 - x0)
        for yy in range(y0, y1):
            luma[yy * W + x0:yy * W + x1] = row
        cx0, cx1, cy0, cy1 = x0 // 2, (x1 + 1) // 2, y0 // 2, (y1 + 1) // 2
        for plane, value in ((self.planes[1], colour[1]), (self.planes[2], colour[2])):
            crow = bytes([value]) * (cx1 - cx0)
            for yy in range(cy0, cy1):
                plane[yy * CW + cx0:yy * CW + cx1] = crow

    def glyph(self, x, y, char):
        # A 5x7 pattern derived from the character: reads as text at a glance.
        bits = (ord(char) * 2654435761) & 0xFFFFFFFF
        for gy in range(7):
            for gx in range(5):
                if char != " " and (bits >> ((gy * 5 + gx) % 31)) & 1:
                    self.rect(x + gx * 2, y + gy * 2, 2, 2, INK)

    def to_y4m(self):
        return b"FRAME\n" + b"".join(bytes(p) for p in self.planes)


def draw(t_us):
    f = Frame()
    f.rect(0, H - 28, W, 28, TASKBAR)
    progress = t_us / (SECONDS * 1_000_000)
    wx, wy = int(40 + 300 * progress), int(40 + 120 * progress)
    f.rect(wx, wy, 280, 190, WINDOW)
    f.rect(wx, wy, 280, 22, TITLE)
    for line, text in enumerate(TEXT):
        for i, char in enumerate(text[:22]):
            f.glyph(wx + 10 + i * 12, wy + 34 + line * 22, char)
    if (t_us // 500_000) % 2 == 0:  # the text cursor blinks twice a second
        f.rect(wx + 10 + len(TEXT[-1]) * 12, wy + 34 + 3 * 22, 3, 14, INK)
    px, py = int(500 - 380 * progress), int(380 - 250 * progress)
    for row in range(12):
        f.rect(px, py + row, row // 2 + 1, 1, POINTER)
    return f


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.strip().splitlines()[-1])
    kavrinpack, output = sys.argv[1:]
    times = capture_times()
    with tempfile.TemporaryDirectory() as tmp:
        y4m_path, times_path = os.path.join(tmp, "in.y4m"), os.path.join(tmp, "times")
        with open(y4m_path, "wb") as y4m:
            y4m.write(b"YUV4MPEG2 W%d H%d F25:1 Ip C420jpeg\n" % (W, H))
            for t in times:
                y4m.write(draw(t).to_y4m())
        with open(times_path, "w") as f:
            f.write("".join("%d\n" % t for t in times))
        subprocess.run([kavrinpack, "-t", times_path, "-c", "-H", "25", y4m_path, output],
                       check=True)
    print("%s: %d frames over %.2f s" % (output, len(times), times[-1] / 1e6))


if __name__ == "__main__":
    main()
