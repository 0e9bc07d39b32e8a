#!/usr/bin/env bash
# zoetra-view export against FFmpeg's command line on the same frames: the
# bench scene (a shaded ball over a colour gradient) converted by zoetra,
# then written as GIF, MP4 and lossless WebP once by `zoetra-view export`
# from the animation and once by ffmpeg from the PNG pictures that
# `zoetra-view extract --no-closing-frame` writes (extracting is not timed).
# FFmpeg runs its two-pass palette pipeline for GIF (palettegen, then
# paletteuse), `-c:v libx264 -pix_fmt yuv420p` for MP4 and `-lossless 1`
# for WebP. Medians of ROUNDS alternating runs, file sizes, and PSNR
# against the exact pictures for the lossy formats; WebP is checked exact.
#
#   bench/export_compare.sh                 build in build-bench/, 5 rounds
#   ROUNDS=7 FRAMES=200 bench/export_compare.sh
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench}
ROUNDS=${ROUNDS:-5}
FRAMES=${FRAMES:-120}
SPEED=${SPEED:-40}  # milliseconds a frame: 25 frames a second

tools/setup.sh ffmpeg libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libwebp-dev \
  libimagequant-dev pkg-config python3-pil
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_BENCH=ON \
  -DZOETRA_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$jobs" --target zoetra zoetra-view zoetra-bench-frames >/dev/null
bin=$(cd "$BUILD_DIR" && pwd)
work=$bin/export-bench
rm -rf "$work" && mkdir -p "$work/pictures"
"$bin/zoetra-bench-frames" "$work/pictures" "$FRAMES" >/dev/null
(cd "$work/pictures" && "$bin/zoetra" 'frame*' ../scene "/speed=$SPEED" >/dev/null)
movie=$work/SCENE.FLI
"$bin/zoetra-view" extract "$movie" "$work/png" --no-closing-frame >/dev/null
rate=$(awk -v s="$SPEED" 'BEGIN { print 1000 / s }')
cd "$work"

ffmpeg_in=(-framerate "$rate" -i png/frame%04d.png)
run_ours_gif() { "$bin/zoetra-view" export "$movie" ours.gif >/dev/null; }
run_theirs_gif() {
  ffmpeg -y -v error "${ffmpeg_in[@]}" -vf palettegen palette.png
  ffmpeg -y -v error "${ffmpeg_in[@]}" -i palette.png -lavfi paletteuse theirs.gif
}
run_ours_mp4() { "$bin/zoetra-view" export "$movie" ours.mp4 >/dev/null; }
run_ours23_mp4() { "$bin/zoetra-view" export "$movie" ours23.mp4 --quality 23 >/dev/null; }
run_theirs_mp4() { ffmpeg -y -v error "${ffmpeg_in[@]}" -c:v libx264 -pix_fmt yuv420p theirs.mp4; }
run_ours_webp() { "$bin/zoetra-view" export "$movie" ours.webp >/dev/null; }
run_theirs_webp() {
  ffmpeg -y -v error "${ffmpeg_in[@]}" -c:v libwebp_anim -lossless 1 -loop 0 theirs.webp
}
runs=(ours_gif theirs_gif ours_mp4 ours23_mp4 theirs_mp4 ours_webp theirs_webp)

milliseconds() {
  local start end
  start=$EPOCHREALTIME
  "run_$1"
  end=$EPOCHREALTIME
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.0f\n", (b - a) * 1000 }'
}
median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# PSNR (average over R, G and B of every frame) of $1 against the pictures.
psnr() {
  ffmpeg -v info -i "$1" "${ffmpeg_in[@]}" -lavfi \
    "[0:v]settb=1/25,setpts=N,format=rgb24[a];[1:v]settb=1/25,setpts=N,format=rgb24[b];[a][b]psnr" \
    -f null - 2>&1 | sed -n 's/.*PSNR.*average:\([0-9.a-z]*\).*/\1/p'
}

for run in "${runs[@]}"; do "run_$run"; done  # once untimed: caches warm
declare -A samples=()
for ((round = 0; round < ROUNDS; round++)); do
  for ((k = 0; k < ${#runs[@]}; k++)); do
    run=${runs[$(((round + k) % ${#runs[@]}))]}
    samples[$run]+="$(milliseconds "$run") "
  done
done
ms() { tr ' ' '\n' <<<"${samples[$1]}" | grep . | median; }

# Lossless WebP: every frame as Pillow composes it, against the pictures.
webp_exact=$(/usr/bin/python3 - ours.webp "$FRAMES" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1])
frames = int(sys.argv[2]) - 0
ok = im.n_frames == frames
for i in range(im.n_frames):
    im.seek(i)
    ok = ok and im.convert('RGB').tobytes() == Image.open('png/frame%04d.png' % i).convert('RGB').tobytes()
print('exact' if ok else 'NOT EXACT')
PY
)

echo "Machine: $(nproc) cores, $(uname -m), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Scene: $FRAMES pictures of 640 x 480 at $rate frames a second; medians of $ROUNDS rounds"
printf '| %-6s | %-34s | %8s | %11s | %9s |\n' format writer ms bytes "PSNR dB"
printf '|---|---|---|---|---|\n'
row() { printf '| %-6s | %-34s | %8s | %11s | %9s |\n' "$1" "$2" "$(ms "$3")" "$(wc -c <"$4")" "$5"; }
row GIF "zoetra-view export" ours_gif ours.gif "$(psnr ours.gif)"
row GIF "ffmpeg palettegen + paletteuse" theirs_gif theirs.gif "$(psnr theirs.gif)"
row MP4 "zoetra-view export (quality 20)" ours_mp4 ours.mp4 "$(psnr ours.mp4)"
row MP4 "zoetra-view export --quality 23" ours23_mp4 ours23.mp4 "$(psnr ours23.mp4)"
row MP4 "ffmpeg libx264 (crf 23)" theirs_mp4 theirs.mp4 "$(psnr theirs.mp4)"
row WebP "zoetra-view export" ours_webp ours.webp "$webp_exact"
row WebP "ffmpeg libwebp_anim -lossless 1" theirs_webp theirs.webp lossless
for run in "${runs[@]}"; do echo "  samples ms $run: ${samples[$run]}"; done
