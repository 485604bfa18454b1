#!/usr/bin/env python3
"""Draws the built-in sticker pack "Velkani": twelve 256x256 lossless WebP
pictures of the brand's round mascot (happy, laugh, love, wink, shock, sad,
angry, cool, party) and three symbols (thumbs_up, heart, fire), in the launch
picture's brand colours on a transparent canvas.

Shapes are drawn at four times the size and scaled down, so the edges come out
anti-aliased. Needs Pillow with WebP (Debian's python3-pil); the output is
deterministic. Run it again only to change the pictures:

    scripts/make_sticker_art.py app/kit/assets/stickers/velkani_v1
"""

import math
import os
import sys

from PIL import Image, ImageDraw

SIZE = 256
SCALE = 4
S = SIZE * SCALE

BRAND_TOP = (0xA6, 0xCC, 0x47)
BRAND_BOTTOM = (0x86, 0xAE, 0x2B)
INK = (0x14, 0x1B, 0x0C)
WHITE = (0xFF, 0xFF, 0xFF)
HEART = (0xE8, 0x3A, 0x6B)
TEAR = (0x4F, 0xA8, 0xE8)
BLUSH = (0xF2, 0x8B, 0x82)
FLAME_OUT = (0xF2, 0x6B, 0x1D)
FLAME_IN = (0xFF, 0xC8, 0x3D)
ANGRY = (0xD9, 0x5B, 0x3A)

NAMES = ["happy", "laugh", "love", "wink", "shock", "sad", "angry", "cool", "thumbs_up", "heart", "fire", "party"]


def px(v):
    """A length on the 256 grid in canvas pixels."""
    return v * SCALE


def box(cx, cy, rx, ry=None):
    ry = rx if ry is None else ry
    return [px(cx - rx), px(cy - ry), px(cx + rx), px(cy + ry)]


def glaze(img, paint):
    """Blends translucent shapes over the picture: Pillow's drawing replaces
    pixels, alpha and all, so they are drawn on a layer of their own."""
    layer = Image.new("RGBA", (S, S), (0, 0, 0, 0))
    paint(ImageDraw.Draw(layer))
    img.alpha_composite(layer)


def gradient_disc(img, cx, cy, r, top, bottom):
    """A disc filled with a vertical gradient."""
    fill = Image.new("RGBA", (S, S))
    d = ImageDraw.Draw(fill)
    for y in range(px(cy - r), px(cy + r) + 1):
        t = (y - px(cy - r)) / max(1, px(2 * r))
        colour = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)
        d.line([(0, y), (S, y)], fill=colour)
    mask = Image.new("L", (S, S), 0)
    ImageDraw.Draw(mask).ellipse(box(cx, cy, r), fill=255)
    img.paste(fill, (0, 0), mask)


def face(img, top=BRAND_TOP, bottom=BRAND_BOTTOM):
    d = ImageDraw.Draw(img)
    # A soft shadow under the mascot, then the round body with a rim.
    d.ellipse(box(128, 236, 70, 9), fill=(0, 0, 0, 40))
    gradient_disc(img, 128, 124, 104, top, bottom)
    d.ellipse(box(128, 124, 104), outline=INK + (255,), width=px(5))
    glaze(img, lambda g: g.ellipse(box(92, 74, 22, 12), fill=(255, 255, 255, 70)))
    return d


def arc_line(d, cx, cy, rx, ry, start, end, width, colour=INK):
    # Pillow draws the band inside the box: widen it so the band's middle
    # runs on the ellipse.
    d.arc(box(cx, cy, rx + width / 2, ry + width / 2), start, end, fill=colour + (255,), width=px(width))
    # Round ends.
    for angle in (start, end):
        a = math.radians(angle)
        ex, ey = cx + rx * math.cos(a), cy + ry * math.sin(a)
        d.ellipse(box(ex, ey, width / 2), fill=colour + (255,))


def dot_eyes(d, left=True, right=True, r=11):
    for on, x in ((left, 90), (right, 166)):
        if on:
            d.ellipse(box(x, 108, r, r * 1.25), fill=INK + (255,))
            d.ellipse(box(x + 3.5, 103, r * 0.35), fill=WHITE + (255,))


def smile(d, wide=44, deep=30):
    arc_line(d, 128, 138, wide, deep, 20, 160, 9)


def heart_shape(d, cx, cy, r, colour):
    """A heart of two discs and a triangle, `r` the discs' radius."""
    d.ellipse(box(cx - r * 0.9, cy - r * 0.3, r), fill=colour + (255,))
    d.ellipse(box(cx + r * 0.9, cy - r * 0.3, r), fill=colour + (255,))
    d.polygon([(px(cx - r * 1.85), px(cy)), (px(cx + r * 1.85), px(cy)), (px(cx), px(cy + r * 2.1))],
              fill=colour + (255,))
    d.ellipse(box(cx - r * 1.1, cy - r * 0.6, r * 0.3), fill=(255, 200, 215, 255))


def happy(img):
    d = face(img)
    dot_eyes(d)
    smile(d)
    for x in (70, 186):
        glaze(img, lambda g: g.ellipse(box(x, 146, 14, 8), fill=BLUSH + (150,)))


def laugh(img):
    d = face(img)
    for x in (90, 166):
        arc_line(d, x, 112, 18, 14, 200, 340, 8)
    d.chord(box(128, 140, 50, 48), 0, 180, fill=INK + (255,))
    d.chord(box(128, 172, 28, 14), 180, 360, fill=HEART + (255,))
    for x in (52, 204):
        d.ellipse(box(x, 124, 9, 13), fill=TEAR + (255,))


def love(img):
    d = face(img)
    heart_shape(d, 90, 104, 13, HEART)
    heart_shape(d, 166, 104, 13, HEART)
    smile(d, 40, 26)


def wink(img):
    d = face(img)
    dot_eyes(d, right=False)
    arc_line(d, 166, 104, 18, 10, 20, 160, 8)
    arc_line(d, 136, 144, 38, 24, 15, 150, 9)
    d.ellipse(box(160, 176, 12, 9), fill=HEART + (255,))


def shock(img):
    d = face(img)
    for x in (90, 166):
        d.ellipse(box(x, 104, 20, 24), fill=WHITE + (255,), outline=INK + (255,), width=px(5))
        d.ellipse(box(x, 106, 8), fill=INK + (255,))
    d.ellipse(box(128, 168, 18, 24), fill=INK + (255,))


def sad(img):
    d = face(img)
    dot_eyes(d)
    arc_line(d, 128, 182, 34, 22, 200, 340, 9)
    d.polygon([(px(166), px(124)), (px(158), px(146)), (px(174), px(146))], fill=TEAR + (255,))
    d.ellipse(box(166, 150, 9), fill=TEAR + (255,))


def angry(img):
    d = face(img, (0xE0, 0x8A, 0x5A), ANGRY)
    d.line([px(66), px(84), px(112), px(100)], fill=INK + (255,), width=px(9))
    d.line([px(190), px(84), px(144), px(100)], fill=INK + (255,), width=px(9))
    dot_eyes(d, r=10)
    arc_line(d, 128, 184, 32, 18, 200, 340, 9)


def cool(img):
    d = face(img)
    d.rounded_rectangle(box(88, 106, 34, 20), radius=px(12), fill=INK + (255,))
    d.rounded_rectangle(box(168, 106, 34, 20), radius=px(12), fill=INK + (255,))
    d.line([px(120), px(100), px(136), px(100)], fill=INK + (255,), width=px(7))
    d.line([px(70), px(96), px(186), px(96)], fill=INK + (255,), width=px(6))
    glaze(img, lambda g: g.line([px(68), px(100), px(94), px(104)], fill=(255, 255, 255, 120), width=px(4)))
    arc_line(d, 138, 146, 34, 20, 20, 140, 9)


def thumbs_up(img):
    gradient_disc(img, 128, 128, 110, BRAND_TOP, BRAND_BOTTOM)
    d = ImageDraw.Draw(img)
    # The fist, then the raised thumb, both white with an ink outline.
    d.rounded_rectangle(box(140, 160, 46, 44), radius=px(18), fill=WHITE + (255,), outline=INK + (255,),
                        width=px(6))
    d.rounded_rectangle(box(108, 94, 18, 48), radius=px(18), fill=WHITE + (255,), outline=INK + (255,),
                        width=px(6))
    d.rounded_rectangle(box(78, 166, 16, 40), radius=px(8), fill=INK + (255,))
    for y in (144, 168, 192):
        d.line([px(150), px(y), px(182), px(y)], fill=INK + (255,), width=px(5))


def heart(img):
    d = ImageDraw.Draw(img)
    heart_shape(d, 128, 104, 56, INK)
    heart_shape(d, 128, 104, 50, HEART)


def fire(img):
    d = ImageDraw.Draw(img)

    d.ellipse(box(128, 178, 74, 60), fill=FLAME_OUT + (255,))
    d.polygon([(px(60), px(170)), (px(128), px(14)), (px(196), px(170))], fill=FLAME_OUT + (255,))
    d.polygon([(px(150), px(130)), (px(196), px(60)), (px(200), px(170))], fill=FLAME_OUT + (255,))
    d.ellipse(box(128, 192, 44, 38), fill=FLAME_IN + (255,))
    d.polygon([(px(86), px(186)), (px(124), px(92)), (px(170), px(186))], fill=FLAME_IN + (255,))
    d.ellipse(box(128, 204, 18, 16), fill=(0xFF, 0xF4, 0xD6, 255))


def party(img):
    d = face(img)
    arc_line(d, 90, 114, 16, 12, 200, 340, 8)
    arc_line(d, 166, 114, 16, 12, 200, 340, 8)
    d.chord(box(128, 142, 40, 38), 0, 180, fill=INK + (255,))
    # A party hat leaning on the mascot's head, and confetti around it.
    d.polygon([(px(128), px(2)), (px(92), px(60)), (px(170), px(48))], fill=HEART + (255,), outline=INK + (255,))
    d.line([px(108), px(36), px(150), px(30)], fill=FLAME_IN + (255,), width=px(6))
    d.ellipse(box(128, 6, 9), fill=FLAME_IN + (255,))
    for x, y, colour in ((30, 60, TEAR), (222, 40, FLAME_IN), (214, 206, HEART), (38, 196, FLAME_OUT),
                         (232, 120, TEAR), (22, 130, HEART)):
        d.rounded_rectangle(box(x, y, 7, 4), radius=px(2), fill=colour + (255,))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "app/kit/assets/stickers/velkani_v1"
    os.makedirs(out, exist_ok=True)
    painters = globals()
    for name in NAMES:
        img = Image.new("RGBA", (S, S), (0, 0, 0, 0))
        painters[name](img)
        small = img.resize((SIZE, SIZE), Image.LANCZOS)
        small.save(os.path.join(out, name + ".webp"), "WEBP", lossless=True, quality=100, method=6)


if __name__ == "__main__":
    main()
