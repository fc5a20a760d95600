#!/usr/bin/env python3
"""Draws the demo game's art from shapes, gradients and text: no picture comes from elsewhere.

    draw_art.py CONTENT_DIR

writes the pictures (and the sprite sheets that cut them) into CONTENT_DIR/Resources/ and into the
source folders of its asset packages (CONTENT_DIR/packages/...). `./run demo` runs it on its copy of
content/demo; it needs Python 3 with PIL (Debian's python3-pil) and the DejaVu fonts.
"""
import json
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

FONT_DIR = os.environ.get("LUAHOST_FONT_DIR", "/usr/share/fonts/truetype/dejavu")
# Shapes are drawn this many times larger and scaled down, which smooths their edges.
SMOOTH = 4


def font(size, bold=True):
    name = "DejaVuSans-Bold.ttf" if bold else "DejaVuSans.ttf"
    return ImageFont.truetype(os.path.join(FONT_DIR, name), size)


def canvas(w, h):
    return Image.new("RGBA", (w * SMOOTH, h * SMOOTH), (0, 0, 0, 0))


def finish(image, w, h):
    return image.resize((w, h), Image.LANCZOS)


def vertical_gradient(w, h, top, bottom):
    image = Image.new("RGBA", (w, h))
    px = image.load()
    for y in range(h):
        t = y / max(1, h - 1)
        c = tuple(int(round(a + (b - a) * t)) for a, b in zip(top, bottom))
        for x in range(w):
            px[x, y] = c
    return image


def radial_shade(size, inner, outer):
    """A disc shaded from `inner` at its upper left to `outer` at its rim."""
    image = Image.new("RGBA", (size, size))
    px = image.load()
    cx, cy = size * 0.38, size * 0.34
    reach = size * 0.75
    for y in range(size):
        for x in range(size):
            t = min(1.0, math.hypot(x - cx, y - cy) / reach)
            px[x, y] = tuple(int(round(a + (b - a) * t)) for a, b in zip(inner, outer))
    return image


def rounded_panel(w, h, radius, fill_top, fill_bottom, edge, edge_width):
    """A rounded rectangle with a gradient fill and an edge: a nine-slice picture."""
    big = canvas(w, h)
    mask = Image.new("L", big.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, big.width - 1, big.height - 1), radius * SMOOTH, fill=255)
    fill = vertical_gradient(big.width, big.height, fill_top, fill_bottom)
    big.paste(fill, (0, 0), mask)
    d = ImageDraw.Draw(big)
    inset = edge_width * SMOOTH / 2
    d.rounded_rectangle((inset, inset, big.width - 1 - inset, big.height - 1 - inset), radius * SMOOTH - inset,
                        outline=edge, width=edge_width * SMOOTH)
    return finish(big, w, h)


def polygon(n, cx, cy, r, start=-math.pi / 2, inner=None):
    points = []
    steps = n * 2 if inner else n
    for i in range(steps):
        a = start + 2 * math.pi * i / steps
        rr = inner if inner and i % 2 else r
        points.append((cx + rr * math.cos(a), cy + rr * math.sin(a)))
    return points


PIECES = [
    # name, colour light, colour dark, shape
    ("blue", (140, 200, 255, 255), (20, 70, 190, 255), "circle"),
    ("purple", (220, 160, 255, 255), (110, 40, 170, 255), "diamond"),
    ("green", (170, 255, 160, 255), (30, 140, 50, 255), "square"),
    ("orange", (255, 210, 140, 255), (220, 110, 20, 255), "triangle"),
    ("red", (255, 160, 150, 255), (190, 30, 40, 255), "hexagon"),
    ("yellow", (255, 250, 170, 255), (220, 170, 10, 255), "star"),
]


def piece(size, light, dark, shape):
    big = size * SMOOTH
    shade = radial_shade(big, light, dark)
    mask = Image.new("L", (big, big), 0)
    d = ImageDraw.Draw(mask)
    m = big * 0.08
    c = big / 2
    r = c - m
    if shape == "circle":
        d.ellipse((m, m, big - m, big - m), fill=255)
    elif shape == "diamond":
        d.polygon(polygon(4, c, c, r), fill=255)
    elif shape == "square":
        d.rounded_rectangle((m * 1.6, m * 1.6, big - m * 1.6, big - m * 1.6), big * 0.14, fill=255)
    elif shape == "triangle":
        d.polygon(polygon(3, c, c + r * 0.18, r * 1.05), fill=255)
    elif shape == "hexagon":
        d.polygon(polygon(6, c, c, r, start=0), fill=255)
    else:
        d.polygon(polygon(5, c, c + r * 0.05, r, inner=r * 0.48), fill=255)
    out = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    # A soft shadow below the shape, then the shaded shape and a highlight.
    shadow = Image.new("RGBA", (big, big), (0, 0, 0, 110))
    out.paste(shadow, (0, int(big * 0.04)), mask.filter(ImageFilter.GaussianBlur(big * 0.03)))
    out.paste(shade, (0, 0), mask)
    glint = Image.new("L", (big, big), 0)
    ImageDraw.Draw(glint).ellipse((big * 0.25, big * 0.18, big * 0.45, big * 0.34), fill=150)
    glint = Image.composite(glint, Image.new("L", (big, big), 0), mask).filter(ImageFilter.GaussianBlur(big * 0.02))
    out.paste(Image.new("RGBA", (big, big), (255, 255, 255, 255)), (0, 0), glint)
    return out.resize((size, size), Image.LANCZOS)


def cell_tile(size, light):
    colour = (70, 80, 120, 200) if light else (55, 62, 100, 200)
    return rounded_panel(size, size, size // 8, colour, colour, (90, 100, 150, 220), 2)


def bell(size):
    big = size * SMOOTH
    out = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    mask = Image.new("L", (big, big), 0)
    d = ImageDraw.Draw(mask)
    d.pieslice((big * 0.18, big * 0.12, big * 0.82, big * 0.95), 180, 360, fill=255)
    d.rectangle((big * 0.18, big * 0.52, big * 0.82, big * 0.72), fill=255)
    d.polygon([(big * 0.18, big * 0.72), (big * 0.82, big * 0.72), (big * 0.92, big * 0.82), (big * 0.08, big * 0.82)], fill=255)
    d.ellipse((big * 0.42, big * 0.78, big * 0.58, big * 0.94), fill=255)
    d.ellipse((big * 0.45, big * 0.04, big * 0.55, big * 0.16), fill=255)
    out.paste(radial_shade(big, (255, 245, 170, 255), (200, 140, 20, 255)), (0, 0), mask)
    return out.resize((size, size), Image.LANCZOS)


def star_ornament(size):
    big = size * SMOOTH
    glow = Image.new("L", (big, big), 0)
    ImageDraw.Draw(glow).ellipse((big * 0.1, big * 0.1, big * 0.9, big * 0.9), fill=140)
    glow = glow.filter(ImageFilter.GaussianBlur(big * 0.1))
    out = Image.new("RGBA", (big, big), (255, 230, 140, 0))
    out.putalpha(glow)
    mask = Image.new("L", (big, big), 0)
    ImageDraw.Draw(mask).polygon(polygon(5, big / 2, big / 2, big * 0.42, inner=big * 0.18), fill=255)
    out.paste(radial_shade(big, (255, 255, 220, 255), (255, 190, 40, 255)), (0, 0), mask)
    return out.resize((size, size), Image.LANCZOS)


def title(text, size, colour, shadow):
    f = font(size)
    box = f.getbbox(text)
    w, h = box[2] - box[0] + size // 2, box[3] - box[1] + size // 2
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(out)
    shade = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(shade).text((size // 4 - box[0] + 3, size // 4 - box[1] + 5), text, font=f, fill=shadow)
    out = Image.alpha_composite(out, shade.filter(ImageFilter.GaussianBlur(3)))
    d = ImageDraw.Draw(out)
    d.text((size // 4 - box[0], size // 4 - box[1]), text, font=f, fill=colour, stroke_width=2,
           stroke_fill=(90, 40, 10, 255))
    return out


def sheet(sprites, columns, pixels_per_unit, image_name):
    """Packs sprites into one picture, `columns` to a row, and describes them as a sprite sheet."""
    cell_w = max(image.width for _, image, _ in sprites)
    cell_h = max(image.height for _, image, _ in sprites)
    rows = (len(sprites) + columns - 1) // columns
    picture = Image.new("RGBA", (columns * cell_w, rows * cell_h), (0, 0, 0, 0))
    entries = []
    for i, (name, image, border) in enumerate(sprites):
        x, y = (i % columns) * cell_w, (i // columns) * cell_h
        picture.paste(image, (x, y))
        entry = {"name": name, "rect": [x, y, image.width, image.height]}
        if border:
            entry["border"] = border
        entries.append(entry)
    return picture, {"image": image_name, "pixelsPerUnit": pixels_per_unit, "sprites": entries}


def save(image, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    image.save(path, optimize=True)


def save_json(doc, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        json.dump(doc, f, indent=1)
        f.write("\n")


def main(content):
    res = os.path.join(content, "Resources")
    # The loading screen: a night-sky gradient, the game's name, a framed bar and its ornament.
    save(vertical_gradient(270, 480, (24, 30, 70, 255), (70, 40, 90, 255)), os.path.join(res, "Loading/background.png"))
    save(title("Brightvale", 120, (255, 215, 90, 255), (0, 0, 0, 180)), os.path.join(res, "Loading/logo.png"))
    bar = [("bar_frame", rounded_panel(60, 60, 26, (30, 30, 50, 255), (50, 50, 80, 255), (200, 180, 120, 255), 3), [28, 28, 28, 28]),
           ("bar_fill", rounded_panel(40, 40, 18, (150, 240, 140, 255), (40, 170, 80, 255), (20, 90, 40, 255), 2), [18, 18, 18, 18]),
           ("head", star_ornament(96), None)]
    picture, description = sheet(bar, 3, 100, "bar")
    save(picture, os.path.join(res, "Loading/bar.png"))
    save_json(description, os.path.join(res, "Loading/bar.sheet"))
    # The board: six pieces, two cell tiles and a frame in one sheet; a bell beside it.
    sprites = [(name, piece(96, light, dark, shape), None) for name, light, dark, shape in PIECES]
    sprites.append(("cell_light", cell_tile(96, True), None))
    sprites.append(("cell_dark", cell_tile(96, False), None))
    sprites.append(("frame", rounded_panel(96, 96, 30, (40, 30, 60, 235), (25, 20, 45, 235), (220, 190, 110, 255), 6),
                    [32, 32, 32, 32]))
    picture, description = sheet(sprites, 3, 100, "pieces")
    save(picture, os.path.join(res, "Board/pieces.png"))
    save_json(description, os.path.join(res, "Board/pieces.sheet"))
    save(bell(128), os.path.join(res, "Board/bell.png"))
    # The town: one light block, nine-sliced over each house, fence, arch and walker and tinted by
    # their colours.
    block = [("block", rounded_panel(64, 64, 14, (255, 255, 255, 255), (205, 205, 205, 255), (90, 90, 90, 255), 3),
              [18, 18, 18, 18])]
    picture, description = sheet(block, 1, 100, "blocks")
    save(picture, os.path.join(res, "Town/blocks.png"))
    save_json(description, os.path.join(res, "Town/blocks.sheet"))
    # The panel of the UI demo package: a framed panel and a button, as one sheet in the package.
    ui = [("panel", rounded_panel(96, 96, 28, (60, 80, 130, 245), (30, 40, 80, 245), (230, 200, 120, 255), 5), [36, 36, 36, 36]),
          ("button", rounded_panel(96, 96, 30, (130, 230, 140, 255), (40, 150, 70, 255), (20, 80, 40, 255), 4), [36, 36, 36, 36])]
    picture, description = sheet(ui, 2, 100, "ui")
    package = os.path.join(content, "packages/uidemo")
    save(picture, os.path.join(package, "art/ui.png"))
    save_json(description, os.path.join(package, "art/ui_sheet.sheet"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: draw_art.py CONTENT_DIR")
    main(sys.argv[1])
