#!/usr/bin/env bash
# The web page's WebP and WebM export of two 300-frame files in the system's
# Chromium against zoetra-view export (bench/web_page_export.mjs): the
# benchmark's scene (300 pictures) and the demo's (its 100 pictures three
# times), at speed 33. WebP at scale 1 and 3, with a copy of the page that
# encodes every frame in its export's worker beside it; WebM at the page's
# quantizer and at 24, the one it had before. Builds into build/ and
# build/web/ as tools/test.sh does.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-5}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j4 --target zoetra zoetra-view zoetra-demo-frames >/dev/null
tools/web.sh build/web >/dev/null 2>&1
work=build/web-export
rm -rf "$work"
mkdir -p "$work/bench" "$work/demo" "$work/demo300"
build/zoetra-demo-frames "$work/bench" 300 --bench >/dev/null
build/zoetra-demo-frames "$work/demo" 100 >/dev/null
pictures=("$work"/demo/*)
for ((i = 0; i < 300; ++i)); do
  ln -s "../demo/$(basename "${pictures[i % 100]}")" "$(printf '%s/demo300/P%04d.TGA' "$work" "$i")"
done
(cd "$work/bench" && ../../zoetra 'frame*' BENCH /speed=33 >/dev/null)
(cd "$work/demo300" && ../../zoetra 'P*' DEMO /speed=33 >/dev/null)
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
for file in "$work/bench/BENCH.FLI" "$work/demo300/DEMO.FLI"; do
  for scale in 1 3; do
    ZOETRA_BENCH_ONE_ENCODER=1 node bench/web_page_export.mjs build/web build/zoetra-view "$file" webp "$rounds" "$scale"
  done
  node bench/web_page_export.mjs build/web build/zoetra-view "$file" webm 3
  ZOETRA_PAGE_QUANTIZER=24 node bench/web_page_export.mjs build/web build/zoetra-view "$file" webm 1
done
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
