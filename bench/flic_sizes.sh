#!/usr/bin/env bash
# FLC sizes against GIMP's FLI plug-in, given the very same indexed frames,
# and what that plug-in reads of our files; writes its section of
# bench/README.md (see bench/readme.sh).
#
# Each bench clip is converted with zoetra --format=flc (or fli); its frames
# are taken back out of our file by Pillow as indexed PNG pictures of the
# clip's one palette; GIMP (Debian's gimp, driven in batch through
# Script-Fu) stacks them as the layers of one indexed image and exports
# that with its FLI plug-in. FFmpeg then decodes both files, which must show
# the same frames (ours has the ring frame on top), and the sizes are set
# side by side. Last GIMP loads each of our files, and the picture it shows
# is compared with our first frame.
#
#   bench/flic_sizes.sh        build in build-bench/, clips in build-bench/flic
# Environment: BUILD_DIR (default build-bench), FRAMES (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-bench}
FRAMES=${FRAMES:-60}
tools/setup.sh gimp ffmpeg python3-pil
. tools/jobs.sh
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_BENCH=ON -DZOETRA_BUILD_TESTS=OFF \
  -DZOETRA_BUILD_VIEW=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$(zoetra_jobs)" --target zoetra zoetra-demo-frames >/dev/null
zoetra=$(cd "$BUILD_DIR" && pwd)/zoetra
work=$(mkdir -p "$BUILD_DIR/flic" && cd "$BUILD_DIR/flic" && pwd)
py=/usr/bin/python3
. bench/readme.sh
bench_start

# The clips: a render (the demo's shaded ball over a gradient), the same at
# 320 x 200 as an FLI, a test pattern and pixel art.
rm -rf "$work/render" && "$BUILD_DIR/zoetra-demo-frames" "$work/render" "$FRAMES" >/dev/null
"$py" - "$work" "$FRAMES" <<'PY'
import os, sys
from PIL import Image, ImageDraw
work, frames = sys.argv[1], int(sys.argv[2])
for name in ('pattern', 'pixelart'):
    os.makedirs(os.path.join(work, name), exist_ok=True)
bars = [(255, 255, 255), (255, 255, 0), (0, 255, 255), (0, 255, 0), (255, 0, 255), (255, 0, 0),
        (0, 0, 255), (0, 0, 0)]
sprite = ["..RRRR..", ".RRRRRR.", "RRYRRYRR", "RRRRRRRR", "RBRRRRBR", "RRBBBBRR", ".RRRRRR.",
          "..R..R.."]
colours = {'R': (200, 30, 40), 'Y': (250, 240, 80), 'B': (20, 20, 60)}
for f in range(frames):
    # Colour bars, a grey ramp and a box that sweeps across them.
    im = Image.new('RGB', (320, 240))
    d = ImageDraw.Draw(im)
    for i, c in enumerate(bars):
        d.rectangle([i * 40, 0, i * 40 + 39, 159], fill=c)
    for x in range(320):
        d.line([x, 160, x, 199], fill=(x * 255 // 319,) * 3)
    d.rectangle([(f * 5) % 300, 200, (f * 5) % 300 + 19, 239], fill=(255, 128, 0))
    im.save(os.path.join(work, 'pattern', 'frame%03d.png' % f))
    # Sprites walking over a tiled floor, 16 colours.
    im = Image.new('RGB', (160, 120), (40, 90, 40))
    d = ImageDraw.Draw(im)
    for y in range(0, 120, 8):
        for x in range(0, 160, 8):
            if (x // 8 + y // 8) % 2:
                d.rectangle([x, y, x + 7, y + 7], fill=(50, 110, 50))
    for k in range(4):
        ox, oy = (f * (k + 1) + k * 37) % 152, 10 + k * 27
        for sy, row in enumerate(sprite):
            for sx, ch in enumerate(row):
                if ch != '.':
                    im.putpixel((ox + sx, oy + sy), colours[ch])
    im.save(os.path.join(work, 'pixelart', 'frame%03d.png' % f))
PY

# Our file's counted frames as indexed PNG pictures of its palette.
extract() { # flic file, folder
  rm -rf "$2" && mkdir -p "$2"
  "$py" - "$1" "$2" <<'PY'
import os, sys
from PIL import Image
im = Image.open(sys.argv[1])
for i in range(im.n_frames):
    im.seek(i)
    im.convert('P').save(os.path.join(sys.argv[2], 'f%05d.png' % i)) if im.mode != 'P' else \
        im.copy().save(os.path.join(sys.argv[2], 'f%05d.png' % i))
print(im.n_frames)
PY
}

# GIMP's FLI plug-in over the pictures of folder $1 (in the order of their
# names, the first the bottom layer), into $2.
gimp_flc() { # folder, output
  local files='' f
  for f in "$1"/f*.png; do files+=" \"$f\""; done
  local script='(let* ((files (list'"$files"'))
         (image (car (gimp-file-load RUN-NONINTERACTIVE (car files) (car files)))))
    (for-each (lambda (f)
                (let ((layer (car (gimp-file-load-layer RUN-NONINTERACTIVE image f))))
                  (gimp-image-insert-layer image layer 0 0)))
              (cdr files))
    (file-fli-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-layer image))
                   "'"$2"'" "'"$2"'" 0 -1))'
  gimp -i -d -f -b "$script" -b '(gimp-quit 0)' >/dev/null 2>&1
}

# The first frame GIMP shows of file $1, as a PNG picture $2.
gimp_first() {
  gimp -i -d -f -b '(let* ((image (car (file-fli-load RUN-NONINTERACTIVE "'"$1"'" "'"$1"'")))
           (layers (car (gimp-image-get-layers image))))
      (gimp-message (number->string layers))
      (file-png-save-defaults RUN-NONINTERACTIVE image (car (gimp-image-get-active-layer image))
                              "'"$2"'" "'"$2"'"))' -b '(gimp-quit 0)' 2>&1 |
    sed -n 's/.*script-fu-Warning: \([0-9]*\)$/\1/p' | head -1
}

# Frame by frame: how many of the $3 counted frames of $1 do FFmpeg and
# Pillow show alike in $2 (FFmpeg leaves out a frame it refuses)?
same_frames() {
  "$py" - "$1" "$2" "$3" <<'PY'
import subprocess, sys
from PIL import Image
def ffmpeg(path):
    run = subprocess.run(['ffmpeg', '-v', 'quiet', '-i', path, '-f', 'rawvideo', '-pix_fmt',
                          'rgb24', '-fps_mode', 'passthrough', '-'], capture_output=True)
    return run.stdout
def pillow(path):
    im, out = Image.open(path), []
    for i in range(im.n_frames):
        try:
            im.seek(i)
            out.append(im.convert('RGB').tobytes())
        except Exception:
            out.append(None)
    return out
n = int(sys.argv[3])
a, b = ffmpeg(sys.argv[1]), ffmpeg(sys.argv[2])
size = len(a) // (n + 1)
ff = sum(1 for i in range(n) if a[i * size:(i + 1) * size] == b[i * size:(i + 1) * size])
pa, pb = pillow(sys.argv[1]), pillow(sys.argv[2])
pl = sum(1 for i in range(n) if i < len(pb) and pb[i] is not None and pa[i] == pb[i])
print('%d/%d, %d/%d' % (ff, n, pl, n))
PY
}

# The bytes of the ring frame, the last of file $1.
ring_bytes() {
  "$py" - "$1" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
at, last = 128, 0
while at + 16 <= len(d):
    last = struct.unpack_from('<I', d, at)[0]
    at += last
print(last)
PY
}

chunk_kinds() { # the chunk types a file holds, with counts
  "$py" - "$1" <<'PY'
import struct, sys, collections
d = open(sys.argv[1], 'rb').read()
at, kinds = 128, collections.Counter()
while at + 16 <= len(d):
    size, _, n = struct.unpack_from('<IHH', d, at)
    c = at + 16
    for _ in range(n):
        cs, ct = struct.unpack_from('<IH', d, c)
        kinds[ct] += 1
        c += cs
    at += size
names = {4: 'COLOR_256', 7: 'SS2', 11: 'COLOR_64', 12: 'LC', 13: 'BLACK', 15: 'BRUN', 16: 'COPY', 18: 'PSTAMP'}
print(' '.join('%s x%d' % (names.get(k, k), v) for k, v in sorted(kinds.items())))
PY
}

rows=() reads=()
for clip in render:flc render:fli pattern:flc pixelart:flc; do
  name=${clip%%:*} member=${clip#*:}
  dir="$work/$name-$member"
  rm -rf "$dir" && cp -r "$work/$name" "$dir"
  options=(--format="$member")
  [ "$member" = fli ] && options+=(--fit)
  ext=$([ "$member" = fli ] && echo FLI || echo FLC)
  (cd "$dir" && rm -f "OURS.$ext" && "$zoetra" "${options[@]}" 'frame*.*' ours >/dev/null)
  ours="$dir/OURS.$ext"
  count=$(extract "$ours" "$dir/indexed")
  theirs="$dir/gimp.$ext"
  rm -f "$theirs"
  gimp_flc "$dir/indexed" "$theirs"
  same=$(same_frames "$ours" "$theirs" "$count")
  o=$(wc -c <"$ours") g=$(wc -c <"$theirs") r=$(ring_bytes "$ours")
  rows+=("$(printf '| %s (%s) | %s | %s | %s | %s | %s | %.3f | %.3f | %s | %s |' "$name" \
    "$member" "$count" "$o" "$r" "$g" "$same" "$(awk -v o="$o" -v g="$g" 'BEGIN { print o / g }')" \
    "$(awk -v o="$o" -v r="$r" -v g="$g" 'BEGIN { print (o - r) / g }')" "$(chunk_kinds "$ours")" \
    "$(chunk_kinds "$theirs")")")
  layers=$(gimp_first "$ours" "$dir/gimp_first.png")
  first_ok=$("$py" - "$ours" "$dir/gimp_first.png" <<'PY'
import sys
from PIL import Image
a = Image.open(sys.argv[1]).convert('RGB')
b = Image.open(sys.argv[2]).convert('RGB')
print('yes' if a.tobytes() == b.tobytes() else 'no')
PY
)
  own_layers=$(gimp_first "$theirs" "$dir/gimp_own_first.png")
  reads+=("| $name ($member) | $count | ${layers:-0} | $first_ok | ${own_layers:-0} |")
done

report=$(mktemp)
trap 'rm -f "$report"' EXIT
{
  gimp_version=$(gimp --version | sed 's/.*version //')
  ffmpeg_version=$(ffmpeg -version | sed -n '1s/ffmpeg version \([^ ]*\).*/\1/p')
  bench_heading "FLC sizes against GIMP's FLI plug-in" \
    "GIMP $gimp_version, FFmpeg $ffmpeg_version, $FRAMES frames a clip."
  echo "Each clip is converted by zoetra; GIMP's plug-in gets our file's counted frames as"
  echo "indexed pictures of the same palette. Bytes are whole files: ours holds the ring"
  echo "frame too, which GIMP's does not. \"Frames alike\" counts the counted frames that"
  echo "FFmpeg, and Pillow, show the same in both files (a frame a reader refuses is not)."
  echo
  echo "Our FLC keeps to the chunks that strict readers take (COLOR_256, BLACK, BRUN, SS2,"
  echo "COPY); GIMP's puts LC, the FLI's delta, in its FLC files too. LC codes a byte at a"
  echo "time where SS2 codes pixel pairs, which costs SS2 more on lines of scattered or"
  echo "odd-aligned changes, as in the render. A frame that FFmpeg or Pillow refuses in"
  echo "GIMP's file does not count as alike."
  echo
  echo "| clip | frames | zoetra bytes | of them the ring frame | GIMP bytes | frames alike (FFmpeg, Pillow) | zoetra / GIMP | without the ring frame | our chunks | GIMP's chunks |"
  echo "|---|---|---|---|---|---|---|---|---|---|"
  printf '%s\n' "${rows[@]}"
  echo
  echo "### What GIMP's plug-in reads of our files"
  echo
  echo "Loaded in batch (file-fli-load), the plug-in makes an image of the layers it read;"
  echo "\"first frame right\" compares its picture with our first frame; the last column"
  echo "loads GIMP's own file of the same frames the same way."
  echo
  echo "| file | frames in it | layers GIMP made | first frame right | layers of GIMP's own file |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${reads[@]}"
} >"$report"
cat "$report"
bench_write flic_sizes "$report"
