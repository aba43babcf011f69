#!/usr/bin/env python3
"""Draws the module's icon (vuksfx.ico, 32x32) and side picture (side.bmp, 46x140 at
48 dpi: half the 92x279 pixels of the 61x186 dialog-unit holder at 96 dpi): a box with
an arrow pointing out, over a vertical blue gradient. Run it to regenerate both files."""
import struct, os, re

# The side picture is drawn at half the resolution of the 96-dpi holder (61x186 dialog
# units, 92x279 pixels), and its header says 48 dpi; the module shows a picture of this
# size (resource_ids.h) at twice the screen's scale. The gradient changes slowly and the
# shapes are straight edges, so doubling loses nothing that can be seen, and the picture
# takes half the rows. The gradient takes 46 steps: neighbours differ by at most 2 in any
# channel.
here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, 'resource_ids.h')) as ids:
    ids = ids.read()
W = int(re.search(r'SIDE_HALF_WIDTH (\d+)', ids).group(1))
H = int(re.search(r'SIDE_HALF_HEIGHT (\d+)', ids).group(1))
HALF_RESOLUTION_PPM = 1890  # 48 dpi in pixels per metre
GRADIENT_STEPS = 46

def gradient(y):
    t = round((2 * y + 0.5) / 279 * (GRADIENT_STEPS - 1)) / (GRADIENT_STEPS - 1)
    r, g, b = int(20 + 40 * t), int(60 + 80 * t), int(140 + 90 * t)
    return (b, g, r)

def head_cover(x, y):
    # The arrow's head (apex at x 23, rows 29 to 34, sides at 45 degrees) in quarters of
    # the pixel it covers: the pixels its sides cross are blended with the background, so
    # the doubled head shows a straight edge instead of steps.
    n, inside = 16, 0
    for i in range(n):
        for j in range(n):
            px, py = x + (i + 0.5) / n, y + (j + 0.5) / n
            inside += 29 <= py < 35 and abs(px - 23) <= py - 29 + 0.25
    return round(4 * inside / (n * n)) / 4

def side(x, y):
    bg = gradient(y)
    # a box with an arrow leaving it upward
    if 55 <= y <= 80 and 10 <= x <= 35:
        if x in (10, 35) or y in (55, 80):
            return (255, 255, 255)
        return (200, 170, 90)
    if 35 <= y < 55 and 21 <= x <= 24:
        return (255, 255, 255)
    if 29 <= y < 35:
        c = head_cover(x, y)
        return tuple(int(round(v + (255 - v) * c)) for v in bg)
    return bg

def icon_pixel(x, y):
    box = 6 <= x <= 25 and 14 <= y <= 27
    arrow = (abs(x - 15.5) <= 2 and 4 <= y <= 16) or (y < 8 and abs(x - 15.5) <= (y - 1))
    if arrow:
        return (40, 40, 200, 255)
    if box:
        edge = x in (6, 25) or y in (14, 27)
        return (30, 30, 30, 255) if edge else (90, 170, 220, 255)
    return (0, 0, 0, 0)

w, h = W, H
# The side picture is stored with a palette and run-length encoded (BI_RLE8): the
# gradient runs along rows, so it packs into about a kilobyte instead of 19 KB of
# 24-bit pixels, which matters for the module's size.
palette, index = [], {}
rows = []
for y in range(h - 1, -1, -1):  # bottom-up
    row = []
    for x in range(w):
        c = side(x, y)  # (b, g, r)
        if c not in index:
            index[c] = len(palette)
            palette.append(c)
        row.append(index[c])
    rows.append(row)
assert len(palette) <= 256
rle = bytearray()
for row in rows:
    x = 0
    while x < w:
        run = 1
        while x + run < w and run < 255 and row[x + run] == row[x]:
            run += 1
        rle += bytes((run, row[x]))
        x += run
    rle += b'\0\0'  # end of line
rle[-2:] = b'\0\1'  # end of bitmap
pal = b''.join(bytes((b, g, r, 0)) for (b, g, r) in palette)
offset = 14 + 40 + len(pal)
with open(os.path.join(here, 'side.bmp'), 'wb') as f:
    f.write(b'BM' + struct.pack('<IHHI', offset + len(rle), 0, 0, offset))
    f.write(struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 1, len(rle), HALF_RESOLUTION_PPM,
                        HALF_RESOLUTION_PPM, len(palette), 0))
    f.write(pal)
    f.write(rle)

# The icon's pixels are opaque or fully transparent and use four colours, so a 16-colour
# palette with the transparency in the AND mask shows exactly the same picture in under a
# fifth of the bytes of 32-bit pixels with alpha.
n = 32
colours = [(0, 0, 0)]  # index 0: the colour under transparent pixels (mask bit set)
def colour_index(x, y):
    p = icon_pixel(x, y)
    if p[3] == 0:
        return 0
    c = p[2::-1]  # (b, g, r)
    if c not in colours:
        colours.append(c)
    return colours.index(c)
xor = bytearray()
andmask = bytearray()
for y in range(n - 1, -1, -1):  # bottom-up
    idx = [colour_index(x, y) for x in range(n)]
    xor += bytes((idx[x] << 4) | idx[x + 1] for x in range(0, n, 2))
    bits = 0
    for x in range(n):
        bits = (bits << 1) | (icon_pixel(x, y)[3] == 0)
    andmask += struct.pack('>I', bits)  # 32 pixels: one row, already a multiple of 4 bytes
assert len(colours) <= 16
pal = b''.join(bytes((b, g, r, 0)) for (b, g, r) in colours) + b'\0' * 4 * (16 - len(colours))
dib = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 4, 0, len(xor) + len(andmask), 0, 0, 16, 0) + pal + xor + andmask
with open(os.path.join(here, 'vuksfx.ico'), 'wb') as f:
    f.write(struct.pack('<HHH', 0, 1, 1))
    f.write(struct.pack('<BBBBHHII', n, n, 16, 0, 1, 4, len(dib), 22))
    f.write(dib)
