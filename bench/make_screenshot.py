#!/usr/bin/env python3
"""Writes a desktop screenshot of flat fills for bench/quality.py: window frames, panels and
buttons of one colour each, text, a gradient title bar and a photograph in a window, so the
picture has more colours than a palette holds and the flat areas have to be kept flat.

    make_screenshot.py PHOTO OUTPUT.png
"""

import sys

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 640, 400


def window(draw, box, title, face):
    left, top, right, bottom = box
    draw.rectangle(box, fill=face, outline=(0, 0, 0))
    draw.line((left + 1, top + 1, right - 1, top + 1), fill=(255, 255, 255))
    draw.line((left + 1, top + 1, left + 1, bottom - 1), fill=(255, 255, 255))
    draw.line((left + 1, bottom - 1, right - 1, bottom - 1), fill=(128, 128, 128))
    draw.line((right - 1, top + 1, right - 1, bottom - 1), fill=(128, 128, 128))
    # A title bar shading from dark to light blue, as old desktops drew it.
    for x in range(left + 3, right - 2):
        t = (x - left) / max(1, right - left)
        draw.line((x, top + 3, x, top + 18), fill=(0, int(0 + 100 * t), int(128 + 127 * t)))
    draw.text((left + 6, top + 5), title, fill=(255, 255, 255), font=ImageFont.load_default())


def button(draw, box, label):
    draw.rectangle(box, fill=(192, 192, 192), outline=(0, 0, 0))
    draw.line((box[0] + 1, box[1] + 1, box[2] - 1, box[1] + 1), fill=(255, 255, 255))
    draw.text((box[0] + 8, box[1] + 5), label, fill=(0, 0, 0), font=ImageFont.load_default())


def main():
    photo, output = sys.argv[1], sys.argv[2]
    picture = Image.new("RGB", (WIDTH, HEIGHT), (0, 128, 128))
    draw = ImageDraw.Draw(picture)
    # A task bar and its start button.
    draw.rectangle((0, HEIGHT - 28, WIDTH - 1, HEIGHT - 1), fill=(192, 192, 192))
    button(draw, (4, HEIGHT - 24, 64, HEIGHT - 5), "Start")
    # A dialog of grey panels, a white text field and buttons.
    window(draw, (30, 30, 330, 250), "Settings", (192, 192, 192))
    draw.rectangle((44, 60, 316, 90), fill=(255, 255, 255), outline=(128, 128, 128))
    draw.text((50, 68), "The quick brown fox jumps over", fill=(0, 0, 0),
              font=ImageFont.load_default())
    draw.rectangle((44, 100, 316, 200), fill=(212, 208, 200), outline=(128, 128, 128))
    for row in range(4):
        draw.rectangle((54, 110 + 22 * row, 66, 122 + 22 * row), fill=(255, 255, 255),
                       outline=(0, 0, 0))
        draw.text((74, 111 + 22 * row), "Option %d" % (row + 1), fill=(0, 0, 0),
                  font=ImageFont.load_default())
    draw.rectangle((200, 110, 300, 190), fill=(255, 255, 225), outline=(0, 0, 0))
    button(draw, (150, 214, 230, 238), "OK")
    button(draw, (240, 214, 320, 238), "Cancel")
    # A viewer showing a photograph, the part of a screenshot that needs dithering.
    window(draw, (300, 80, 620, 350), "Viewer", (192, 192, 192))
    shown = Image.open(photo).convert("RGB")
    shown.thumbnail((306, 240))
    picture.paste(shown, (307, 104))
    # Icons of saturated flat colours on the desktop.
    for k, colour in enumerate([(255, 0, 0), (0, 160, 0), (255, 255, 0), (0, 0, 255)]):
        draw.rectangle((20 + 40 * k, 290, 48 + 40 * k, 318), fill=colour, outline=(0, 0, 0))
    picture.save(output)


if __name__ == "__main__":
    main()
