#!/usr/bin/env bash
# The web page's module on a long animation: 801 pictures (the demo's 100,
# each taken again in turn) with ping-pong give 1601 frames. Builds into
# build/ and build/web/ as tools/test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j4 --target zoetra zoetra-demo-frames >/dev/null
tools/web.sh build/web >/dev/null 2>&1
work=build/web-frames
rm -rf "$work"
mkdir -p "$work/pictures"
build/zoetra-demo-frames "$work/demo" 100 >/dev/null
pictures=("$work"/demo/*)
for ((i = 0; i < 801; ++i)); do
  ln -s "../demo/$(basename "${pictures[i % 100]}")" "$(printf '%s/pictures/P%04d.TGA' "$work" "$i")"
done
build/zoetra "$work/pictures/P*" "$work/LONG" /pp /speed=4 >/dev/null
for round in 1 2 3; do node bench/web_frames.cjs build/web/zoetra.js "$work/LONG.FLI"; done

# Export of a 120-frame animation (the demo's 100 pictures and 20 again), the
# page's module under Node.js against zoetra-view export of the same file,
# in alternating rounds; medians and spreads of five. Video is the browser's
# own encoder's work and is not timed here.
cmake --build build -j4 --target zoetra-view >/dev/null
mkdir -p "$work/export"
for ((i = 0; i < 120; ++i)); do
  ln -s "../demo/$(basename "${pictures[i % 100]}")" "$(printf '%s/export/P%04d.TGA' "$work" "$i")"
done
build/zoetra "$work/export/P*" "$work/SHARE" /speed=40 >/dev/null
median() { sort -n | awk '{v[NR]=$1} END {printf "%d ms (%d to %d)", v[int((NR+1)/2)], v[1], v[NR]}'; }
for format in gif webp; do
  page=() native=()
  for round in 1 2 3 4 5; do
    page+=("$(node bench/web_export.cjs build/web/zoetra.js "$work/SHARE.FLI" "$format" | cut -d' ' -f1)")
    start=$(date +%s%N)
    build/zoetra-view export "$work/SHARE.FLI" "$work/share.$format" >/dev/null
    native+=($(( ($(date +%s%N) - start) / 1000000 )))
  done
  echo "export $format, 120 frames: page $(printf '%s\n' "${page[@]}" | median)," \
       "zoetra-view $(printf '%s\n' "${native[@]}" | median)"
done
