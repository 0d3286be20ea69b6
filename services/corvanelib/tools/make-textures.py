#!/usr/bin/env python3
"""Draws the sample library's texture images (128 x 128 PNG) into a folder.

usage: make-textures.py FOLDER

The images are made from fixed formulas and seeds, so the same files come out every time.
"""
import math
import os
import random
import struct
import sys
import zlib

SIZE = 128


def write_png(path, pixels):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    with open(path + ".tmp", "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))
    os.replace(path + ".tmp", path)


class Noise:
    """Smooth value noise that tiles every `period` cells."""

    def __init__(self, seed, period):
        rnd = random.Random(seed)
        self.period = period
        self.values = [[rnd.random() for _ in range(period)] for _ in range(period)]

    def at(self, x, y):
        p = self.period
        x0, y0 = int(math.floor(x)), int(math.floor(y))
        fx, fy = x - x0, y - y0
        sx, sy = fx * fx * (3 - 2 * fx), fy * fy * (3 - 2 * fy)
        v = self.values
        a = v[y0 % p][x0 % p] * (1 - sx) + v[y0 % p][(x0 + 1) % p] * sx
        b = v[(y0 + 1) % p][x0 % p] * (1 - sx) + v[(y0 + 1) % p][(x0 + 1) % p] * sx
        return a * (1 - sy) + b * sy

    def fractal(self, x, y, octaves=4):
        total, amp, scale = 0.0, 0.5, 1.0
        for _ in range(octaves):
            total += amp * self.at(x * scale, y * scale)
            amp *= 0.5
            scale *= 2
        return total


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def image(fn):
    return [[fn(x, y) for x in range(SIZE)] for y in range(SIZE)]


def wood():
    n = Noise(11, 8)
    def px(x, y):
        u, v = x / SIZE * 8, y / SIZE * 8
        ring = (u * 0.35 + 4 * n.fractal(u * 0.5, v * 0.125)) * 6
        t = (math.sin(ring * math.pi) + 1) / 2
        t = t ** 0.6 * 0.8 + n.fractal(u * 2, v * 0.25) * 0.3
        return mix((120, 72, 38), (196, 140, 84), t)
    return image(px)


def checker():
    def px(x, y):
        return (235, 235, 235) if ((x // 16) + (y // 16)) % 2 == 0 else (40, 40, 48)
    return image(px)


def bricks():
    n = Noise(23, 16)
    def px(x, y):
        row = y // 16
        bx = (x + (8 if row % 2 else 0) + 4) % 32
        by = y % 16
        if by < 2 or bx < 2:
            return mix((170, 165, 155), (200, 195, 185), n.at(x / 4, y / 4))
        shade = n.fractal(x / 8, y / 8) * 0.6 + ((row * 7 + (x + 8 * (row % 2)) // 32 * 3) % 5) / 12
        return mix((140, 52, 36), (186, 90, 60), shade)
    return image(px)


def marble():
    n = Noise(37, 8)
    def px(x, y):
        u, v = x / SIZE * 8, y / SIZE * 8
        t = math.sin((u + v) * 0.8 + 6 * n.fractal(u * 0.5, v * 0.5)) * 0.5 + 0.5
        t = t ** 3
        return mix((236, 234, 228), (92, 96, 104), t * 0.9)
    return image(px)


def tiles():
    n = Noise(41, 16)
    def px(x, y):
        gx, gy = x % 32, y % 32
        if gx < 2 or gy < 2:
            return (214, 206, 190)
        shade = n.fractal(x / 8, y / 8) * 0.5 + ((x // 32 * 5 + y // 32 * 3) % 4) / 10
        return mix((168, 84, 50), (206, 120, 78), shade)
    return image(px)


def weave():
    def px(x, y):
        cx, cy = x % 8, y % 8
        over = ((x // 8) + (y // 8)) % 2 == 0
        along = cy if over else cx
        t = math.sin(along / 8 * math.pi)
        base = (46, 74, 128) if over else (70, 100, 156)
        return mix((24, 36, 70), base, 0.4 + 0.6 * t)
    return image(px)


TEXTURES = {
    "wood": wood, "checker": checker, "bricks": bricks,
    "marble": marble, "tiles": tiles, "weave": weave,
}

if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    os.makedirs(sys.argv[1], exist_ok=True)
    for name, make in TEXTURES.items():
        write_png(os.path.join(sys.argv[1], name + ".png"), make())
        print("wrote", name + ".png")
