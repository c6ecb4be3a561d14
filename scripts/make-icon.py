#!/usr/bin/env python3
"""Writes src/resources/tov.ico: a picture in a frame (a wooden frame, a pale mat, a sky with
a sun over a green hill), drawn here pixel by pixel, at 16, 24, 32, 48 and 256 pixels.
Run it again only to change the picture; the build uses the committed file.
    scripts/make-icon.py [output.ico]"""

import os
import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4  # per axis: smooth edges without a drawing library

FRAME = (120, 72, 36)
FRAME_LIGHT = (168, 112, 60)
MAT = (244, 236, 214)
SKY = (96, 164, 228)
SUN = (252, 208, 64)
HILL = (72, 156, 72)


def colour_at(x, y):
    """The picture at (x, y) in [0, 1)^2: an RGBA tuple."""
    margin = 0.06
    if not (margin <= x < 1 - margin and margin <= y < 1 - margin):
        return (0, 0, 0, 0)
    frame = 0.17
    if not (frame <= x < 1 - frame and frame <= y < 1 - frame):
        # Lit from the top left: the top and left sides, mitred at the corners.
        lit = (y < frame and x < 1 - y) or (x < frame and y < 1 - x)
        return (FRAME_LIGHT if lit else FRAME) + (255,)
    mat = 0.23
    if not (mat <= x < 1 - mat and mat <= y < 1 - mat):
        return MAT + (255,)
    if (x - 0.62) ** 2 + (y - 0.40) ** 2 < 0.075 ** 2:
        return SUN + (255,)
    if y > 0.62 + 0.5 * (x - 0.45) ** 2 - 0.04:
        return HILL + (255,)
    return SKY + (255,)


def render(size):
    """Rows of RGBA tuples, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0, 0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) / size,
                                  (py + (sy + 0.5) / SAMPLES) / size)
                    a = c[3]
                    total[0] += c[0] * a
                    total[1] += c[1] * a
                    total[2] += c[2] * a
                    total[3] += a
            n = SAMPLES * SAMPLES
            alpha = total[3] / n
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(total[i] / total[3]) for i in range(3)) +
                           (round(alpha),))
        rows.append(row)
    return rows


def dib(rows):
    """A 32-bit icon image: BITMAPINFOHEADER (double height), BGRA bottom-up, AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((r[2], r[1], r[0], r[3])) for row in reversed(rows) for r in row)
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, r in enumerate(row):
            if r[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + b"".join(bytes(r) for r in row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(sizes):
    # The 256-pixel image as PNG, as Windows Vista and later read it; the rest as DIBs.
    images = [(s, png(render(s)) if s >= 256 else dib(render(s))) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for s, data in images:
        out += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src", "resources",
                                                                 "tov.ico")
    with open(target, "wb") as f:
        f.write(ico(SIZES))


if __name__ == "__main__":
    main()
