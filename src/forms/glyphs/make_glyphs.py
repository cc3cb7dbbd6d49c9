#!/usr/bin/env python3
"""Draws the 16 x 16 button glyphs (glyph_NN.png) of the desktop client.

Run it from this folder after changing a drawing; the PNGs are committed beside it so the
build needs no Python. Standard library only: a small anti-aliased shape rasteriser.
"""
import math
import struct
import zlib

SIZE = 16
SUB = 4  # sub-samples per axis


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def ring(cx, cy, r0, r1):
    return lambda x, y: r0 * r0 <= (x - cx) ** 2 + (y - cy) ** 2 <= r1 * r1


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def line(x0, y0, x1, y1, w):
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = 0 if length2 == 0 else max(0, min(1, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= (w / 2) ** 2

    return inside


def polyline(points, w):
    parts = [line(*points[i], *points[i + 1], w) for i in range(len(points) - 1)]
    return lambda x, y: any(p(x, y) for p in parts)


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result

    return inside


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


class Glyph:
    def __init__(self):
        self.px = [[(0.0, 0.0, 0.0, 0.0)] * SIZE for _ in range(SIZE)]

    def fill(self, shape, color):
        r, g, b = (int(color[i : i + 2], 16) / 255 for i in (1, 3, 5))
        for py in range(SIZE):
            for px in range(SIZE):
                hits = sum(
                    shape(px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB)
                    for sx in range(SUB)
                    for sy in range(SUB)
                )
                if hits == 0:
                    continue
                a = hits / (SUB * SUB)
                dr, dg, db, da = self.px[py][px]
                oa = a + da * (1 - a)
                mix = lambda s, d: (s * a + d * da * (1 - a)) / oa
                self.px[py][px] = (mix(r, dr), mix(g, dg), mix(b, db), oa)
        return self

    def png(self):
        raw = b"".join(
            b"\x00" + bytes(round(c * 255) for p in row for c in p) for row in self.px
        )

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
        return (
            b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b"")
        )


OUTLINE = "#404040"
GOLD, GOLD_DARK = "#f2c230", "#b08010"
GREEN, GREEN_DARK = "#38b048", "#1e7a2c"
RED, RED_DARK = "#e03c31", "#9c1c14"
BLUE, BLUE_DARK = "#3f7fd0", "#21508f"


def coin(g, cx, cy, r):
    g.fill(circle(cx, cy, r), GOLD_DARK)
    g.fill(circle(cx, cy, r - 1.1), GOLD)
    g.fill(ring(cx, cy, r - 3.0, r - 2.3), GOLD_DARK)


def person(g, cx, color, dark):
    g.fill(ellipse(cx, 14.5, 5.2, 5.0), dark)
    g.fill(ellipse(cx, 14.5, 4.2, 4.0), color)
    g.fill(circle(cx, 5.5, 3.4), dark)
    g.fill(circle(cx, 5.5, 2.5), "#f5d0a9")


def plus_badge(g, color, dark):
    g.fill(circle(11.5, 11.5, 4.5), dark)
    g.fill(circle(11.5, 11.5, 3.6), color)
    g.fill(rect(9.2, 10.9, 13.8, 12.1), "#ffffff")
    g.fill(rect(10.9, 9.2, 12.1, 13.8), "#ffffff")


def minus_badge(g):
    g.fill(circle(11.5, 11.5, 4.5), RED_DARK)
    g.fill(circle(11.5, 11.5, 3.6), RED)
    g.fill(rect(9.2, 10.9, 13.8, 12.1), "#ffffff")


def glyph_box():  # 2: read the box
    g = Glyph()
    g.fill(rect(1, 4, 15, 13), OUTLINE)
    g.fill(rect(2, 5, 14, 12), "#9aa3ad")
    g.fill(rect(2, 5, 14, 6.5), "#c3cad2")
    g.fill(circle(12, 9.5, 1.4), GREEN)
    for x in (4, 6, 8):
        g.fill(rect(x, 8, x + 1, 11), "#5c6670")
    return g


def glyph_serial_credit():  # 3: credits or support for a serial number
    g = Glyph()
    coin(g, 6.5, 6.5, 6)
    plus_badge(g, GREEN, GREEN_DARK)
    return g


def glyph_list():  # 6: own account database
    g = Glyph()
    g.fill(rect(2, 1, 14, 15), OUTLINE)
    g.fill(rect(3, 2, 13, 14), "#ffffff")
    for y in (4, 7, 10):
        g.fill(rect(4.5, y, 5.8, y + 1.3), BLUE_DARK)
        g.fill(rect(7, y, 11.8, y + 1.3), BLUE)
    return g


def glyph_recharge():  # 9: recharge an account
    g = Glyph()
    g.fill(rect(3, 3, 13, 15), OUTLINE)
    g.fill(rect(6, 1, 10, 3), OUTLINE)
    g.fill(rect(4, 4, 12, 14), "#ffffff")
    g.fill(rect(4, 8, 12, 14), GREEN)
    g.fill(polygon([(9, 4.5), (5.5, 10), (8, 10), (7, 13.5), (10.5, 8), (8, 8)]), "#f7e24a")
    return g


def glyph_user():  # 12: a user
    g = Glyph()
    person(g, 8, BLUE, BLUE_DARK)
    return g


def glyph_stop():  # 20: stop and cancel
    g = Glyph()
    g.fill(circle(8, 8, 7), RED_DARK)
    g.fill(circle(8, 8, 6), RED)
    g.fill(line(5, 5, 11, 11, 2.2), "#ffffff")
    g.fill(line(11, 5, 5, 11, 2.2), "#ffffff")
    return g


def glyph_new_user():  # 21: create an account
    g = Glyph()
    person(g, 6.5, BLUE, BLUE_DARK)
    plus_badge(g, GREEN, GREEN_DARK)
    return g


def glyph_search():  # 29: search
    g = Glyph()
    g.fill(circle(6.5, 6.5, 4.5), "#dcecff")
    g.fill(ring(6.5, 6.5, 4.2, 5.6), OUTLINE)
    g.fill(line(10.5, 10.5, 14.5, 14.5, 2.6), "#6b4a2b")
    return g


def glyph_total():  # 32: credits in total
    g = Glyph()
    for y in (12.5, 9.5, 6.5):
        g.fill(ellipse(8, y + 1, 6, 2.6), GOLD_DARK)
        g.fill(ellipse(8, y, 6, 2.6), GOLD_DARK)
        g.fill(ellipse(8, y, 5, 1.8), GOLD)
    return g


def glyph_used():  # 38: credits used
    g = Glyph()
    coin(g, 6.5, 6.5, 6)
    minus_badge(g)
    return g


def glyph_continue():  # 39: continue
    g = Glyph()
    g.fill(circle(8, 8, 7), GREEN_DARK)
    g.fill(circle(8, 8, 6), GREEN)
    g.fill(polyline([(4.5, 8.3), (7, 10.8), (11.6, 5.4)], 2.2), "#ffffff")
    return g


def glyph_position():  # 40: position number
    g = Glyph()
    for x in (6, 10):
        g.fill(line(x + 0.8, 2, x - 0.8, 14, 1.6), OUTLINE)
    for y in (6, 10):
        g.fill(line(2.5, y, 13.5, y, 1.6), OUTLINE)
    return g


def glyph_left():  # 44: credits left
    g = Glyph()
    coin(g, 8, 8, 7)
    return g


def glyph_key():  # 48: permissions
    g = Glyph()
    g.fill(ring(5, 8, 1.6, 3.8), GOLD_DARK)
    g.fill(ring(5, 8, 2.2, 3.1), GOLD)
    g.fill(rect(8.5, 7, 15, 9), GOLD_DARK)
    g.fill(rect(12, 9, 13.2, 12), GOLD_DARK)
    g.fill(rect(14, 9, 15, 11), GOLD_DARK)
    return g


GLYPHS = {
    2: glyph_box,
    3: glyph_serial_credit,
    6: glyph_list,
    9: glyph_recharge,
    12: glyph_user,
    20: glyph_stop,
    21: glyph_new_user,
    29: glyph_search,
    32: glyph_total,
    38: glyph_used,
    39: glyph_continue,
    40: glyph_position,
    44: glyph_left,
    48: glyph_key,
}

if __name__ == "__main__":
    for index, draw in GLYPHS.items():
        with open(f"glyph_{index:02d}.png", "wb") as f:
            f.write(draw().png())
