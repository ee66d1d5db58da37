#!/usr/bin/python3
"""Draws the report's pictures into assets/report (needs Debian's
python3-pil and fonts-dejavu-core). The outputs are committed; run this
again only to change a picture."""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "report")
BG = (192, 192, 192)  # the report's page colour: the icons sit on it
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
S = 4  # drawn large, then scaled down for smooth edges


def canvas(w=16, h=16):
    img = Image.new("RGB", (w * S, h * S), BG)
    return img, ImageDraw.Draw(img)


def save(img, name, w=16, h=16):
    small = img.resize((w, h), Image.LANCZOS)
    path = os.path.join(OUT, name)
    if name.endswith(".jpg"):
        small.save(path, quality=90)
    else:
        small.convert("P", palette=Image.ADAPTIVE, colors=32).save(path)


def box(x0, y0, x1, y1):
    return [x0 * S, y0 * S, x1 * S, y1 * S]


def line(d, pts, fill, width):
    d.line([(x * S, y * S) for x, y in pts], fill=fill, width=int(width * S), joint="curve")


def status_icons():
    img, d = canvas()  # unconfirmed: a blue dot
    d.ellipse(box(4, 4, 12, 12), fill=(30, 80, 220))
    save(img, "dot.gif")
    img, d = canvas()  # confirmed: a green tick
    line(d, [(3, 8.5), (6.5, 12), (13, 4)], (0, 150, 0), 2.6)
    save(img, "tick.gif")
    img, d = canvas()  # bad: a red cross
    line(d, [(3.5, 3.5), (12.5, 12.5)], (210, 0, 0), 2.6)
    line(d, [(12.5, 3.5), (3.5, 12.5)], (210, 0, 0), 2.6)
    save(img, "bad.gif")
    img, d = canvas()  # timed out: a black disc in a red ring
    d.ellipse(box(1.5, 1.5, 14.5, 14.5), fill=(220, 0, 0))
    d.ellipse(box(4, 4, 12, 12), fill=(0, 0, 0))
    save(img, "timeout.gif")
    img, d = canvas()  # moved: a blue double arrow
    for y in (5, 11):
        line(d, [(2, y), (13, y)], (20, 60, 200), 1.8)
        line(d, [(10, y - 3), (13.5, y), (10, y + 3)], (20, 60, 200), 1.8)
    save(img, "moved.gif")


def category_icons():
    img, d = canvas()  # image: a framed landscape
    d.rectangle(box(1, 3, 15, 13), fill=(255, 255, 255), outline=(60, 60, 60), width=S)
    d.polygon([(2 * S, 12 * S), (6 * S, 7 * S), (9 * S, 10 * S), (11 * S, 8 * S), (14 * S, 12 * S)], fill=(40, 150, 60))
    d.ellipse(box(10, 4.5, 13, 7.5), fill=(240, 180, 0))
    save(img, "gif.gif")
    img, d = canvas()  # file: a floppy disk
    d.rectangle(box(2, 2, 14, 14), fill=(40, 40, 120))
    d.rectangle(box(4.5, 2, 11.5, 6.5), fill=(200, 200, 210))
    d.rectangle(box(4, 9, 12, 14), fill=(255, 255, 255))
    save(img, "disk.gif")
    img, d = canvas()  # form: a sheet with fields
    d.rectangle(box(2, 1, 14, 15), fill=(255, 255, 240), outline=(60, 60, 60), width=S)
    for y in (4, 7.5, 11):
        d.rectangle(box(4, y, 12, y + 2), outline=(40, 90, 170), width=S)
    save(img, "form.gif")
    img, d = canvas()  # FTP: a computer
    d.rectangle(box(2, 2, 14, 11), fill=(70, 70, 70))
    d.rectangle(box(3.5, 3.5, 12.5, 9.5), fill=(90, 200, 230))
    d.rectangle(box(5, 12, 11, 14.5), fill=(70, 70, 70))
    save(img, "pc.gif")
    img, d = canvas()  # broken links: a chain in two pieces
    d.rounded_rectangle(box(1, 5, 8, 11), radius=3 * S, outline=(120, 120, 120), width=int(1.8 * S))
    d.rounded_rectangle(box(9, 5, 15, 11), radius=3 * S, outline=(120, 120, 120), width=int(1.8 * S))
    line(d, [(8.5, 2), (8.5, 14)], (210, 0, 0), 1.6)
    save(img, "broken.gif")
    for name, mark in (("netscape.gif", None), ("ie.gif", "e")):  # web page: a globe on a page
        img, d = canvas()
        d.rectangle(box(2, 1, 14, 15), fill=(255, 255, 255), outline=(60, 60, 60), width=S)
        d.ellipse(box(4, 4, 12, 12), fill=(40, 120, 210))
        line(d, [(4, 8), (12, 8)], (255, 255, 255), 0.8)
        d.arc(box(6, 4, 10, 12), 0, 360, fill=(255, 255, 255), width=int(0.8 * S))
        if mark:
            font = ImageFont.truetype(FONT, 7 * S)
            d.text((9 * S, 8 * S), mark, font=font, fill=(0, 0, 0))
        save(img, name)
    img, d = canvas()  # external: a target
    for r, c in ((7, (210, 0, 0)), (5, (255, 255, 255)), (3, (210, 0, 0)), (1.2, (255, 255, 255))):
        d.ellipse(box(8 - r, 8 - r, 8 + r, 8 + r), fill=c)
    save(img, "target.gif")
    img, d = canvas()  # e-mail: an envelope
    d.rectangle(box(1, 3.5, 15, 12.5), fill=(255, 250, 220), outline=(90, 70, 30), width=S)
    line(d, [(1.5, 4), (8, 9), (14.5, 4)], (90, 70, 30), 1.2)
    save(img, "mail.gif")
    img, d = canvas()  # CGI: a gear
    cx = cy = 8 * S
    pts = []
    for k in range(16):
        a = k * math.pi / 8
        r = (7 if k % 2 == 0 else 5) * S
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    d.polygon(pts, fill=(100, 100, 110))
    d.ellipse(box(5.5, 5.5, 10.5, 10.5), fill=(100, 100, 110))
    d.ellipse(box(6.5, 6.5, 9.5, 9.5), fill=BG)
    save(img, "cgi.gif")


def pictures():
    img, d = canvas(32, 32)  # a page of the site, in the icon menu
    d.polygon([(5 * S, 2 * S), (21 * S, 2 * S), (27 * S, 8 * S), (27 * S, 30 * S), (5 * S, 30 * S)],
              fill=(255, 255, 255), outline=(50, 50, 50))
    for y in range(12, 28, 4):
        d.rectangle(box(9, y, 23, y + 1.5), fill=(60, 110, 200))
    save(img, "icon.gif", 32, 32)
    w, h = 88, 31  # the footer's button
    img = Image.new("RGB", (w * S, h * S), (64, 121, 127))
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, w * S - 1, h * S - 1], outline=(255, 255, 255), width=S)
    font = ImageFont.truetype(FONT, 11 * S)
    d.text((w * S // 2, h * S // 2), "Vellumtrek", font=font, fill=(255, 255, 0), anchor="mm")
    save(img, "mapnow.gif", w, h)
    w, h = 320, 80  # the title page's logo
    img = Image.new("RGB", (w * S, h * S), (64, 121, 127))
    d = ImageDraw.Draw(img)
    for k in range(6):  # a map's grid behind the name
        d.line([(0, (10 + 12 * k) * S), (w * S, (10 + 12 * k) * S)], fill=(80, 140, 146), width=S)
    font = ImageFont.truetype(FONT, 40 * S)
    d.text((w * S // 2, h * S // 2), "Vellumtrek", font=font, fill=(255, 255, 255), anchor="mm")
    save(img, "vellum.jpg", w, h)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    status_icons()
    category_icons()
    pictures()
    print("written to", os.path.normpath(OUT), file=sys.stderr)
