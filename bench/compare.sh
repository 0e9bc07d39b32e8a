#!/usr/bin/env bash
# Whole-program benchmark. A 300-picture scene of 640 x 480 (a shaded ball
# over a colour gradient) is written as 24-bit raw Targa files, and FFmpeg's
# Targa encoder turns it into the other kinds: 24-bit run-length, 32-bit,
# 8-bit colour-mapped and 16-bit. zoetra converts each kind, the 24-bit
# pictures also with /dither and /pp; each is set against reading the same
# files with cat (twice for /pp, which reads nearly every picture twice), and the 24-bit run against FFmpeg writing the nearest
# run-length delta video it has (QuickTime RLE at 15 bits). All runs
# alternate round by round with the files in the page cache; medians, peak
# memory and output sizes follow. Last, with every processor kept busy by a
# load generator that the script starts and stops, the threaded run is set
# against the plain loop on one processor (taskset -c 0).
#
# PNG pictures and --fit: the scene as FFmpeg writes it in PNG, converted as
# the Targa scene is; the scene scaled up to 1920 x 1080 (FIT_FRAMES
# pictures, PNG), scaled back with --fit, set against FFmpeg's scale filter
# (its default scaler) taking the same pictures to 640 x 480 and writing
# them as raw video, the input read once; and the peak memory of --fit on
# one 16384 x 16384 16-bit PNG.
#
#   bench/compare.sh                 build in build-bench/, 7 rounds
#   ROUNDS=11 BUILD_DIR=/tmp/b bench/compare.sh
#
# The tables go to standard output and into this script's section of
# bench/README.md (see bench/readme.sh); the status is 1 when a target is
# missed.
#
# Environment: BUILD_DIR (default build-bench), DATA_DIR (default
# $BUILD_DIR/sequences), ROUNDS (default 7), BUSY_ROUNDS (default 5),
# FRAMES (default 300), FIT_FRAMES (default 60), BUSY (0: the busy machine
# runs without its spinning processes, and the README is left as it was).
#
# The 8-bit FLC: the scene through zoetra --format=flc against FFmpeg's
# two-pass GIF of the same pictures, with GIMP's FLI plug-in beside them.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench}
DATA_DIR=${DATA_DIR:-$BUILD_DIR/sequences}
ROUNDS=${ROUNDS:-7}
BUSY_ROUNDS=${BUSY_ROUNDS:-5}
FRAMES=${FRAMES:-300}
export FIT_FRAMES=${FIT_FRAMES:-60}

tools/setup.sh ffmpeg time gimp
. tools/jobs.sh
jobs=$(zoetra_jobs)
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_BENCH=ON \
  -DZOETRA_BUILD_TESTS=OFF -DZOETRA_BUILD_VIEW=OFF >/dev/null
cmake --build "$BUILD_DIR" -j "$jobs" --target zoetra zoetra-demo-frames >/dev/null
zoetra=$(cd "$BUILD_DIR" && pwd)/zoetra
frames_tool=$(cd "$BUILD_DIR" && pwd)/zoetra-demo-frames
mkdir -p "$DATA_DIR"
data=$(cd "$DATA_DIR" && pwd)

# The sequences: the scene as written, and as FFmpeg's Targa encoder writes
# it in each other kind (without dithering, so that frames differ only
# where the ball moves).
declare -A encoder_flags=(
  [rle24]="-pix_fmt bgr24 -rle 1"
  [bgra32]="-pix_fmt bgra -rle 0"
  [mapped8]="-pix_fmt pal8 -rle 0"
  [hicolor16]="-pix_fmt rgb555le -rle 0"
)
count_pictures() { find "$1" -maxdepth 1 -name 'frame*.tga' 2>/dev/null | wc -l; }
if [ "$(count_pictures "$data/scene")" -ne "$FRAMES" ]; then
  rm -rf "$data/scene"
  "$frames_tool" "$data/scene" "$FRAMES" --bench
fi
for kind in "${!encoder_flags[@]}"; do
  if [ "$(count_pictures "$data/$kind")" -ne "$FRAMES" ]; then
    rm -rf "${data:?}/$kind"
    mkdir -p "$data/$kind"
    # shellcheck disable=SC2086
    ffmpeg -y -loglevel error -i "$data/scene/frame%03d.tga" -sws_flags neighbor+bitexact \
      -sws_dither none -c:v targa ${encoder_flags[$kind]} "$data/$kind/frame%03d.tga"
  fi
done

count_png() { find "$1" -maxdepth 1 -name 'frame*.png' 2>/dev/null | wc -l; }
if [ "$(count_png "$data/png")" -ne "$FRAMES" ]; then
  rm -rf "$data/png"
  mkdir -p "$data/png"
  ffmpeg -y -loglevel error -i "$data/scene/frame%03d.tga" -c:v png "$data/png/frame%03d.png"
fi
if [ "$(count_png "$data/hd")" -ne "$FIT_FRAMES" ]; then
  rm -rf "$data/hd"
  mkdir -p "$data/hd"
  ffmpeg -y -loglevel error -i "$data/scene/frame%03d.tga" -frames:v "$FIT_FRAMES" \
    -vf scale=1920:1080:flags=bicubic -c:v png "$data/hd/frame%03d.png"
fi
# One 16384 x 16384 RGB picture at 16 bits a component, written row by row.
if [ ! -s "$data/huge/huge.png" ]; then
  mkdir -p "$data/huge"
  python3 - "$data/huge/huge.png" <<'PY'
import struct, sys, zlib
side = 16384
out = open(sys.argv[1], 'wb')
def chunk(kind, data):
    out.write(struct.pack('>I', len(data)) + kind + data)
    out.write(struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))
out.write(b'\x89PNG\r\n\x1a\n')
chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 16, 2, 0, 0, 0))
z = zlib.compressobj(1)
for y in range(side):
    v = (y * 4) & 0xFFFF
    row = b'\x00' + struct.pack('>3H', v, 65535 - v, (y * 97) & 0xFFFF) * side
    data = z.compress(row)
    if data:
        chunk(b'IDAT', data)
chunk(b'IDAT', z.flush())
chunk(b'IEND', b'')
PY
fi

# Each case: a name, the folder it runs in and its command. The converter's
# output from the run before is removed first, untimed: emptying a file in
# place is the file system's cost, not the converter's.
names=() dirs=() commands=()
add() { names+=("$1"); dirs+=("$data/$2"); commands+=("$3"); }
for kind in scene rle24 bgra32 mapped8 hicolor16; do
  add "zoetra $kind" "$kind" "rm -f MOVIE.FLI; \"$zoetra\" 'frame*' movie"
  add "cat $kind" "$kind" "cat frame*.tga"
done
# With /pp nearly every picture is read twice; so is the floor.
add "cat scene twice" scene "cat frame*.tga frame*.tga"
add "zoetra /dither" scene "rm -f MOVIE.FLI; \"$zoetra\" 'frame*' movie /dither"
add "zoetra /pp" scene "rm -f MOVIE.FLI; \"$zoetra\" 'frame*' movie /pp"
add "zoetra /dither /pp" scene "rm -f MOVIE.FLI; \"$zoetra\" 'frame*' movie /dither /pp"
add "ffmpeg" scene "rm -f out.mov; ffmpeg -y -loglevel error -i frame%03d.tga -c:v qtrle -pix_fmt rgb555be out.mov"
add "zoetra png" png "rm -f MOVIE.FLI; \"$zoetra\" 'frame*.png' movie"
add "cat png" png "cat frame*.png"
add "zoetra --fit hd" hd "rm -f MOVIE.FLI; \"$zoetra\" 'frame*.png' movie --fit"
add "ffmpeg scale hd" hd "rm -f out.raw; ffmpeg -y -loglevel error -i frame%03d.png -vf scale=640:480 -f rawvideo -pix_fmt rgb24 out.raw"
# The scene as an 8-bit FLC, beside FFmpeg's two-pass GIF (palettegen, then
# paletteuse) and GIMP's FLI plug-in (every picture a layer, the image made
# indexed with its generated palette of 255 colours, then exported).
add "zoetra flc" scene "rm -f MOVIE.FLC; \"$zoetra\" --format=flc 'frame*' movie"
add "ffmpeg gif" scene "rm -f out.gif; ffmpeg -y -loglevel error -i frame%03d.tga -vf palettegen pal.png && ffmpeg -y -loglevel error -i frame%03d.tga -i pal.png -lavfi paletteuse out.gif"
gimp_script() {
  local files='' f
  for f in "$data/scene"/frame*.tga; do files+=" \"$f\""; done
  echo '(let* ((files (list'"$files"'))
     (image (car (gimp-file-load RUN-NONINTERACTIVE (car files) (car files)))))
  (for-each (lambda (f) (gimp-image-insert-layer image
                          (car (gimp-file-load-layer RUN-NONINTERACTIVE image f)) 0 0))
            (cdr files))
  (gimp-image-convert-indexed image CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 255 FALSE FALSE "")
  (file-fli-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-layer image))
                 "gimp.flc" "gimp.flc" 0 -1))'
}
gimp_script >"$data/gimp.scm"
add "gimp flc" scene "rm -f gimp.flc; gimp -i -d -f -b \"\$(cat '$data/gimp.scm')\" -b '(gimp-quit 0)' >/dev/null 2>&1"

# Milliseconds taken by case $1 (the removal of an earlier output untimed).
time_case() {
  local start end command=${commands[$1]}
  cd "${dirs[$1]}"
  case $command in rm\ -f\ *) eval "${command%%;*}" ;; esac
  command=${command#rm -f MOVIE.FLI; }
  command=${command#rm -f out.mov; }
  command=${command#rm -f out.raw; }
  command=${command#rm -f MOVIE.FLC; }
  command=${command#rm -f out.gif; }
  command=${command#rm -f gimp.flc; }
  start=$EPOCHREALTIME
  eval "$command" >/dev/null
  end=$EPOCHREALTIME
  echo "$(((${end/./} - ${start/./}) / 1000)).$(printf '%03d' $(((${end/./} - ${start/./}) % 1000)))"
}

median() {
  tr ' ' '\n' | grep . | sort -n |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Runs the cases with the given indexes, $ROUNDS times each, the order
# turning each round so that no case always follows the same one.
declare -A samples=()
run_rounds() {
  local rounds=$1
  shift
  local cases=("$@") round k
  for ((round = 0; round < rounds; round++)); do
    for ((k = 0; k < ${#cases[@]}; k++)); do
      local c=${cases[$(((round + k) % ${#cases[@]}))]}
      samples[$c]+="$(time_case "$c") "
    done
  done
}

. bench/readme.sh
bench_start
echo "Processor: $(bench_machine)"
echo "Date: $bench_started; load average before: $bench_load_before"
echo "Rounds: $ROUNDS, pictures per sequence: $FRAMES"

all=()
for ((c = 0; c < ${#names[@]}; c++)); do
  all+=("$c")
  time_case "$c" >/dev/null # untimed: files into the page cache, programs into memory
done
run_rounds "$ROUNDS" "${all[@]}"

declare -A med=() range=()
spread() { tr ' ' '\n' | grep . | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }'; }
for ((c = 0; c < ${#names[@]}; c++)); do
  med[${names[$c]}]=$(median <<<"${samples[$c]}")
  range[${names[$c]}]=$(spread <<<"${samples[$c]}")
done
# A case's median with its spread in whole ms, for the tables.
timed() { awk -v m="${med[$1]}" -v r="${range[$1]}" 'BEGIN { split(r, s, "-"); printf "%.0f (%.0f-%.0f)\n", m, s[1], s[2] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }
# "met" or "MISSED" by awk's test $1; a MISSED in the report fails the run.
verdict() {
  if awk "BEGIN { exit !($1) }"; then echo met; else echo MISSED; fi
}

# Peak resident memory of a zoetra run in folder $1, in KiB, the program
# measured directly rather than through a shell.
peak_of() { # folder, zoetra arguments...
  local dir=$1
  shift
  (cd "$data/$dir" && rm -f MOVIE.FLI && /usr/bin/time -f %M "$zoetra" "$@" 2>&1 >/dev/null | tail -1)
}

report=$(mktemp)
trap 'rm -f "$report"' EXIT
say() { printf '%s\n' "$@" >>"$report"; }

main_rows=()
declare -A peaks=() outputs=()
row() { # name, folder, the cat case, target ratio, zoetra options...
  local name=$1 kind=$2 floor=$3 target=$4
  shift 4
  local peak bytes
  peak=$(peak_of "$kind" 'frame*' movie "$@")
  bytes=$(wc -c <"$data/$kind/MOVIE.FLI")
  peaks[$name]=$peak outputs[$name]=$bytes
  main_rows+=("| ${name#zoetra } | $(timed "$name") | $(timed "$floor") | $(ratio "${med[$name]}" \
"${med[$floor]}") | at most ${target}x: $(verdict "${med[$name]} / ${med[$floor]} <= $target"); \
peak at most 8 MiB: $(verdict "$peak <= 8192") | $peak | $bytes |")
}
row "zoetra scene" scene "cat scene" 1.0
row "zoetra rle24" rle24 "cat rle24" 1.5
row "zoetra bgra32" bgra32 "cat bgra32" 1.5
row "zoetra mapped8" mapped8 "cat mapped8" 1.5
row "zoetra hicolor16" hicolor16 "cat hicolor16" 1.5
row "zoetra /dither" scene "cat scene" 2.0 /dither
row "zoetra /pp" scene "cat scene twice" 1.0 /pp
row "zoetra /dither /pp" scene "cat scene twice" 2.0 /dither /pp
png_peak=$(peak_of png 'frame*.png' movie)
main_rows+=("| png (FFmpeg's PNG encoder) | $(timed "zoetra png") | $(timed "cat png") | \
$(ratio "${med[zoetra png]}" "${med[cat png]}") | none | $png_peak | $(wc -c <"$data/png/MOVIE.FLI") |")

peer_rows=()
ffmpeg_peak=$(cd "$data/scene" && rm -f out.mov && /usr/bin/time -f %M ffmpeg -y -loglevel error \
  -i frame%03d.tga -c:v qtrle -pix_fmt rgb555be out.mov 2>&1 >/dev/null | tail -1)
peer_rows+=("| the scene, 24-bit raw | zoetra | $(timed "zoetra scene") | ${peaks[zoetra scene]} \
| ${outputs[zoetra scene]} | |")
peer_rows+=("| | ffmpeg -c:v qtrle -pix_fmt rgb555be (the nearest run-length delta video) | \
$(timed ffmpeg) | $ffmpeg_peak | $(wc -c <"$data/scene/out.mov") | ours at most 1/10 of its time: \
$(ratio "${med[zoetra scene]}" "${med[ffmpeg]}"), $(verdict "${med[ffmpeg]} / ${med[zoetra scene]} >= 10") |")
peer_rows+=("| $FIT_FRAMES pictures of 1920 x 1080, PNG | zoetra --fit | $(timed "zoetra --fit hd") | \
$(peak_of hd 'frame*.png' movie --fit) | $(wc -c <"$data/hd/MOVIE.FLI") | |")
peer_rows+=("| | ffmpeg -vf scale=640:480 to raw video | $(timed "ffmpeg scale hd") | | | ours no slower: \
$(ratio "${med[zoetra --fit hd]}" "${med[ffmpeg scale hd]}"), $(verdict "${med[zoetra --fit hd]} <= \
${med[ffmpeg scale hd]}") |")
huge_peak=$(peak_of huge huge.png movie --fit)
peer_rows+=("| one 16384 x 16384 PNG, 16 bits a component | zoetra --fit | | $huge_peak | | at most \
65,536 KiB: $(verdict "$huge_peak <= 65536") |")

flc_peak=$(peak_of scene --format=flc 'frame*' movie)
gif_peak=$(cd "$data/scene" && rm -f out.gif && /usr/bin/time -f %M ffmpeg -y -loglevel error \
  -i frame%03d.tga -i pal.png -lavfi paletteuse out.gif 2>&1 >/dev/null | tail -1)
gimp_peak=$(cd "$data/scene" && rm -f gimp.flc && /usr/bin/time -f %M gimp -i -d -f \
  -b "$(cat "$data/gimp.scm")" -b '(gimp-quit 0)' 2>&1 >/dev/null | tail -1)
peer_rows+=("| the scene as an 8-bit FLC | zoetra --format=flc | $(timed "zoetra flc") | $flc_peak | \
$(wc -c <"$data/scene/MOVIE.FLC") | under 65,536 KiB: $(verdict "$flc_peak < 65536") |")
peer_rows+=("| | ffmpeg palettegen, then paletteuse (a GIF) | $(timed "ffmpeg gif") | $gif_peak (paletteuse) | \
$(wc -c <"$data/scene/out.gif") | ours no slower: $(ratio "${med[zoetra flc]}" "${med[ffmpeg gif]}"), \
$(verdict "${med[zoetra flc]} <= ${med[ffmpeg gif]}") |")
peer_rows+=("| | GIMP's FLI plug-in (the pictures as layers, indexed by GIMP) | $(timed "gimp flc") | \
$gimp_peak (GIMP alone, not its plug-ins) | $(wc -c <"$data/scene/gimp.flc") | |")

echo "samples ms:"
for ((c = 0; c < ${#names[@]}; c++)); do echo "  ${names[$c]}: ${samples[$c]}"; done

# BUSY=0 leaves the busy machine out, where others share this one: the
# tables are printed, and the README keeps its section.
[ "${BUSY:-1}" = 0 ] && bench_partial "the busy machine was left out (BUSY=0)"
# The busy machine: one spinning process per processor, started here and
# stopped on the way out whatever happens.
load_pids=()
stop_load() {
  local pid
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${load_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  load_pids=()
}
trap 'stop_load; rm -f "$report"' EXIT
trap 'stop_load; exit 130' INT TERM
for ((k = 0; k < $(nproc) * ${BUSY:-1}; k++)); do
  bash -c 'while :; do :; done' &
  load_pids+=("$!")
done
sleep 1
busy=${#names[@]}
add "busy threaded" scene "rm -f MOVIE.FLI; \"$zoetra\" 'frame*' movie"
add "busy plain" scene "rm -f MOVIE.FLI; taskset -c 0 \"$zoetra\" 'frame*' movie"
run_rounds "$BUSY_ROUNDS" "$busy" "$((busy + 1))"
stop_load
threaded=$(median <<<"${samples[$busy]}")
plain=$(median <<<"${samples[$((busy + 1))]}")
echo "busy samples ms: threaded ${samples[$busy]}| plain ${samples[$((busy + 1))]}"

say "$(bench_heading "The converter" "$FRAMES pictures of 640 x 480 a sequence, in the page cache; \
medians of $ROUNDS alternating rounds in ms, with their spread (min-max); peak is the resident \
set (/usr/bin/time %M).")" ""
say "Against reading the same files (\`cat\`, twice for /pp):" ""
say "| pictures | zoetra ms | cat ms | zoetra / cat | target | peak KiB | output bytes |" \
  "|---|---|---|---|---|---|---|"
say "${main_rows[@]}" ""
say "Against FFmpeg:" ""
say "| pictures | program | ms | peak KiB | output bytes | target |" "|---|---|---|---|---|---|"
say "${peer_rows[@]}" ""
say "With one spinning process per processor, started and stopped by the script, $BUSY_ROUNDS rounds:" ""
say "| run | ms | target |" "|---|---|---|"
med[busy threaded]=$threaded range[busy threaded]=$(spread <<<"${samples[$busy]}")
med[busy plain]=$plain range[busy plain]=$(spread <<<"${samples[$((busy + 1))]}")
say "| zoetra, its decoding threads | $(timed "busy threaded") | no slower than the plain loop on \
one processor: $(verdict "$threaded <= $plain") |"
say "| zoetra pinned to one processor (taskset -c 0): the plain loop | $(timed "busy plain") | |"
echo
cat "$report"
bench_write compare "$report"
! grep -q MISSED "$report"
