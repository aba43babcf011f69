#!/usr/bin/env python3
"""Draws the module's icon (vuksfx.ico, 32x32) and side picture (side.bmp, 92x279 at
96 dpi, the size of the 61x186 dialog-unit holder): a box with an arrow pointing out,
over a vertical blue gradient. Run it to regenerate both files."""
import struct, os

def bmp_rows(w, h, pixel):
    rows = []
    for y in range(h - 1, -1, -1):          # bottom-up
        row = b''.join(bytes(pixel(x, y)) for x in range(w))
        row += b'\0' * ((4 - len(row) % 4) % 4)
        rows.append(row)
    return b''.join(rows)

def side(x, y, w=92, h=279):
    t = y / h
    r, g, b = int(20 + 40 * t), int(60 + 80 * t), int(140 + 90 * t)
    cx, top = w // 2, 110
    # a box with an arrow leaving it upward
    if top <= y <= top + 50 and abs(x - cx) <= 26:
        if abs(x - cx) >= 24 or y >= top + 48 or y <= top + 2:
            return (255, 255, 255)
        return (200, 170, 90)
    if top - 40 <= y < top + 20 and abs(x - cx) <= 4:
        return (255, 255, 255)
    if top - 52 <= y < top - 40 and abs(x - cx) <= (y - (top - 52)):
        return (255, 255, 255)
    return (b, g, r)

def icon_pixel(x, y):
    box = 6 <= x <= 25 and 14 <= y <= 27
    arrow = (abs(x - 15.5) <= 2 and 4 <= y <= 16) or (y < 8 and abs(x - 15.5) <= (y - 1))
    if arrow:
        return (40, 40, 200, 255)
    if box:
        edge = x in (6, 25) or y in (14, 27)
        return (30, 30, 30, 255) if edge else (90, 170, 220, 255)
    return (0, 0, 0, 0)

here = os.path.dirname(os.path.abspath(__file__))
w, h = 92, 279
data = bmp_rows(w, h, lambda x, y: side(x, y))
with open(os.path.join(here, 'side.bmp'), 'wb') as f:
    f.write(b'BM' + struct.pack('<IHHI', 54 + len(data), 0, 0, 54))
    f.write(struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 3780, 3780, 0, 0))
    f.write(data)

n = 32
xor = b''.join(bytes(icon_pixel(x, y)[2::-1] + icon_pixel(x, y)[3:]) for y in range(n - 1, -1, -1) for x in range(n))
andmask = b'\0' * (4 * n)
dib = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, len(xor) + len(andmask), 0, 0, 0, 0) + xor + andmask
with open(os.path.join(here, 'vuksfx.ico'), 'wb') as f:
    f.write(struct.pack('<HHH', 0, 1, 1))
    f.write(struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(dib), 22))
    f.write(dib)
