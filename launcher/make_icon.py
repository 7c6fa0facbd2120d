#!/usr/bin/env python3
"""Writes launcher/velmora.ico from the shapes of ui/velmora.svg (rectangles and one polygon),
at 16, 32 and 48 pixels, 4x4 samples a pixel, so the Windows program carries the same picture
without an image tool in the build. Run it again after the picture changes."""
import re
import struct
import sys

svg = open(sys.argv[1]).read()
shapes = []
for attrs in re.findall(r"<(rect|path)\b([^>]*)/>", svg):
    kind, text = attrs
    a = dict(re.findall(r'([\w-]+)="([^"]*)"', text))
    fill = a.get("fill", "#000000")
    if kind == "rect":
        x, y, w, h = (float(a[k]) for k in ("x", "y", "width", "height"))
        stroke = float(a.get("stroke-width", 0)) if "stroke" in a else 0
        if stroke:
            s = stroke / 2
            shapes.append(("rect", (x - s, y - s, x + w + s, y + h + s), a["stroke"]))
            shapes.append(("rect", (x + s, y + s, x + w - s, y + h - s), fill))
        else:
            shapes.append(("rect", (x, y, x + w, y + h), fill))
    else:
        points = [tuple(map(float, p)) for p in re.findall(r"([\d.]+) ([\d.]+)", a["d"])]
        shapes.append(("poly", points, fill))


def inside(shape, px, py):
    kind, geometry, _ = shape
    if kind == "rect":
        x0, y0, x1, y1 = geometry
        return x0 <= px < x1 and y0 <= py < y1
    hit = False
    for (x0, y0), (x1, y1) in zip(geometry, geometry[1:] + geometry[:1]):
        if (y0 > py) != (y1 > py) and px < x0 + (py - y0) * (x1 - x0) / (y1 - y0):
            hit = not hit
    return hit


def colour(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def image(size):
    rows = []
    for row in range(size - 1, -1, -1):  # bottom-up, as a DIB is stored
        line = b""
        for column in range(size):
            total = [0, 0, 0, 0]
            for sy in range(4):
                for sx in range(4):
                    px = (column + (sx + 0.5) / 4) * 64 / size
                    py = (row + (sy + 0.5) / 4) * 64 / size
                    for shape in reversed(shapes):
                        if inside(shape, px, py):
                            r, g, b = colour(shape[2])
                            total = [total[0] + b, total[1] + g, total[2] + r, total[3] + 255]
                            break
            count = 16
            alpha = total[3] // count
            if alpha:
                pixel = bytes(min(255, c * 255 // total[3]) for c in total[:3]) + bytes([alpha])
            else:
                pixel = b"\0\0\0\0"
            line += pixel
        rows.append(line)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_row = ((size + 31) // 32) * 4
    return header + b"".join(rows) + b"\0" * (mask_row * size)


sizes = (16, 32, 48)
images = [image(s) for s in sizes]
out = struct.pack("<HHH", 0, 1, len(sizes))
offset = 6 + 16 * len(sizes)
for size, data in zip(sizes, images):
    out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open(sys.argv[2], "wb").write(out + b"".join(images))
