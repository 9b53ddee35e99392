"""Stacks the line images of real printed books into pages and writes the benchmark's sets.

make_pages.py LINES_ROOT OUT BOOK...

LINES_ROOT/BOOK/7_final holds NNNNNN.png (one printed line, as scanned) and NNNNNN.gt.txt (its
transcription). Lines are taken in their order in the book, LINES_PER_PAGE to a page, right-aligned
(the text is right to left) at their own pixels with a small gap, on white paper; the page declares
300 DPI. Each set is one PDF whose images are stored losslessly, and a turned copy is its page's
pixels moved by a quarter or half turn. A 300 DPI rendering by Poppler's Splash (pdftoppm, and the
job's own renderer) does not give back the very pixels: it resamples an image drawn at its own
resolution with a shift of a fraction of a pixel in the device's frame, so edges come back grey and
a turned copy, rendered and turned back, differs from the upright page's rendering by that shift.
Read by `tesseract -l fas` the two stay within 0.8 points of character error (mean -0.3).
"""
import math
import os
import random
import sys

import img2pdf
from PIL import Image, ImageChops, ImageFilter

LINES_PER_PAGE = 20
PAGES_PER_BOOK = 6
GAP = 10            # pixels between two line images
MARGIN_X = 150
MARGIN_Y = 180
DPI = 300
TURNS = (90, 180, 270)           # counter-clockwise, as a page lies on the scanner's glass
TILTS = (1.0, -2.0, 3.0, -4.0, 5.0)
LIT_PAGES = (0, 2, 4)             # of each book, photographed under uneven light


def book_lines(folder):
    names = sorted(n[:-4] for n in os.listdir(folder) if n.endswith(".png") and not n.endswith(".rec.png"))
    lines = []
    for stem in names:
        truth = os.path.join(folder, stem + ".gt.txt")
        if not os.path.exists(truth):
            continue
        with open(truth, encoding="utf-8") as f:
            text = f.read().strip()
        if text:
            lines.append((os.path.join(folder, stem + ".png"), text))
    return lines


def stack(lines):
    images = [Image.open(path).convert("L") for path, _ in lines]
    width = max(im.width for im in images) + 2 * MARGIN_X
    height = sum(im.height for im in images) + GAP * (len(images) - 1) + 2 * MARGIN_Y
    page = Image.new("L", (width, height), 255)
    y = MARGIN_Y
    for im in images:
        page.paste(im, (width - MARGIN_X - im.width, y))
        y += im.height + GAP
    return page, "\n".join(text for _, text in lines)


def lit(image, seed):
    """The page as a phone photo under a lamp would show it: the light falling off from one side to
    45 to 65 % of its brightest, a soft shadow, ink that is dark grey rather than black, a slight
    blur and the sensor's noise. Seeded, so the set is the same on every run."""
    rnd = random.Random(seed)
    w, h = image.size
    grid = 64
    light = Image.new("L", (grid, grid))
    px = light.load()
    angle = rnd.uniform(0, 2 * math.pi)
    darkest = rnd.uniform(0.45, 0.65)
    cx, cy = rnd.uniform(0, grid), rnd.uniform(0, grid)
    for y in range(grid):
        for x in range(grid):
            t = min(1.0, max(0.0, ((x - grid / 2) * math.cos(angle) + (y - grid / 2) * math.sin(angle)) / 45 + 0.5))
            d = math.hypot(x - cx, y - cy) / 20
            px[x, y] = int(255 * (1 - (1 - darkest) * t) * (1 - 0.25 * math.exp(-d * d)))
    light = light.resize((w, h), Image.Resampling.BICUBIC).filter(ImageFilter.GaussianBlur(40))
    photo = ImageChops.multiply(image.convert("L").point(lambda v: 40 + v * 215 // 255), light)
    photo = photo.filter(ImageFilter.GaussianBlur(0.8))
    tile = Image.new("L", (256, 256))
    tile.putdata([max(0, min(255, int(rnd.gauss(128, 12)))) for _ in range(256 * 256)])
    noise = Image.new("L", (w, h))
    for y in range(0, h, 256):
        for x in range(0, w, 256):
            noise.paste(tile, (x, y))
    return ImageChops.add(photo, noise, scale=1.0, offset=-128)


def write_set(out, name, pages):
    """pages: (image, truth, origin) in page order."""
    paths = []
    with open(os.path.join(out, name + ".tsv"), "w", encoding="utf-8") as tsv:
        tsv.write("page\torigin\n")
        for number, (image, truth, origin) in enumerate(pages, start=1):
            png = os.path.join(out, "%s.page%d.png" % (name, number))
            image.save(png, dpi=(DPI, DPI))
            paths.append(png)
            with open(os.path.join(out, "%s.page%d.txt" % (name, number)), "w", encoding="utf-8") as f:
                f.write(truth + "\n")
            tsv.write("%d\t%s\n" % (number, origin))
    layout = img2pdf.get_fixed_dpi_layout_fun((DPI, DPI))
    with open(os.path.join(out, name + ".pdf"), "wb") as f:
        f.write(img2pdf.convert(paths, layout_fun=layout))
    for png in paths:
        os.remove(png)


def main():
    root, out, books = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(out, exist_ok=True)
    real, turned, tilted, lit_pages = [], [], [], []
    for book in books:
        lines = book_lines(os.path.join(root, book, "7_final"))
        for p in range(PAGES_PER_BOOK):
            chunk = lines[p * LINES_PER_PAGE:(p + 1) * LINES_PER_PAGE]
            if len(chunk) < LINES_PER_PAGE:
                break
            image, truth = stack(chunk)
            origin = "%s page %d (lines %d-%d)" % (book, p + 1, p * LINES_PER_PAGE + 1, (p + 1) * LINES_PER_PAGE)
            real.append((image, truth, origin))
            if p < 2:
                for turn in TURNS:
                    method = {90: Image.Transpose.ROTATE_90, 180: Image.Transpose.ROTATE_180,
                              270: Image.Transpose.ROTATE_270}[turn]
                    turned.append((image.transpose(method), truth, "real page %d turned %d" % (len(real), turn)))
            if p < len(TILTS):
                angle = TILTS[p]
                tilt = image.rotate(angle, resample=Image.Resampling.BICUBIC, expand=True, fillcolor=255)
                tilted.append((tilt, truth, "real page %d tilted %+g" % (len(real), angle)))
            if p in LIT_PAGES:
                lit_pages.append((lit(image, len(real)), truth, "real page %d lit unevenly" % len(real)))
    write_set(out, "real", real)
    write_set(out, "turned", turned)
    write_set(out, "tilted", tilted)
    write_set(out, "lit", lit_pages)
    print("real: %d pages, turned: %d, tilted: %d, lit: %d" % (len(real), len(turned), len(tilted), len(lit_pages)))


if __name__ == "__main__":
    main()
