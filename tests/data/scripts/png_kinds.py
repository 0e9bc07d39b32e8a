# Writes, for each PNG kind, two PNG pictures and two Targa pictures of the
# same pixels: CASE/png/f1.png, f2.png and CASE/tga/f1.tga, f2.tga under the
# folder given. Pillow writes what it can; ImageMagick the 16-bit, low-depth
# grey and interlaced kinds. Each PNG's header is checked to be the kind its
# case names. Prints one line a case: its name and whether the kind is one
# that /dither reaches.
import os
import random
import struct
import subprocess
import sys
from PIL import Image

W, H = 61, 37
root = sys.argv[1]
convert = sys.argv[2] if len(sys.argv) > 2 else '/usr/bin/convert'
rng = random.Random(19)


def reduce16(v):
    return (v * 255 + 32767) // 65535


def ihdr(path):
    with open(path, 'rb') as f:
        head = f.read(29)
    width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', head[16:29])
    return depth, colour, interlace


def magick(raw_kind, depth_in, data, out, *defines):
    raw = out + '.raw'
    with open(raw, 'wb') as f:
        f.write(data)
    subprocess.run([convert, '-size', '%dx%d' % (W, H), '-depth', str(depth_in), '-endian', 'MSB',
                    '%s:%s' % (raw_kind, raw), *defines, out], check=True)
    os.remove(raw)


def tga(image, path):
    image.save(path, orientation=1)  # stored top-down, as a PNG is


def make(name, dithers, depth, colour, interlace, write):
    folder = os.path.join(root, name)
    os.makedirs(os.path.join(folder, 'png'))
    os.makedirs(os.path.join(folder, 'tga'))
    for n in (1, 2):
        png = os.path.join(folder, 'png', 'f%d.png' % n)
        write(png, os.path.join(folder, 'tga', 'f%d.tga' % n))
        got = ihdr(png)
        assert got == (depth, colour, interlace), (name, got)
    print(name, 1 if dithers else 0)


def values(count, top=256):
    return [rng.randrange(top) for _ in range(count)]


def rgb8(png, tga_path):
    im = Image.frombytes('RGB', (W, H), bytes(values(W * H * 3)))
    im.save(png)
    tga(im, tga_path)


def rgba8(png, tga_path):
    im = Image.frombytes('RGBA', (W, H), bytes(values(W * H * 4)))
    im.save(png)
    tga(im, tga_path)


def palette(bits, transparent):
    def write(png, tga_path):
        colours = 1 << bits
        im = Image.frombytes('P', (W, H), bytes(values(W * H, colours)))
        im.putpalette(values(colours * 3))
        extra = {'transparency': bytes(values(colours))} if transparent else {}
        im.save(png, bits=bits, **extra)
        tga(im, tga_path)
    return write


def grey8(png, tga_path):
    im = Image.frombytes('L', (W, H), bytes(values(W * H)))
    im.save(png)
    tga(im, tga_path)


def grey1(png, tga_path):
    im = Image.frombytes('L', (W, H), bytes(rng.choice((0, 255)) for _ in range(W * H)))
    im.convert('1').save(png)
    tga(im, tga_path)


def grey_low(bits):
    def write(png, tga_path):
        step = 255 // ((1 << bits) - 1)
        grey = bytes(step * v for v in values(W * H, 1 << bits))
        magick('gray', 8, grey, png, '-define', 'png:bit-depth=%d' % bits,
               '-define', 'png:color-type=0')
        tga(Image.frombytes('L', (W, H), grey), tga_path)
    return write


def grey_alpha(png, tga_path):
    im = Image.frombytes('LA', (W, H), bytes(values(W * H * 2)))
    im.save(png)
    tga(im.getchannel('L'), tga_path)


def grey_trns(png, tga_path):
    im = Image.frombytes('L', (W, H), bytes(values(W * H)))
    im.save(png, transparency=im.getpixel((0, 0)))
    tga(im, tga_path)


def rgb_trns(png, tga_path):
    im = Image.frombytes('RGB', (W, H), bytes(values(W * H * 3)))
    im.save(png, transparency=im.getpixel((0, 0)))
    tga(im, tga_path)


def sixteen(raw_kind, mode, channels, colour_type):
    def write(png, tga_path):
        wide = values(W * H * channels, 65536)
        magick(raw_kind, 16, struct.pack('>%dH' % len(wide), *wide), png,
               '-define', 'png:bit-depth=16', '-define', 'png:color-type=%d' % colour_type)
        tga(Image.frombytes(mode, (W, H), bytes(reduce16(v) for v in wide)), tga_path)
    return write


def interlaced(png, tga_path):
    rgb = bytes(values(W * H * 3))
    magick('rgb', 8, rgb, png, '-interlace', 'PNG', '-define', 'png:color-type=2')
    tga(Image.frombytes('RGB', (W, H), rgb), tga_path)


make('rgb8', True, 8, 2, 0, rgb8)
make('rgba8', True, 8, 6, 0, rgba8)
make('rgb8_trns', True, 8, 2, 0, rgb_trns)
make('rgb8_interlaced', True, 8, 2, 1, interlaced)
make('rgb16', True, 16, 2, 0, sixteen('rgb', 'RGB', 3, 2))
make('rgba16', True, 16, 6, 0, sixteen('rgba', 'RGBA', 4, 6))
make('palette8', False, 8, 3, 0, palette(8, False))
make('palette4_trns', False, 4, 3, 0, palette(4, True))
make('palette2', False, 2, 3, 0, palette(2, False))
make('palette1', False, 1, 3, 0, palette(1, False))
make('grey8', False, 8, 0, 0, grey8)
make('grey8_trns', False, 8, 0, 0, grey_trns)
make('grey4', False, 4, 0, 0, grey_low(4))
make('grey2', False, 2, 0, 0, grey_low(2))
make('grey1', False, 1, 0, 0, grey1)
make('grey16', False, 16, 0, 0, sixteen('gray', 'L', 1, 0))
make('grey_alpha8', False, 8, 4, 0, grey_alpha)
