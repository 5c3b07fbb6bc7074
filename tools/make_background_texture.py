#!/usr/bin/env python3
"""Generates the paper background artwork of the editor and its dialogs.

Writes an 8-bit RGB PNG of 1644 x 957 pixels: warm off-white paper with a
soft mottle, fine grain, faint horizontal fibres and grey scratches, specks,
and darker worn patches at the corners and along the top and bottom edges.
The output is fully deterministic (own hash and random generator, Python
standard library only), so the committed file can always be made again:

    tools/make_background_texture.py src/resources/MainBackgroundTextureV2.png
"""

import array
import math
import struct
import sys
import zlib

WIDTH, HEIGHT = 1644, 957
TARGET_MEAN = (242.0, 236.0, 227.0)


def hash01(x, y, seed):
    n = (x * 374761393 + y * 668265263 + seed * 1442695041) & 0xFFFFFFFF
    n = ((n ^ (n >> 13)) * 1274126177) & 0xFFFFFFFF
    n ^= n >> 16
    return n / 4294967296.0


class Random:
    """xorshift64*: small, fast and the same on every Python version."""

    def __init__(self, seed):
        self.state = (seed * 0x9E3779B97F4A7C15 + 1) & 0xFFFFFFFFFFFFFFFF

    def next(self):
        s = self.state
        s ^= s >> 12
        s ^= (s << 25) & 0xFFFFFFFFFFFFFFFF
        s ^= s >> 27
        self.state = s
        return ((s * 0x2545F4914F6CDD1D) & 0xFFFFFFFFFFFFFFFF) >> 11

    def uniform(self, lo, hi):
        return lo + (hi - lo) * (self.next() / 9007199254740992.0)


def smooth(t):
    return t * t * (3.0 - 2.0 * t)


class ValueNoise:
    """Bilinear value noise on a grid of cw x ch pixel cells, values 0..1."""

    def __init__(self, cw, ch, seed):
        self.cw, self.ch, self.seed = cw, ch, seed
        # Each layer's grid is shifted by its own offset, so that the cell
        # edges of different layers never line up into visible blocks.
        ox = hash01(seed, 1, 3) * cw
        self.oy = hash01(seed, 2, 3) * ch
        self.cols = WIDTH // cw + 3
        self.cells = [int((x + ox) / cw) for x in range(WIDTH)]
        self.weights = [smooth((x + ox) / cw - int((x + ox) / cw)) for x in range(WIDTH)]

    def row(self, y):
        v = (y + self.oy) / self.ch
        gy = int(v)
        ty = smooth(v - gy)
        top = [hash01(i, gy, self.seed) for i in range(self.cols)]
        bottom = [hash01(i, gy + 1, self.seed) for i in range(self.cols)]
        line = [a + (b - a) * ty for a, b in zip(top, bottom)]
        cells, weights = self.cells, self.weights
        return [line[c] + (line[c + 1] - line[c]) * w for c, w in zip(cells, weights)]


def wear_at(x, y):
    """0..1: how worn the paper is, highest at the corners and the top and bottom."""
    corner = 0.0
    for cx, cy in ((0, 0), (WIDTH, 0), (0, HEIGHT), (WIDTH, HEIGHT)):
        d2 = ((x - cx) / 330.0) ** 2 + ((y - cy) / 250.0) ** 2
        corner = max(corner, math.exp(-d2))
    edge = max(math.exp(-y / 60.0), math.exp(-(HEIGHT - 1 - y) / 60.0)) * 0.75
    side = max(math.exp(-x / 45.0), math.exp(-(WIDTH - 1 - x) / 45.0)) * 0.35
    keep = (1.0 - corner) * (1.0 - edge) * (1.0 - side)
    return 1.0 - keep


def add_scratches(dark, rng):
    """Faint grey, nearly horizontal hairlines, denser near the worn border."""
    count = 0
    while count < 260:
        y0 = rng.uniform(2, HEIGHT - 3)
        x0 = rng.uniform(-100, WIDTH)
        if rng.uniform(0, 1) > 0.35 + wear_at(min(max(x0, 0), WIDTH - 1), y0):
            continue
        count += 1
        length = rng.uniform(30, 420)
        slope = rng.uniform(-0.025, 0.025)
        depth = rng.uniform(3.0, 13.0)
        for i in range(int(length)):
            x = int(x0) + i
            if x < 0 or x >= WIDTH:
                continue
            fade = math.sin(math.pi * (i + 0.5) / length)
            y = y0 + slope * i
            yi = int(y)
            f = y - yi
            amount = depth * fade * (0.75 + 0.25 * hash01(x, yi, 91))
            if 0 <= yi < HEIGHT:
                dark[yi * WIDTH + x] += amount * (1.0 - f)
            if 0 <= yi + 1 < HEIGHT:
                dark[(yi + 1) * WIDTH + x] += amount * f


def add_specks(dark, rng):
    """Small dust and pigment specks, a few darker ones among many faint ones."""
    for _ in range(2600):
        cx = rng.uniform(0, WIDTH)
        cy = rng.uniform(0, HEIGHT)
        radius = rng.uniform(0.5, 1.7)
        depth = rng.uniform(6.0, 22.0)
        if rng.uniform(0, 1) < 0.08:
            depth *= 2.2
        depth *= 1.0 + 1.5 * wear_at(cx, cy)
        for y in range(int(cy - radius - 1), int(cy + radius + 2)):
            for x in range(int(cx - radius - 1), int(cx + radius + 2)):
                if 0 <= x < WIDTH and 0 <= y < HEIGHT:
                    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                    cover = min(1.0, max(0.0, radius + 0.5 - d))
                    if cover > 0.0:
                        dark[y * WIDTH + x] += depth * cover


def render():
    rng = Random(20240611)
    dark = array.array("f", bytes(4 * WIDTH * HEIGHT))
    add_scratches(dark, rng)
    add_specks(dark, rng)

    mottle_large = ValueNoise(96, 96, 11)
    mottle_small = ValueNoise(24, 24, 12)
    fibres = ValueNoise(80, 3, 13)
    blotch_large = ValueNoise(72, 60, 14)
    blotch_medium = ValueNoise(26, 22, 15)
    blotch_small = ValueNoise(9, 8, 16)

    planes = [array.array("f", bytes(4 * WIDTH * HEIGHT)) for _ in range(3)]
    base = (247.0, 242.0, 234.5)
    tint = (52.0, 58.0, 64.0)  # worn areas turn a greyish brown

    for y in range(HEIGHT):
        ml, ms, fb = mottle_large.row(y), mottle_small.row(y), fibres.row(y)
        bl, bm, bs = blotch_large.row(y), blotch_medium.row(y), blotch_small.row(y)
        row_offset = y * WIDTH
        for x in range(WIDTH):
            wear = wear_at(x, y)
            blotch = 0.5 * bl[x] + 0.3 * bm[x] + 0.2 * bs[x]
            worn = min(1.0, max(0.0, wear * (0.35 + 1.3 * blotch)))
            worn = worn ** 1.3
            grain = (hash01(x, y, 7) - 0.5) * (4.0 + 8.0 * worn)
            light = (ml[x] - 0.5) * 7.0 + (ms[x] - 0.5) * 3.0 + (fb[x] - 0.5) * 2.5 + grain
            d = dark[row_offset + x]
            i = row_offset + x
            planes[0][i] = base[0] + light - tint[0] * worn - d
            planes[1][i] = base[1] + light - tint[1] * worn - d
            planes[2][i] = base[2] + light - tint[2] * worn - d

    # Shift each channel so that the average lands on the target colour.
    for c in range(3):
        mean = sum(planes[c]) / len(planes[c])
        shift = TARGET_MEAN[c] - mean
        planes[c] = array.array("f", (v + shift for v in planes[c]))
    return planes


def to_rows(planes):
    rows = []
    for y in range(HEIGHT):
        row = bytearray(3 * WIDTH)
        start = y * WIDTH
        for c in range(3):
            plane = planes[c]
            row[c::3] = bytes(min(255, max(0, int(v + 0.5))) for v in plane[start:start + WIDTH])
        rows.append(bytes(row))
    return rows


def png_bytes(rows):
    raw = bytearray()
    previous = bytes(3 * WIDTH)
    for row in rows:
        up = bytes((a - b) & 0xFF for a, b in zip(row, previous))
        raw.append(2)  # "Up" filter: the paper changes slowly from row to row
        raw += up
        previous = row

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_background_texture.py OUTPUT.png")
    planes = render()
    rows = to_rows(planes)
    with open(sys.argv[1], "wb") as out:
        out.write(png_bytes(rows))
    sums = [0, 0, 0]
    for row in rows:
        for c in range(3):
            sums[c] += sum(row[c::3])
    count = WIDTH * HEIGHT
    print("mean RGB: %.2f %.2f %.2f" % tuple(s / count for s in sums))


if __name__ == "__main__":
    main()
