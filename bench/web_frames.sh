#!/usr/bin/env bash
# The web page's module under Node.js. A long animation: 801 pictures (the
# demo's 100, each taken again in turn) with ping-pong give 1601 frames,
# opened, shown in playing order, jumped through as the slider does, and
# checked with its table; three rounds. Then the export of a 120-frame
# animation (the demo's 100 pictures and 20 again) by the page's module
# against zoetra-view export of the same file, in alternating rounds, five
# each. Video is the browser's own encoder's work and is not timed here.
# Builds into build/ and build/web/ as tools/test.sh does; the tables go to
# standard output and into this script's section of bench/README.md
# (bench/readme.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/jobs.sh
. bench/readme.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(zoetra_jobs)" --target zoetra zoetra-view zoetra-demo-frames >/dev/null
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
mkdir -p "$work/export"
for ((i = 0; i < 120; ++i)); do
  ln -s "../demo/$(basename "${pictures[i % 100]}")" "$(printf '%s/export/P%04d.TGA' "$work" "$i")"
done
build/zoetra "$work/export/P*" "$work/SHARE" /speed=40 >/dev/null

# "median (min-max)" of the numbers on standard input.
stat() { sort -n | awk '{ v[NR] = $1 } END { printf "%s (%s-%s)", v[int((NR + 1) / 2)], v[1], v[NR] }'; }

bench_start
: >"$work/frames.txt"
for round in 1 2 3; do
  # "open 220 ms, a frame in playing order 0.70 ms, a jump 5.0 ms, check and table 180 ms"
  node bench/web_frames.cjs build/web/zoetra.js "$work/LONG.FLI" | tail -1 |
    grep -o '[0-9.]* ms' | cut -d' ' -f1 | paste -sd' ' >>"$work/frames.txt"
done
column() { cut -d' ' -f"$1" "$work/frames.txt" | stat; }
frames_row="| $(build/zoetra-view check "$work/LONG.FLI" | sed 's/.*valid, //'), \
$(($(wc -c <"$work/LONG.FLI") / 1000000)) MB | $(column 1) | $(column 2) | $(column 3) | $(column 4) |"

export_rows=()
for format in gif webp; do
  page=() native=() bytes_page= bytes_native=
  for round in 1 2 3 4 5; do
    read -r ms bytes_page < <(node bench/web_export.cjs build/web/zoetra.js "$work/SHARE.FLI" "$format")
    page+=("$ms")
    start=$(date +%s%N)
    build/zoetra-view export "$work/SHARE.FLI" "$work/share.$format" >/dev/null
    native+=($((($(date +%s%N) - start) / 1000000)))
  done
  bytes_native=$(wc -c <"$work/share.$format")
  p=$(printf '%s\n' "${page[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  n=$(printf '%s\n' "${native[@]}" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
  export_rows+=("| ${format^^} | $(printf '%s\n' "${page[@]}" | stat) | $(printf '%s\n' "${native[@]}" | stat) \
| $(awk -v p="$p" -v n="$n" 'BEGIN { printf "%.2fx", p / n }') | $bytes_page | $bytes_native |")
done

report=$(mktemp)
{
  bench_heading "The web page's module" "Under Node.js $(node --version), the module the page's \
worker runs (build/web/zoetra.js); medians in ms with their spread (min-max)."
  echo "A long file (the demo's pictures again and again, /pp), three rounds:"
  echo
  echo "| file | open | a frame in playing order | a jump with the slider | check and table |"
  echo "|---|---|---|---|---|"
  echo "$frames_row"
  echo
  echo "Export of a 120-frame file, the page's module against \`zoetra-view export\`, alternating, five rounds:"
  echo
  echo "| format | page ms | zoetra-view ms | page / zoetra-view | page bytes | zoetra-view bytes |"
  echo "|---|---|---|---|---|---|"
  printf '%s\n' "${export_rows[@]}"
} >"$report"
cat "$report"
bench_write web "$report"
rm -f "$report"
