#!/usr/bin/env bash
# Whole-program benchmark: converts a 300-picture sequence of 640 x 480 24-bit
# Targa files with zoetra, with FFmpeg (QuickTime RLE at 15 bits, the nearest
# run-length delta video it writes) and, as the floor, reads the inputs once
# with cat. The runs alternate round by round, all with the files in the page
# cache; medians, ratios, peak memory and output sizes follow.
#
#   bench/compare.sh                 build in build-bench/, 7 rounds
#   ROUNDS=11 BUILD_DIR=/tmp/b bench/compare.sh
#
# Environment: BUILD_DIR (default build-bench), DATA_DIR (default
# $BUILD_DIR/sequences), ROUNDS (default 7), FRAMES (default 300),
# SEQUENCES (default "scene noisy").
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

BUILD_DIR=${BUILD_DIR:-build-bench}
DATA_DIR=${DATA_DIR:-$BUILD_DIR/sequences}
ROUNDS=${ROUNDS:-7}
FRAMES=${FRAMES:-300}
SEQUENCES=${SEQUENCES:-scene noisy}

tools/setup.sh ffmpeg time
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_BENCH=ON \
  -DZOETRA_BUILD_TESTS=OFF -DZOETRA_BUILD_VIEW=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$jobs" --target zoetra zoetra-bench-frames >/dev/null
zoetra=$(cd "$BUILD_DIR" && pwd)/zoetra
frames_tool=$(cd "$BUILD_DIR" && pwd)/zoetra-bench-frames
mkdir -p "$DATA_DIR"
data=$(cd "$DATA_DIR" && pwd)

# Commands, run inside a sequence's folder.
run_zoetra() { "$zoetra" 'frame*' movie >/dev/null; }
run_ffmpeg() { ffmpeg -y -loglevel error -i frame%03d.tga -c:v qtrle -pix_fmt rgb555be out.mov; }
run_cat() { cat frame*.tga >/dev/null; }
tools=(zoetra ffmpeg cat)

# The output of tool $1 from the run before is removed first, untimed, for
# both converters alike: emptying a large file in place is the file
# system's cost, not the converter's, and the removal drops its unwritten
# pages, so no run waits for the write-back of an earlier one.
remove_output() {
  case $1 in
    zoetra) rm -f MOVIE.FLI ;;
    ffmpeg) rm -f out.mov ;;
  esac
}

# Milliseconds taken by one run of tool $1.
time_one() {
  local start end
  remove_output "$1"
  start=$EPOCHREALTIME
  "run_$1"
  end=$EPOCHREALTIME
  echo "$(((${end/./} - ${start/./}) / 1000)).$(printf '%03d' $(((${end/./} - ${start/./}) % 1000)))"
}

median() {
  sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Peak resident memory of one run of tool $1, in KiB, the program measured
# directly rather than through a shell.
peak_kib() {
  local command=()
  case $1 in
    zoetra) command=("$zoetra" 'frame*' movie) ;;
    ffmpeg) command=(ffmpeg -y -loglevel error -i frame%03d.tga -c:v qtrle -pix_fmt rgb555be out.mov) ;;
    cat) command=(cat frame*.tga) ;;
  esac
  remove_output "$1"
  /usr/bin/time -f %M -o "$data/peak.txt" "${command[@]}" >/dev/null
  cat "$data/peak.txt"
  rm -f "$data/peak.txt"
}

echo "Machine: $(nproc) cores, $(uname -m), $(date -u '+%Y-%m-%d %H:%M UTC')"
echo "Rounds: $ROUNDS, pictures per sequence: $FRAMES"
for sequence in $SEQUENCES; do
  dir=$data/$sequence
  if [ "$(find "$dir" -maxdepth 1 -name 'frame*.tga' 2>/dev/null | wc -l)" -ne "$FRAMES" ]; then
    rm -rf "$dir"
    flag=()
    [ "$sequence" = noisy ] && flag=(--noisy)
    "$frames_tool" "$dir" "$FRAMES" "${flag[@]}"
  fi
  cd "$dir"
  # Every tool once untimed: the inputs come into the page cache, the
  # programs into memory.
  for tool in "${tools[@]}"; do "run_$tool"; done
  declare -A samples=()
  for ((round = 0; round < ROUNDS; round++)); do
    # The order turns each round so no tool always follows the same one.
    for ((k = 0; k < ${#tools[@]}; k++)); do
      tool=${tools[$(((round + k) % ${#tools[@]}))]}
      samples[$tool]+="$(time_one "$tool") "
    done
  done
  declare -A med=() peak=()
  for tool in "${tools[@]}"; do
    med[$tool]=$(tr ' ' '\n' <<<"${samples[$tool]}" | grep . | median)
    peak[$tool]=$(peak_kib "$tool")
  done
  input_bytes=$(cat frame*.tga | wc -c)
  echo
  echo "Sequence '$sequence': $FRAMES pictures, $((input_bytes / 1000000)) MB of Targa files"
  printf '  %-8s %12s %12s %14s\n' tool "median ms" "peak KiB" "output bytes"
  printf '  %-8s %12s %12s %14s\n' zoetra "${med[zoetra]}" "${peak[zoetra]}" "$(wc -c <MOVIE.FLI)"
  printf '  %-8s %12s %12s %14s\n' ffmpeg "${med[ffmpeg]}" "${peak[ffmpeg]}" "$(wc -c <out.mov)"
  printf '  %-8s %12s %12s %14s\n' cat "${med[cat]}" "${peak[cat]}" -
  awk -v z="${med[zoetra]}" -v f="${med[ffmpeg]}" -v c="${med[cat]}" -v m="${peak[zoetra]}" 'BEGIN {
    printf "  ffmpeg / zoetra: %.1fx (target at least 8x): %s\n", f / z, (f / z >= 8) ? "met" : "MISSED"
    printf "  zoetra / cat:    %.2fx (target at most 2x): %s\n", z / c, (z / c <= 2) ? "met" : "MISSED"
    printf "  zoetra peak memory: %.1f MB (target at most 8 MB): %s\n", m / 1024, (m <= 8192) ? "met" : "MISSED"
  }'
  echo "  samples ms: zoetra ${samples[zoetra]}| ffmpeg ${samples[ffmpeg]}| cat ${samples[cat]}"
  unset samples med peak
  cd "$root"
done
