#!/usr/bin/python3
"""Draws the VESTRAL icon and writes every icon file the build and the packages use.

The mark is a bold white "V" inside a thin white rounded frame on a black square, drawn
from signed distances and anti-aliased by supersampling the pixels on an edge. Only the
standard library is used (zlib, struct), and the output is the same bytes on every run.

Usage: make_icons.py [OUTPUT_DIR]   (default: the icons/ folder beside tools/)
"""

import math
import os
import struct
import sys
import zlib

SIDES = (16, 24, 32, 48, 64, 128, 256, 512)
ICO_SIDES = (16, 24, 32, 48, 64, 256)
ICNS_MEMBERS = ((b"icp4", 16), (b"icp5", 32), (b"icp6", 64),
                (b"ic07", 128), (b"ic08", 256), (b"ic09", 512))

# Artwork, in fractions of the side.
FRAME_INSET = 0.0625
FRAME_STROKE = 0.04
FRAME_RADIUS = 0.14
V_TOP, V_BOTTOM = 0.27, 0.75
V_LEFT, V_RIGHT = 0.25, 0.75
V_ARM = 0.15          # horizontal width of an arm at the top
V_FOOT = 0.06         # half width of the flat bottom

SUBSAMPLES = 8        # per axis, on edge pixels only
EDGE_BAND = 0.7072    # beyond half a pixel diagonal a pixel is all in or all out


def v_polygon(side):
    """The V as one polygon (pixel units), arms of even thickness."""
    mid = 0.5
    slope = (mid - V_FOOT - V_LEFT) / (V_BOTTOM - V_TOP)   # dx per dy of the outer edge
    notch_y = V_TOP + (mid - (V_LEFT + V_ARM)) / slope
    points = [
        (V_LEFT, V_TOP), (V_LEFT + V_ARM, V_TOP), (mid, notch_y),
        (V_RIGHT - V_ARM, V_TOP), (V_RIGHT, V_TOP),
        (mid + V_FOOT, V_BOTTOM), (mid - V_FOOT, V_BOTTOM),
    ]
    return [(x * side, y * side) for x, y in points]


def polygon_distance(px, py, points):
    """Signed distance to a simple polygon: negative inside."""
    best = float("inf")
    inside = False
    n = len(points)
    for i in range(n):
        ax, ay = points[i]
        bx, by = points[i - 1]
        ex, ey = bx - ax, by - ay
        wx, wy = px - ax, py - ay
        t = (wx * ex + wy * ey) / (ex * ex + ey * ey)
        t = 0.0 if t < 0.0 else 1.0 if t > 1.0 else t
        dx, dy = wx - ex * t, wy - ey * t
        d = dx * dx + dy * dy
        if d < best:
            best = d
        if (ay > py) != (by > py) and px < ax + (py - ay) * ex / ey:
            inside = not inside
    d = math.sqrt(best)
    return -d if inside else d


class Frame:
    """A rounded-rectangle outline whose straight edges fall on whole pixels."""

    def __init__(self, side):
        inset = int(FRAME_INSET * side + 0.5)
        self.stroke = max(int(FRAME_STROKE * side + 0.5), 1)
        self.centre = side / 2.0
        self.half = side / 2.0 - inset
        self.radius = FRAME_RADIUS * side

    def distance(self, px, py):
        qx = abs(px - self.centre) - self.half + self.radius
        qy = abs(py - self.centre) - self.half + self.radius
        outer = (math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0)
                 - self.radius)
        return max(outer, -(outer + self.stroke))


def render(side):
    """Grey levels (0 black .. 255 white), rows top to bottom."""
    frame = Frame(side)
    v = v_polygon(side)
    v_min_x = min(x for x, _ in v) - 1.0
    v_max_x = max(x for x, _ in v) + 1.0
    v_min_y = min(y for _, y in v) - 1.0
    v_max_y = max(y for _, y in v) + 1.0

    def distance(px, py):
        d = frame.distance(px, py)
        if v_min_x <= px <= v_max_x and v_min_y <= py <= v_max_y:
            d = min(d, polygon_distance(px, py, v))
        return d

    offsets = [(k + 0.5) / SUBSAMPLES for k in range(SUBSAMPLES)]
    total = SUBSAMPLES * SUBSAMPLES
    rows = []
    for j in range(side):
        row = bytearray(side)
        for i in range(side):
            d = distance(i + 0.5, j + 0.5)
            if d >= EDGE_BAND:
                continue
            if d <= -EDGE_BAND:
                row[i] = 255
                continue
            covered = 0
            for oy in offsets:
                for ox in offsets:
                    if distance(i + ox, j + oy) < 0.0:
                        covered += 1
            row[i] = (covered * 255 + total // 2) // total
        rows.append(bytes(row))
    return rows


def chunk(kind, data):
    return (struct.pack(">I", len(data)) + kind + data
            + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))


def encode_png(rows):
    """8-bit RGBA, no interlace, only IHDR, IDAT and IEND; every pixel opaque."""
    side = len(rows)
    raw = bytearray()
    for row in rows:
        raw.append(0)  # filter: none
        for grey in row:
            raw += bytes((grey, grey, grey, 255))
    header = struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def encode_ico(images):
    """Windows icon file of PNG images; a side of 256 is stored as 0."""
    count = len(images)
    out = bytearray(struct.pack("<HHH", 0, 1, count))
    offset = 6 + 16 * count
    for side, data in images:
        out += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32,
                           len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return bytes(out)


def encode_icns(members):
    body = b"".join(kind + struct.pack(">I", 8 + len(data)) + data
                    for kind, data in members)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = argv[1] if len(argv) > 1 else os.path.join(here, os.pardir, "icons")
    png = {side: encode_png(render(side)) for side in SIDES}

    write(os.path.join(out, "32x32.png"), png[32])
    write(os.path.join(out, "128x128.png"), png[128])
    write(os.path.join(out, "128x128@2x.png"), png[256])
    for side in ICO_SIDES:
        write(os.path.join(out, "png", f"{side}.png"), png[side])
    write(os.path.join(out, "icon.ico"), encode_ico([(s, png[s]) for s in ICO_SIDES]))
    write(os.path.join(out, "icon.icns"),
          encode_icns([(kind, png[side]) for kind, side in ICNS_MEMBERS]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
