#!/usr/bin/env bash
# Player benchmark: frames decoded and shown per second by zoetra-view play
# under Xvfb with SDL's software drawing, at scale 1, scale 2 and full screen
# (1920 x 1080). Each run is `play FILE --fps 1000 --once --stats`: at 1000
# frames a second every frame has a 1 ms slot, and frames not ready in time
# are passed over and counted late, so "late 0" means each frame cost less
# than its millisecond. Runs the demo (25 frames) and the 300-frame benchmark
# scene, ROUNDS times each, and prints the medians; the table goes into
# this script's section of bench/README.md too (bench/readme.sh).
#
#   bench/play.sh                       build in build-bench-play/, 7 rounds
#   ROUNDS=11 BUILD_DIR=/tmp/b bench/play.sh
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench-play}
ROUNDS=${ROUNDS:-7}

if [ "${1:-}" != --on-display ]; then
tools/setup.sh
. tools/jobs.sh
jobs=$(zoetra_jobs)
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_BENCH=ON \
  -DZOETRA_BUILD_TESTS=OFF -DZOETRA_BUILD_VIEW=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$jobs" --target zoetra zoetra-view zoetra-demo-frames >/dev/null
fi
bin=$(cd "$BUILD_DIR" && pwd)
data=$bin/play-bench
mkdir -p "$data/demo" "$data/scene"
[ -f "$data/demo/MOVIE.FLI" ] || {
  "$bin/zoetra-demo-frames" "$data/demo" 24 >/dev/null
  (cd "$data/demo" && "$bin/zoetra" 'frame*' movie /speed=4 >/dev/null)
}
[ -f "$data/scene/SCENE.FLI" ] || {
  "$bin/zoetra-demo-frames" "$data/scene" 300 --bench
  (cd "$data/scene" && "$bin/zoetra" 'frame*' scene >/dev/null)
}

frames_of() { "$bin/zoetra-view" check "$1" | sed -n 's/.*valid, \([0-9]*\) frames/\1/p'; }

# One X server for every run; the player's window tests start their own.
# One table row per file and window: medians of the runs (the rate's spread).
run_all() {
  for file in "$data/demo/MOVIE.FLI" "$data/scene/SCENE.FLI"; do
    for mode in "--scale 1" "--scale 2" "--fullscreen"; do
      for _ in $(seq "$ROUNDS"); do
        # shellcheck disable=SC2086
        "$bin/zoetra-view" play "$file" $mode --fps 1000 --once --stats
      done >"$data/runs.txt"
      # "shown 25 frames in 0.025 s: 984.0 frames a second, 0 late"
      rate=$(awk '{ print $7 }' "$data/runs.txt" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
      late=$(awk '{ print $11 }' "$data/runs.txt" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
      shown=$(awk '{ print $2 }' "$data/runs.txt" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
      low=$(awk '{ print $7 }' "$data/runs.txt" | sort -n | head -1)
      high=$(awk '{ print $7 }' "$data/runs.txt" | sort -n | tail -1)
      printf '| %s (%s frames) | %s | %s (%s-%s) | %s | %s |\n' "$(basename "$file")" \
        "$(frames_of "$file")" "${mode#--}" "$rate" "$low" "$high" "$shown" "$late"
    done
  done
}
if [ "${1:-}" = --on-display ]; then
  run_all
  exit
fi
. bench/readme.sh
bench_start
rows=$(xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$0" --on-display)
report=$(mktemp)
{
  bench_heading "The player" "Each run is \`zoetra-view play FILE --fps 1000 --once --stats\` under \
Xvfb at 1920 x 1080, 24 bits, SDL drawing into the X server's shared image without OpenGL: every \
frame has a slot of 1 ms, and a frame not on the screen within it is passed over and counted late. \
Medians of $ROUNDS runs, the rate's spread (min-max). Target: no frame late at scale 1 for the demo."
  echo "| file | window | frames a second | shown | late |"
  echo "|---|---|---|---|---|"
  echo "$rows"
  echo
  demo_late=$(echo "$rows" | awk -F'|' '$2 ~ /MOVIE.FLI/ && $3 ~ /scale 1/ { gsub(/ /, "", $6); print $6 }')
  if [ "${demo_late:-1}" = 0 ]; then echo "Target met in this run."; else echo "Target missed in this run."; fi
} >"$report"
cat "$report"
bench_write play "$report"
status=0
grep -q 'missed in this run' "$report" && status=1
rm -f "$report"
exit "$status"
