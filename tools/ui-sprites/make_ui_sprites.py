#!/usr/bin/env python3
"""Draws the game UI's small pictures: country flags for the league table (with a "row" flag for
the player and a default one for unknown codes), the coin, the two emoji, the rays behind them,
the league cups, the player row's frames, and the tutorials' pointing hand and the ring under its
fingertip.

Run from anywhere: python3 tools/ui-sprites/make_ui_sprites.py [content dir]
Only the standard library is used; the output is the same on every run.
"""
import math
import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "content")


def write_png(path, w, h, pixel):
    """pixel(x, y) -> (r, g, b, a) in 0..255; y grows downwards."""
    rows = bytearray()
    for y in range(h):
        rows.append(0)
        for x in range(w):
            rows.extend(bytes(pixel(x, y)))

    def chunk(kind, data):
        c = kind + data
        return struct.pack(">I", len(data)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def hexc(s, a=255):
    s = s.lstrip("#")
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16), a)


FW, FH = 48, 32


def horizontal(*colours):
    return lambda x, y: hexc(colours[min(len(colours) - 1, y * len(colours) // FH)])


def vertical(*colours):
    return lambda x, y: hexc(colours[min(len(colours) - 1, x * len(colours) // FW)])


def nordic(field, cross):
    def p(x, y):
        on = 13 <= x < 19 or 13 <= y < 19
        return hexc(cross if on else field)
    return p


def disk(field, dot, r=9):
    def p(x, y):
        return hexc(dot if (x - FW / 2 + 0.5) ** 2 + (y - FH / 2 + 0.5) ** 2 < r * r else field)
    return p


def spain(x, y):
    return hexc("#AA151B" if y < 8 or y >= 24 else "#F1BF00")


def row_flag(x, y):
    # Rest of the world: a globe on blue.
    dx, dy = x - FW / 2 + 0.5, y - FH / 2 + 0.5
    d = math.hypot(dx, dy)
    if d < 11:
        if abs(dx) < 1 or abs(dy) < 1 or abs(d - 6) < 0.8:
            return hexc("#1E5AA8")
        return hexc("#FFFFFF")
    return hexc("#1E5AA8")


def default_flag(x, y):
    edge = x < 2 or y < 2 or x >= FW - 2 or y >= FH - 2
    return hexc("#8A8F99" if edge else "#C7CBD1")


FLAGS = {
    "de": horizontal("#000000", "#DD0000", "#FFCE00"),
    "nl": horizontal("#AE1C28", "#FFFFFF", "#21468B"),
    "at": horizontal("#C8102E", "#FFFFFF", "#C8102E"),
    "pl": horizontal("#FFFFFF", "#DC143C"),
    "ua": horizontal("#0057B7", "#FFD700"),
    "id": horizontal("#CE1126", "#FFFFFF"),
    "fr": vertical("#0055A4", "#FFFFFF", "#EF4135"),
    "it": vertical("#009246", "#FFFFFF", "#CE2B37"),
    "ie": vertical("#169B62", "#FFFFFF", "#FF883E"),
    "be": vertical("#000000", "#FDDA24", "#EF3340"),
    "ng": vertical("#008751", "#FFFFFF", "#008751"),
    "se": nordic("#006AA7", "#FECC00"),
    "fi": nordic("#FFFFFF", "#002F6C"),
    "dk": nordic("#C8102E", "#FFFFFF"),
    "jp": disk("#FFFFFF", "#BC002D"),
    "bd": disk("#006A4E", "#F42A41"),
    "es": spain,
    "row": row_flag,
}


def circle_sprite(size, fill, ring, ring_width, inner=None):
    c = size / 2

    def p(x, y):
        d = math.hypot(x + 0.5 - c, y + 0.5 - c)
        if d > c - 0.5:
            a = max(0.0, min(1.0, c + 0.5 - d))
            return hexc(ring, int(255 * a))
        if d > c - ring_width:
            return hexc(ring)
        if inner and inner(x + 0.5 - c, y + 0.5 - c, c):
            return hexc(ring)
        return hexc(fill)
    return p


def coin_mark(dx, dy, c):
    # A raised star-like diamond in the middle of the coin.
    return abs(dx) + abs(dy) < c * 0.38 and abs(dx) + abs(dy) > c * 0.26


def face(happy):
    def inner(dx, dy, c):
        eye = c * 0.11
        for ex in (-0.33, 0.33):
            if math.hypot(dx - ex * c, dy + 0.22 * c) < eye:
                return True
        r = math.hypot(dx, dy - (0.05 if happy else 0.62) * c)
        in_arc = abs(r - 0.45 * c) < c * 0.06
        if happy:
            return in_arc and dy > 0.12 * c
        return in_arc and dy < 0.45 * c and dy > 0.08 * c
    return inner


def rays(size):
    c = size / 2

    def p(x, y):
        dx, dy = x + 0.5 - c, y + 0.5 - c
        d = math.hypot(dx, dy)
        ang = math.atan2(dy, dx)
        on = math.cos(ang * 12) > 0.35
        fade = max(0.0, 1.0 - d / c)
        return (255, 236, 150, int(200 * fade) if on else 0)
    return p


def cup(gold):
    body, dark = ("#F6C445", "#C98F16") if gold else ("#9AA0A8", "#6C727A")

    def p(x, y):
        # 40 x 40: bowl, stem, base.
        if 6 <= y < 20 and abs(x - 19.5) < 13 - (y - 6) * 0.45:
            return hexc(body)
        if 20 <= y < 29 and abs(x - 19.5) < 2.5:
            return hexc(dark)
        if 29 <= y < 35 and abs(x - 19.5) < 9:
            return hexc(dark)
        if 8 <= y < 15 and (abs(x - 4.5) < 2 or abs(x - 34.5) < 2):
            return hexc(dark)
        return (0, 0, 0, 0)
    return p


def frame(colour, w=120, h=40, t=4):
    def p(x, y):
        edge = x < t or y < t or x >= w - t or y >= h - t
        return hexc(colour) if edge else (0, 0, 0, 0)
    return p


def capsule(px, py, ax, ay, bx, by, r):
    """Signed distance from (px, py) to a capsule from a to b of radius r (< 0 inside)."""
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy) - r


def hand(x, y):
    # 128 x 128: a white glove pointing up with its index finger (tip near (50, 10)), the other
    # fingers curled on the palm, the thumb out to the left, and a dark outline so it reads over
    # the road, the grass and the sky alike.
    px, py = x + 0.5, y + 0.5
    d = min(
        capsule(px, py, 50, 22, 50, 74, 12),    # index finger
        capsule(px, py, 70, 62, 70, 80, 11),    # curled fingers
        capsule(px, py, 88, 66, 88, 84, 10.5),
        capsule(px, py, 104, 72, 104, 88, 9.5),
        capsule(px, py, 36, 82, 20, 64, 10),    # thumb
        capsule(px, py, 50, 92, 96, 96, 22),    # palm
    )
    cuff = capsule(px, py, 54, 118, 92, 118, 9)
    outline = 5.0
    if cuff < 0:
        return hexc("#3D7BD9")
    if cuff < outline:
        return hexc("#1B1F2A")
    if d < 0:
        # A little shade along the fingers' lower edges.
        return hexc("#E9EDF4" if d > -3 and py > 60 else "#FFFFFF")
    if d < outline:
        return hexc("#1B1F2A")
    a = max(0.0, min(1.0, outline + 1.0 - min(d, cuff)))
    return (27, 31, 42, int(255 * a))


def ring(size):
    c = size / 2

    def p(x, y):
        d = math.hypot(x + 0.5 - c, y + 0.5 - c)
        edge = max(0.0, min(1.0, c - 0.5 - d))
        inner = d < c - 9
        return (255, 255, 255, int((110 if inner else 230) * edge))
    return p


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else ROOT
    for code, draw in FLAGS.items():
        write_png(os.path.join(root, "Sprites", "Flags", code + ".png"), FW, FH, draw)
    write_png(os.path.join(root, "Sprites", "Flags", "default.png"), FW, FH, default_flag)
    ui = os.path.join(root, "Sprites", "UI")
    write_png(os.path.join(ui, "coin.png"), 64, 64, circle_sprite(64, "#FFD23F", "#D99A0B", 7, coin_mark))
    write_png(os.path.join(ui, "emoji_victory.png"), 192, 192, circle_sprite(192, "#FFD23F", "#A86B00", 8, face(True)))
    write_png(os.path.join(ui, "emoji_defeat.png"), 192, 192, circle_sprite(192, "#FFD23F", "#A86B00", 8, face(False)))
    write_png(os.path.join(ui, "rays.png"), 256, 256, rays(256))
    write_png(os.path.join(ui, "cup_on.png"), 40, 40, cup(True))
    write_png(os.path.join(ui, "cup_off.png"), 40, 40, cup(False))
    write_png(os.path.join(ui, "frame_first.png"), 120, 40, frame("#FFC21A"))
    write_png(os.path.join(ui, "frame_other.png"), 120, 40, frame("#43D17A"))
    write_png(os.path.join(ui, "hand.png"), 128, 128, hand)
    write_png(os.path.join(ui, "ring.png"), 96, 96, ring(96))
    print("ui sprites written to", os.path.abspath(root))


if __name__ == "__main__":
    main()
