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
