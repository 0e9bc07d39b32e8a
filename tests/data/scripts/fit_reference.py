# The reference for pictures scaled to fit the 640 x 480 canvas, computed by
# Pillow on its own:
#   fit_reference.py make OUT.png WIDTH HEIGHT
#       writes a rendered-looking picture: gradients, hard-edged shapes and
#       grain;
#   fit_reference.py compare SOURCE.png CANVAS.raw [BACKGROUND]
#       compares a canvas (640 x 480 x 3 bytes of 5-bit levels, red, green,
#       blue) with the source scaled to fit, shape kept, centred between bars
#       of BACKGROUND (RRGGBB, black by default), and prints "pixels N
#       within_one M worst D bars_wrong B";
#   fit_reference.py compare8 SOURCE.png FRAME.rgb W H SW SH [BACKGROUND]
#       the same for a frame of W x H x 3 bytes of 8-bit values that fills a
#       screen of shape SW : SH (the frame's own shape when SW and SH are 0):
#       the picture keeps its shape on that screen.
# The reference averages in linear light the picture pixels each canvas
# pixel covers, partly covered ones by their share: along each axis the
# picture is repeated k times by nearest neighbour, so that its size is a
# multiple of the canvas size, then reduced by Image.reduce, which averages
# whole blocks. An enlargement by a whole factor repeats the stored pixels.
import math
import random
import sys
from fractions import Fraction
from PIL import Image, ImageDraw


def fit_size(w, h):
    if 640 * h <= 480 * w:
        return 640, max(1, (2 * h * 640 + w) // (2 * w))
    return max(1, (2 * w * 480 + h) // (2 * h)), 480


def nearest_whole(x):
    return math.floor(x + Fraction(1, 2))


def fit_size_on(w, h, tw, th, sw, sh):
    # Picture pixels are square, and the frame's pixels are (sw / tw) wide
    # and (sh / th) tall on the screen: the scaled picture keeps w : h there.
    if sw == 0 or sh == 0:
        sw, sh = tw, th
    scale = min(Fraction(sw, w), Fraction(sh, h))  # screen units a picture pixel
    out_w = max(1, nearest_whole(w * scale * tw / sw))
    out_h = max(1, nearest_whole(h * scale * th / sh))
    return min(out_w, tw), min(out_h, th)


def make(out, w, h):
    rng = random.Random(w * 7919 + h)
    r = Image.linear_gradient('L').resize((w, h))
    g = Image.radial_gradient('L').resize((w, h))
    b = Image.linear_gradient('L').rotate(90).resize((w, h))
    im = Image.merge('RGB', (r, g, b))
    draw = ImageDraw.Draw(im)
    for _ in range(12):
        x, y = rng.randrange(w), rng.randrange(h)
        s = rng.randrange(max(2, min(w, h) // 4))
        draw.ellipse((x - s, y - s, x + s, y + s),
                     fill=(rng.randrange(256), rng.randrange(256), rng.randrange(256)))
    for k in range(0, w, max(1, w // 40)):
        draw.line((k, 0, k + h // 3, h), fill=(255, 255, 255), width=1)
    grain = Image.effect_noise((w, h), 24).convert('L')
    im = Image.blend(im, Image.merge('RGB', (grain, grain, grain)), 0.15)
    im.save(out, compress_level=1)


def to_linear(v):
    s = v / 255.0
    return s / 12.92 if s <= 0.04045 else ((s + 0.055) / 1.055) ** 2.4


def to_stored(l):
    l = min(max(l, 0.0), 1.0)
    s = l * 12.92 if l <= 0.0031308 else 1.055 * l ** (1 / 2.4) - 0.055
    return int(math.floor(s * 255 + 0.5))


def area(channel, size):
    # `channel`: mode F; scaled to `size` one axis after the other.
    w, h = channel.size
    tw, th = size
    lw = w * tw // math.gcd(w, tw)
    channel = channel.resize((lw, h), Image.NEAREST).reduce((lw // tw, 1))
    lh = h * th // math.gcd(h, th)
    return channel.resize((tw, lh), Image.NEAREST).reduce((1, lh // th))


def scaled_reference(im, tw, th, shift):
    w, h = im.size
    if tw % w == 0 and th % h == 0 and tw // w == th // h:
        scaled = im.resize((tw, th), Image.NEAREST)
        return [[v >> shift for v in c.getdata()] for c in scaled.split()]
    table = [to_linear(v) for v in range(256)]
    ref = []
    for c in im.split():
        f = c.point(table, 'F')
        ref.append([to_stored(v) >> shift for v in area(f, (tw, th)).getdata()])
    return ref


def compare(source, canvas_path, background):
    im = Image.open(source).convert('RGB')
    w, h = im.size
    tw, th = fit_size(w, h)
    agree(scaled_reference(im, tw, th, 3), tw, th, canvas_path, 640, 480, background, 3)


def compare8(source, frame_path, width, height, sw, sh, background):
    im = Image.open(source).convert('RGB')
    w, h = im.size
    tw, th = fit_size_on(w, h, width, height, sw, sh)
    agree(scaled_reference(im, tw, th, 0), tw, th, frame_path, width, height, background, 0)


def agree(ref, tw, th, canvas_path, width, height, background, shift):
    canvas = open(canvas_path, 'rb').read()
    left, top = (width - tw) // 2, (height - th) // 2
    bar = [int(background[i:i + 2], 16) >> shift for i in (0, 2, 4)]
    within = worst = bars_wrong = 0
    for y in range(height):
        for x in range(width):
            got = canvas[(y * width + x) * 3:(y * width + x) * 3 + 3]
            inside = left <= x < left + tw and top <= y < top + th
            if not inside:
                bars_wrong += list(got) != bar
                continue
            k = (y - top) * tw + (x - left)
            d = max(abs(got[c] - ref[c][k]) for c in range(3))
            worst = max(worst, d)
            within += d <= 1
    print('pixels', tw * th, 'within_one', within, 'worst', worst, 'bars_wrong', bars_wrong)


if sys.argv[1] == 'make':
    make(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
elif sys.argv[1] == 'compare8':
    compare8(sys.argv[2], sys.argv[3], *map(int, sys.argv[4:8]),
             sys.argv[8] if len(sys.argv) > 8 else '000000')
else:
    compare(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else '000000')
