#!/usr/bin/env python3
"""Writes the editor's background tile: a 76 x 76 seamless RGB noise PNG of dark
olive-brown tones (per channel red 30..42, green 25..37, blue 8..20 around a mean
of about (36.6, 31.3, 14.9) with a standard deviation of about 1.6).

The noise is white noise blurred with a Gaussian that wraps around the edges, so
the tile repeats without a seam. A fixed seed makes the output the same on every
run:

    python3 tools/skin_tile/make_skin_tile.py resources/ui/lumo-skin.png
"""
import math
import random
import struct
import sys
import zlib

SIZE = 76
SEED = 0x5EED
MEAN = (36.6, 31.3, 14.9)
SPREAD = 1.6
LOW = (30, 25, 8)
HIGH = (42, 37, 20)
BLUR_SIGMA = 0.9
SHARED = 0.8  # part of the grain the three channels have in common (luminance grain)


def blurred_field(rng):
    """Zero-mean, unit-variance periodic noise."""
    field = [[rng.gauss(0.0, 1.0) for _ in range(SIZE)] for _ in range(SIZE)]
    radius = int(math.ceil(3 * BLUR_SIGMA))
    kernel = [math.exp(-(k * k) / (2 * BLUR_SIGMA * BLUR_SIGMA)) for k in range(-radius, radius + 1)]
    total = sum(kernel)
    kernel = [w / total for w in kernel]

    def blur_rows(src):
        return [[sum(kernel[k + radius] * row[(x + k) % SIZE] for k in range(-radius, radius + 1))
                 for x in range(SIZE)] for row in src]

    def transpose(src):
        return [list(col) for col in zip(*src)]

    out = transpose(blur_rows(transpose(blur_rows(field))))
    values = [v for row in out for v in row]
    mean = sum(values) / len(values)
    sd = math.sqrt(sum((v - mean) ** 2 for v in values) / len(values))
    return [[(v - mean) / sd for v in row] for row in out]


def channel_values(shared, own, c, gain):
    rows = []
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            n = SHARED * shared[y][x] + math.sqrt(1 - SHARED * SHARED) * own[y][x]
            v = int(math.floor(MEAN[c] + gain * SPREAD * n + 0.5))
            row.append(min(max(v, LOW[c]), HIGH[c]))
        rows.append(row)
    return rows


def stats(rows):
    values = [v for row in rows for v in row]
    mean = sum(values) / len(values)
    return mean, math.sqrt(sum((v - mean) ** 2 for v in values) / len(values))


def png(pixels):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_skin_tile.py OUTPUT.png")
    rng = random.Random(SEED)
    shared = blurred_field(rng)
    channels = []
    for c in range(3):
        own = blurred_field(rng)
        # Rounding adds a little spread of its own: settle the gain so that the
        # rounded channel lands on the wanted standard deviation.
        gain = 1.0
        for _ in range(20):
            rows = channel_values(shared, own, c, gain)
            _, sd = stats(rows)
            gain *= SPREAD / sd
        rows = channel_values(shared, own, c, gain)
        mean, sd = stats(rows)
        print(f"channel {'RGB'[c]}: mean {mean:.2f}, spread {sd:.2f}, "
              f"range {min(min(r) for r in rows)}..{max(max(r) for r in rows)}")
        channels.append(rows)
    pixels = [[(channels[0][y][x], channels[1][y][x], channels[2][y][x]) for x in range(SIZE)]
              for y in range(SIZE)]
    data = png(pixels)
    with open(sys.argv[1], "wb") as f:
        f.write(data)
    print(f"{sys.argv[1]}: {len(data)} bytes")


if __name__ == "__main__":
    main()
