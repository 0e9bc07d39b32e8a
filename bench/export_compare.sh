#!/usr/bin/env bash
# zoetra-view export, extract and sheet against FFmpeg's command line, on a
# table of contents made at run time (nothing of it is committed): FFmpeg's
# lavfi sources testsrc2, mandelbrot, life (at most 256 colours) and
# smptehdbars scrolling sideways, the bench scene, and a long file of
# LONG testsrc2 pictures there and back (/pp). Each is written as 24-bit
# Targa pictures, converted by zoetra, and extracted once untimed as the
# reference pictures that FFmpeg reads and every PSNR is measured against.
#
# Rows, each with wall time, CPU time (user + system) and peak memory
# (resident, /usr/bin/time %M) as medians of ROUNDS alternating runs with
# their spread, then bytes and PSNR (average over R, G and B of all frames):
#   GIF   zoetra-view export  vs  ffmpeg palettegen, then paletteuse
#   WebM  zoetra-view export  vs  ffmpeg -c:v libvpx-vp9 -b:v 0 at the
#         largest crf whose PSNR reaches ours (found by bisection; its bytes
#         interpolated to our PSNR between it and the next crf)
#   MP4   zoetra-view export  vs  ffmpeg -c:v libx264 the same way
#   PNG   zoetra-view extract vs  ffmpeg writing the same frames as PNG from
#         raw RGB (-f image2)
#   sheet zoetra-view sheet   vs  ffmpeg writing the same sheet as PNG
#   WebP  zoetra-view export  vs  ffmpeg -c:v libwebp_anim -lossless 1 (the
#         same library's animation encoder at its defaults); both lossless
#   FLC   zoetra-view export to FLC beside its export to GIF, alternating,
#         and GIMP's FLI plug-in (file-fli, driven in batch through
#         Script-Fu: every picture a layer, the image made indexed with the
#         255 colours GIMP generates, no dither) on the same pictures,
#         GIMP_ROUNDS runs (default 1: it takes about a minute for 120
#         frames; not on the long file); then the scene of FLC_FRAMES (300)
#         pictures as FLC and GIF, with FFmpeg's two-pass GIF and GIMP's
#         FLC beside them. PSNR over the frames held, without the ring frame;
#         for GIMP's file over the frames FFmpeg reads of it
# and the peak memory of every format at --scale 8 (11 frames of the scene),
# and every command on an FLI of 320 x 200 and 65,535 frames that change
# nothing (the "empty" row; its own table, in its own section of
# bench/README.md).
#
# Targets (exit 1 when one is missed): GIF no slower in wall and CPU time,
# no larger and no lower PSNR than FFmpeg's on every row; WebM and MP4 at
# the default quality at least 38 dB on testsrc2 and the scene; WebM no
# larger than libvpx-vp9 at the same PSNR on every row; PNG and sheet no
# slower and no larger than FFmpeg's; WebP no slower in wall time and no
# larger than FFmpeg's; every export at --scale 8 at most 300 MB; export of
# the 300-frame scene to FLC no slower in wall time than its export to GIF;
# GIF, WebP and APNG of the empty frames in at most a second each.
#
#   bench/export_compare.sh                   build in build-bench/, 3 rounds
#   ROUNDS=5 LONG=0 bench/export_compare.sh   LONG=0 leaves out the long file
#   CONTENTS="testsrc2 scene" VIDEO=0 bench/export_compare.sh
#   ROWS="png sheet" bench/export_compare.sh  only those rows (of gif, webp,
#                                             video, png, sheet, flc, scale8,
#                                             empty)
#
# The tables go to standard output and, from a run of every row and
# content, into this script's section of bench/README.md (bench/readme.sh);
# the FLC rows into a section of their own, from a run of every content
# (ROWS=flc runs them alone); the status is 1 when a target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=${BUILD_DIR:-build-bench}
ROUNDS=${ROUNDS:-3}
FRAMES=${FRAMES:-120}
LONG=${LONG:-1600}  # pictures of the long file (3199 frames); 0: none
VIDEO=${VIDEO:-1}   # 0: no WebM and MP4 rows
ROWS=${ROWS:-"gif webp video png sheet flc scale8 empty"}
GIMP_ROUNDS=${GIMP_ROUNDS:-1}
FLC_FRAMES=${FLC_FRAMES:-300}
CONTENTS=${CONTENTS:-"testsrc2 mandelbrot life smptehdbars scene long"}
RATE=15  # frames a second of the lavfi sources; the files play at 67 ms

tools/setup.sh ffmpeg libavformat-dev libavcodec-dev libswscale-dev libavutil-dev libwebp-dev \
  libimagequant-dev libgif-dev pkg-config python3-pil time gimp
. tools/jobs.sh
jobs=$(zoetra_jobs)
# The view named: compare.sh leaves it out of the same build folder.
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_BENCH=ON \
  -DZOETRA_BUILD_TESTS=OFF -DZOETRA_BUILD_VIEW=ON >/dev/null
cmake --build "$BUILD_DIR" -j "$jobs" --target zoetra zoetra-view zoetra-demo-frames >/dev/null
bin=$(cd "$BUILD_DIR" && pwd)
view=$bin/zoetra-view
root=$bin/export-bench
rm -rf "$root" && mkdir -p "$root"
. bench/readme.sh
bench_start
all_contents=0
[[ $CONTENTS == "testsrc2 mandelbrot life smptehdbars scene long" && $LONG == 1600 &&
  $FRAMES == 120 && $FLC_FRAMES == 300 ]] && all_contents=1
[[ $ROWS == "gif webp video png sheet flc scale8 empty" && $all_contents == 1 && $VIDEO == 1 ]] ||
  bench_partial "a run of part of the rows or contents"

missed=()
miss() { missed+=("$1"); }
# awk comparisons: le A B is true when A <= B.
wanted() { [[ " $ROWS " == *" $1 "* ]]; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a + 0 <= b + 0) }'; }

# The pictures of one content as Targa files in $1/pictures.
make_pictures() {
  local dir=$1/pictures content=$2
  mkdir -p "$dir"
  local source
  case $content in
    testsrc2) source="testsrc2=size=640x480:rate=$RATE" ;;
    mandelbrot) source="mandelbrot=size=640x480:rate=$RATE" ;;
    life) source="life=size=640x480:rate=$RATE:mold=10:ratio=0.1:death_color=#C83232:life_color=#00ff00" ;;
    smptehdbars) source="smptehdbars=size=640x480:rate=$RATE,scroll=horizontal=0.004" ;;
    scene)
      "$bin/zoetra-demo-frames" "$dir" "$FRAMES" --bench >/dev/null
      return
      ;;
    long) source="testsrc2=size=640x480:rate=$RATE" ;;
  esac
  local count=$FRAMES
  [[ $content == long ]] && count=$LONG
  ffmpeg -v error -f lavfi -i "$source" -frames:v "$count" -f image2 "$dir/p%04d.tga"
}

# Runs "$@" under /usr/bin/time; prints "wall_ms cpu_ms peak_kb".
measure() {
  local out=$work/time.$$
  /usr/bin/time -f '%e %U %S %M' -o "$out" "$@" >/dev/null 2>&1
  awk '{ printf "%.0f %.0f %d\n", $1 * 1000, ($2 + $3) * 1000, $4 }' "$out"
}
# Two samples added up (the peak: the larger of the two).
added() { echo "$1 $2" | awk '{ printf "%d %d %d\n", $1 + $4, $2 + $5, ($3 > $6 ? $3 : $6) }'; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
spread() { sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { print lo "-" hi }'; }
# Field $2 (1 wall, 2 CPU, 3 peak) of the samples in file $1: "median (spread)".
stat() { cut -d' ' -f"$2" "$1" | median; }
stat_text() { echo "$(cut -d' ' -f"$2" "$1" | median) ($(cut -d' ' -f"$2" "$1" | spread))"; }

# The PSNR of file $1 against the reference pictures; with $2, of its
# first $2 frames (a FLIC file's ring frame, or what FFmpeg reads of one).
psnr() {
  local trim=
  [[ -n ${2:-} ]] && trim="trim=end_frame=$2,"
  ffmpeg -v info -i "$1" -framerate "$RATE" -i "$work/png/frame%04d.png" -lavfi \
    "[0:v]${trim}settb=1/25,setpts=N,format=rgb24[a];[1:v]settb=1/25,setpts=N,format=rgb24[b];[a][b]psnr=shortest=1" \
    -f null - 2>&1 | sed -n 's/.*PSNR.*average:\([0-9.a-z]*\).*/\1/p'
}
# The frames FFmpeg decodes of file $1.
frames_read() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$1" 2>/dev/null | tr -d ' ,' || echo 0
}
# The Script-Fu that has GIMP's FLI plug-in write the pictures of folder $1
# as the FLC $2: every picture a layer of an RGB image (pictures of few
# colours are indexed PNG files), the image indexed with the 255 colours
# GIMP generates (no dither), every layer a frame.
gimp_script() {
  local files='' f
  for f in "$1"/frame*.png; do files+=" \"$f\""; done
  echo "(let* ((files (list$files))
     (image (car (gimp-file-load RUN-NONINTERACTIVE (car files) (car files)))))
  (if (= (car (gimp-image-base-type image)) INDEXED) (gimp-image-convert-rgb image))
  (for-each (lambda (f) (gimp-image-insert-layer image
                          (car (gimp-file-load-layer RUN-NONINTERACTIVE image f)) 0 0))
            (cdr files))
  (gimp-image-convert-indexed image CONVERT-DITHER-NONE CONVERT-PALETTE-GENERATE 255 FALSE FALSE \"\")
  (file-fli-save RUN-NONINTERACTIVE image (car (gimp-image-get-active-layer image)) \"$2\" \"$2\" 0 -1))"
}
run_gimp() { measure gimp -i -d -f -b "$(cat "$work/gimp.scm")" -b '(gimp-quit 0)'; }
bytes() { if [[ -f $1 ]]; then wc -c <"$1" | tr -d ' '; else echo "no file"; fi; }
folder_bytes() { cat "$1"/*.png | wc -c | tr -d ' '; }

table=()
flc_table=()
flc_row() {  # as row(), into the FLC table
  flc_table+=("$(printf '| %-11s | %-5s | %-44s | %16s | %16s | %14s | %11s | %9s |' "$1" "$2" "$3" \
    "$(stat_text "$4" 1)" "$(stat_text "$4" 2)" "$(stat "$4" 3)" "$5" "$6")")
  echo "${flc_table[-1]}" >&2
}
row() {  # content format writer samples-file bytes psnr
  table+=("$(printf '| %-11s | %-5s | %-44s | %16s | %16s | %14s | %11s | %9s |' "$1" "$2" "$3" \
    "$(stat_text "$4" 1)" "$(stat_text "$4" 2)" "$(stat "$4" 3)" "$5" "$6")")
  echo "${table[-1]}" >&2  # as it comes, for a run cut short
}

# Alternating ROUNDS of the two runs named $1 and $2 (shell functions);
# samples in $work/$1.t and $work/$2.t.
alternate() {
  local first=$1 second=$2 k
  : >"$work/$first.t"
  : >"$work/$second.t"
  "run_$first" >/dev/null
  "run_$second" >/dev/null  # once untimed: caches warm
  for ((k = 0; k < ROUNDS; k++)); do
    if ((k % 2 == 0)); then
      "run_$first" >>"$work/$first.t"
      "run_$second" >>"$work/$second.t"
    else
      "run_$second" >>"$work/$second.t"
      "run_$first" >>"$work/$first.t"
    fi
  done
}

# FFmpeg's encoder at the largest crf in [lo, hi] whose PSNR reaches $3;
# prints "crf bytes psnr bytes_at_our_psnr".
match_crf() {
  local codec=$1 ext=$2 target=$3 lo=$4 hi=$5 best= best_bytes= best_psnr= next_bytes= next_psnr=
  local crf p
  while ((lo <= hi)); do
    crf=$(((lo + hi) / 2))
    ffmpeg -y -v error -framerate "$RATE" -i "$work/png/frame%04d.png" -c:v "$codec" -crf "$crf" \
      -b:v 0 -pix_fmt yuv420p "$work/peer$crf.$ext"
    p=$(psnr "$work/peer$crf.$ext")
    if le "$target" "$p"; then
      best=$crf best_bytes=$(bytes "$work/peer$crf.$ext") best_psnr=$p
      lo=$((crf + 1))
    else
      next_bytes=$(bytes "$work/peer$crf.$ext") next_psnr=$p
      hi=$((crf - 1))
    fi
  done
  if [[ -z $best ]]; then
    echo "none - - -"
    return
  fi
  local at=$best_bytes
  if [[ -n $next_bytes ]]; then
    at=$(awk -v b1="$best_bytes" -v p1="$best_psnr" -v b2="$next_bytes" -v p2="$next_psnr" \
      -v t="$target" 'BEGIN { if (p1 == p2) print b1; else printf "%.0f\n", b2 + (b1 - b2) * (t - p2) / (p1 - p2) }')
  fi
  echo "$best $best_bytes $best_psnr $at"
}

for content in $CONTENTS; do
  [[ $content == long && $LONG == 0 ]] && continue
  work=$root/$content
  mkdir -p "$work"
  make_pictures "$work" "$content"
  options=(/speed=67)
  [[ $content == long ]] && options+=(/pp)
  (cd "$work/pictures" && "$bin/zoetra" '*.tga' ../movie "${options[@]}" >/dev/null)
  movie=$work/MOVIE.FLI
  "$view" extract "$movie" "$work/png" --no-closing-frame >/dev/null
  frames=$(find "$work/png" -name 'frame*.png' | wc -l)
  rm -rf "$work/pictures"

  # GIF
  if wanted gif; then
  run_ours_gif() { measure "$view" export "$movie" "$work/ours.gif"; }
  run_ffmpeg_gif() {
    local first second
    first=$(measure ffmpeg -y -v error -framerate "$RATE" -i "$work/png/frame%04d.png" \
      -vf palettegen "$work/palette.png")
    second=$(measure ffmpeg -y -v error -framerate "$RATE" -i "$work/png/frame%04d.png" \
      -i "$work/palette.png" -lavfi paletteuse "$work/ffmpeg.gif")
    added "$first" "$second"
  }
  alternate ours_gif ffmpeg_gif
  ours_psnr=$(psnr "$work/ours.gif")
  peer_psnr=$(psnr "$work/ffmpeg.gif")
  row "$content" GIF "zoetra-view export" "$work/ours_gif.t" "$(bytes "$work/ours.gif")" "$ours_psnr"
  row "$content" GIF "ffmpeg palettegen + paletteuse" "$work/ffmpeg_gif.t" \
    "$(bytes "$work/ffmpeg.gif")" "$peer_psnr"
  le "$(stat "$work/ours_gif.t" 1)" "$(stat "$work/ffmpeg_gif.t" 1)" || miss "$content GIF wall time"
  le "$(stat "$work/ours_gif.t" 2)" "$(stat "$work/ffmpeg_gif.t" 2)" || miss "$content GIF CPU time"
  le "$(bytes "$work/ours.gif")" "$(bytes "$work/ffmpeg.gif")" || miss "$content GIF bytes"
  if [[ $ours_psnr != inf ]]; then
    le "$peer_psnr" "$ours_psnr" || miss "$content GIF PSNR"
  fi
  fi

  # FLC beside GIF, and GIMP's FLC
  if wanted flc; then
  run_ours_flc() { measure "$view" export "$movie" "$work/ours.flc"; }
  run_ours_gif_beside() { measure "$view" export "$movie" "$work/beside.gif"; }
  alternate ours_flc ours_gif_beside
  flc_row "$content" FLC "zoetra-view export" "$work/ours_flc.t" "$(bytes "$work/ours.flc")" \
    "$(psnr "$work/ours.flc" "$frames")"
  flc_row "$content" GIF "zoetra-view export, beside the FLC" "$work/ours_gif_beside.t" \
    "$(bytes "$work/beside.gif")" "$(psnr "$work/beside.gif")"
  if [[ $content != long ]]; then
    gimp_script "$work/png" "$work/gimp.flc" >"$work/gimp.scm"
    : >"$work/gimp.t"
    for ((k = 0; k < GIMP_ROUNDS; k++)); do rm -f "$work/gimp.flc" && run_gimp >>"$work/gimp.t"; done
    read_of=$(frames_read "$work/gimp.flc")
    flc_row "$content" FLC "gimp file-fli (FFmpeg reads $read_of of $frames)" "$work/gimp.t" \
      "$(bytes "$work/gimp.flc")" "$(psnr "$work/gimp.flc" "$read_of")"
  fi
  rm -f "$work"/*.flc "$work/beside.gif"
  fi

  # WebP
  if wanted webp; then
  run_ours_webp() { measure "$view" export "$movie" "$work/ours.webp"; }
  run_ffmpeg_webp() {
    measure ffmpeg -y -v error -framerate "$RATE" -i "$work/png/frame%04d.png" -c:v libwebp_anim \
      -lossless 1 -loop 0 "$work/ffmpeg.webp"
  }
  alternate ours_webp ffmpeg_webp
  row "$content" WebP "zoetra-view export" "$work/ours_webp.t" "$(bytes "$work/ours.webp")" lossless
  row "$content" WebP "ffmpeg libwebp_anim -lossless 1" "$work/ffmpeg_webp.t" \
    "$(bytes "$work/ffmpeg.webp")" lossless
  le "$(stat "$work/ours_webp.t" 1)" "$(stat "$work/ffmpeg_webp.t" 1)" || miss "$content WebP wall time"
  le "$(bytes "$work/ours.webp")" "$(bytes "$work/ffmpeg.webp")" || miss "$content WebP bytes"
  rm -f "$work"/*.webp
  fi

  # WebM and MP4 at the default quality against FFmpeg at the same PSNR
  if [[ $VIDEO != 0 && $content != long ]] && wanted video; then
    for format in webm mp4; do
      codec=libvpx-vp9
      [[ $format == mp4 ]] && codec=libx264
      measure "$view" export "$movie" "$work/ours.$format" >"$work/ours_$format.t"
      p=$(psnr "$work/ours.$format")
      row "$content" "${format^^}" "zoetra-view export (default quality)" "$work/ours_$format.t" \
        "$(bytes "$work/ours.$format")" "$p"
      read -r crf peer_bytes peer_p at < <(match_crf "$codec" "$format" "$p" 10 50)
      if [[ $crf == none ]]; then
        table+=("| $content | ${format^^} | ffmpeg $codec: no crf from 10 reaches $p dB | | | | | |")
      else
        measure ffmpeg -y -v error -framerate "$RATE" -i "$work/png/frame%04d.png" -c:v "$codec" \
          -crf "$crf" -b:v 0 -pix_fmt yuv420p "$work/peer.$format" >"$work/peer_$format.t"
        row "$content" "${format^^}" "ffmpeg $codec -crf $crf (same PSNR: $at B)" \
          "$work/peer_$format.t" "$peer_bytes" "$peer_p"
        if [[ $format == webm ]]; then
          le "$(bytes "$work/ours.webm")" "$at" || miss "$content WebM bytes at the same PSNR"
        fi
      fi
      if [[ $content == testsrc2 || $content == scene ]]; then
        le 38 "$p" || miss "$content ${format^^} below 38 dB"
      fi
    done
  fi

  # PNG pictures
  if wanted png; then
  raw=$work/frames.rgb
  ffmpeg -v error -y -framerate "$RATE" -i "$work/png/frame%04d.png" -f rawvideo -pix_fmt rgb24 "$raw"
  run_ours_png() {
    rm -rf "$work/ours-png"
    measure "$view" extract "$movie" "$work/ours-png" --no-closing-frame
  }
  run_ffmpeg_png() {
    rm -rf "$work/ffmpeg-png" && mkdir -p "$work/ffmpeg-png"
    measure ffmpeg -v error -f rawvideo -pix_fmt rgb24 -s 640x480 -i "$raw" -f image2 \
      "$work/ffmpeg-png/f%04d.png"
  }
  alternate ours_png ffmpeg_png
  row "$content" PNG "zoetra-view extract ($frames pictures)" "$work/ours_png.t" \
    "$(folder_bytes "$work/ours-png")" exact
  row "$content" PNG "ffmpeg -f image2 from raw RGB" "$work/ffmpeg_png.t" \
    "$(folder_bytes "$work/ffmpeg-png")" exact
  le "$(stat "$work/ours_png.t" 1)" "$(stat "$work/ffmpeg_png.t" 1)" || miss "$content PNG wall time"
  le "$(folder_bytes "$work/ours-png")" "$(folder_bytes "$work/ffmpeg-png")" || miss "$content PNG bytes"
  rm -rf "$work/ours-png" "$work/ffmpeg-png" "$raw"
  fi

  # Sheet (of the long file it would pass the largest side a sheet takes)
  [[ $content == long ]] && continue
  wanted sheet || continue
  run_ours_sheet() { measure "$view" sheet "$movie" "$work/sheet.png"; }
  "$view" sheet "$movie" "$work/sheet.png" >/dev/null
  IFS=x read -r sheet_w sheet_h < <(ffprobe -v error -select_streams v:0 \
    -show_entries stream=width,height -of csv=p=0:s=x "$work/sheet.png")
  ffmpeg -v error -y -i "$work/sheet.png" -f rawvideo -pix_fmt rgb24 "$work/sheet.rgb"
  run_ffmpeg_sheet() {
    measure ffmpeg -v error -y -f rawvideo -pix_fmt rgb24 -s "${sheet_w}x$sheet_h" -i "$work/sheet.rgb" \
      -frames:v 1 -update 1 "$work/ffmpeg-sheet.png"
  }
  alternate ours_sheet ffmpeg_sheet
  row "$content" sheet "zoetra-view sheet (${sheet_w} x $sheet_h)" "$work/ours_sheet.t" \
    "$(bytes "$work/sheet.png")" exact
  row "$content" sheet "ffmpeg, the same picture as PNG" "$work/ffmpeg_sheet.t" \
    "$(bytes "$work/ffmpeg-sheet.png")" exact
  le "$(stat "$work/ours_sheet.t" 1)" "$(stat "$work/ffmpeg_sheet.t" 1)" || miss "$content sheet wall time"
  le "$(bytes "$work/sheet.png")" "$(bytes "$work/ffmpeg-sheet.png")" || miss "$content sheet bytes"
  rm -f "$work"/*.rgb "$work"/peer*.webm "$work"/peer*.mp4
done

# The scene of FLC_FRAMES pictures to FLC and to GIF, alternating, beside
# FFmpeg's two-pass GIF and GIMP's FLC of the same pictures.
if wanted flc; then
  work=$root/scene-flc
  mkdir -p "$work/pictures"
  "$bin/zoetra-demo-frames" "$work/pictures" "$FLC_FRAMES" --bench >/dev/null
  (cd "$work/pictures" && "$bin/zoetra" '*.tga' ../movie /speed=67 >/dev/null)
  rm -rf "$work/pictures"
  movie=$work/MOVIE.FLI
  "$view" extract "$movie" "$work/png" --no-closing-frame >/dev/null
  frames=$(find "$work/png" -name 'frame*.png' | wc -l)
  run_ours_flc() { measure "$view" export "$movie" "$work/ours.flc"; }
  run_ours_gif() { measure "$view" export "$movie" "$work/ours.gif"; }
  run_ffmpeg_gif() {
    local first second
    first=$(measure ffmpeg -y -v error -framerate "$RATE" -i "$work/png/frame%04d.png" \
      -vf palettegen "$work/palette.png")
    second=$(measure ffmpeg -y -v error -framerate "$RATE" -i "$work/png/frame%04d.png" \
      -i "$work/palette.png" -lavfi paletteuse "$work/ffmpeg.gif")
    added "$first" "$second"
  }
  alternate ours_flc ours_gif
  : >"$work/ffmpeg_gif.t"
  for ((k = 0; k < ROUNDS; k++)); do run_ffmpeg_gif >>"$work/ffmpeg_gif.t"; done
  gimp_script "$work/png" "$work/gimp.flc" >"$work/gimp.scm"
  : >"$work/gimp.t"
  for ((k = 0; k < GIMP_ROUNDS; k++)); do rm -f "$work/gimp.flc" && run_gimp >>"$work/gimp.t"; done
  name="scene $FLC_FRAMES"
  flc_row "$name" FLC "zoetra-view export" "$work/ours_flc.t" "$(bytes "$work/ours.flc")" \
    "$(psnr "$work/ours.flc" "$frames")"
  flc_row "$name" GIF "zoetra-view export" "$work/ours_gif.t" "$(bytes "$work/ours.gif")" \
    "$(psnr "$work/ours.gif")"
  flc_row "$name" GIF "ffmpeg palettegen + paletteuse" "$work/ffmpeg_gif.t" \
    "$(bytes "$work/ffmpeg.gif")" "$(psnr "$work/ffmpeg.gif")"
  read_of=$(frames_read "$work/gimp.flc")
  flc_row "$name" FLC "gimp file-fli (FFmpeg reads $read_of of $frames)" "$work/gimp.t" \
    "$(bytes "$work/gimp.flc")" "$(psnr "$work/gimp.flc" "$read_of")"
  flc_wall=$(stat "$work/ours_flc.t" 1)
  gif_wall=$(stat "$work/ours_gif.t" 1)
  le "$flc_wall" "$gif_wall" ||
    miss "$name: export to FLC took $flc_wall ms, to GIF $gif_wall ms (wall, medians)"
fi

# Peak memory at --scale 8
memory=()
if wanted scale8; then
work=$root/scale8
mkdir -p "$work/pictures"
"$bin/zoetra-demo-frames" "$work/pictures" 12 --bench >/dev/null
(cd "$work/pictures" && "$bin/zoetra" '*.tga' ../movie /speed=67 >/dev/null)
# What libvpx's VP9 encoder allocates and zeroes at this size whatever its
# settings (threads, tiles, look-ahead, deadline, speed): its token buffer,
# 772 tokens of 16 bytes for each 16 x 16 block, and nine frame buffers with
# their 160-pixel borders (two of the look-ahead, three of the references,
# four of its own for the alternate reference, the source, the last source
# and the loop filter's choice).
width=5120 height=3840
vp9_tokens=$(((width / 16) * (height / 16) * 772 * 16 / 1000000))
vp9_frames=$((9 * (width + 320) * (height + 320) * 3 / 2 / 1000000))
for format in gif webp apng mp4 webm; do
  read -r wall cpu peak < <(measure "$view" export "$work/MOVIE.FLI" "$work/out.$format" --scale 8)
  note=
  if [[ $format == webm ]]; then
    note=" libvpx's own: a $vp9_tokens MB token buffer and $vp9_frames MB of frame buffers, zeroed whatever the settings"
  fi
  memory+=("| ${format^^} | $wall ms | $((peak / 1024)) MB |$note |")
  le "$peak" $((300 * 1024)) || miss "${format^^} at --scale 8: $((peak / 1024)) MB${note:+ (${note# })}"
done
fi

# Frames that change nothing: a file of a megabyte that plays for 78 minutes.
empty=()
if wanted empty; then
work=$root/empty
mkdir -p "$work"
python3 - "$work/EMPTY.FLI" <<'PYTHON'
import struct, sys
def chunk(kind, data): return struct.pack('<IH', len(data) + 6, kind) + data
def frame(chunks):
    body = b''.join(chunks)
    return struct.pack('<IHH8x', len(body) + 16, 0xF1FA, len(chunks)) + body
grey = struct.pack('<H', 1) + bytes([0, 0]) + bytes(i // 4 % 64 for i in range(768))
frames = [frame([chunk(11, grey), chunk(13, b'')])]  # a palette, and every pixel black
frames += [frame([])] * 65535  # and the ring frame
header = struct.pack('<IHHHHHH', 128 + sum(map(len, frames)), 0xAF11, 65535, 320, 200, 8, 3)
open(sys.argv[1], 'wb').write((header + struct.pack('<H', 5)).ljust(128, b'\0') + b''.join(frames))
PYTHON
empty_bytes=$(bytes "$work/EMPTY.FLI")
for command in gif webp apng mp4 webm extract; do
  : >"$work/$command.t"
  for ((k = 0; k < ROUNDS; k++)); do
    rm -rf "$work/frames"
    if [[ $command == extract ]]; then
      measure "$view" extract "$work/EMPTY.FLI" "$work/frames" >>"$work/$command.t"
    else
      measure "$view" export "$work/EMPTY.FLI" "$work/out.$command" >>"$work/$command.t"
    fi
  done
  if [[ $command == extract ]]; then
    out_bytes=$(find "$work/frames" -name '*.png' -exec cat {} + | wc -c | tr -d ' ')
  else
    out_bytes=$(bytes "$work/out.$command")
  fi
  empty+=("| ${command^^} | $(stat_text "$work/$command.t" 1) | $(stat_text "$work/$command.t" 2) | $(stat "$work/$command.t" 3) | $out_bytes |")
  case $command in
    gif | webp | apng) le "$(stat "$work/$command.t" 1)" 1000 || miss "${command^^} of the empty frames: $(stat "$work/$command.t" 1) ms" ;;
  esac
done
rm -rf "$work/frames"
fi

report=$(mktemp)
{
  bench_heading "Export, extract and sheet" "Contents: $FRAMES pictures of 640 x 480 (the long file: \
$LONG there and back); wall and CPU (user + system) in ms and peak (resident set, /usr/bin/time %M) \
in KB, medians of $ROUNDS alternating rounds with their spread (min-max); PSNR in dB, the average of \
R, G and B over all frames (inf: every pixel exact)."
  printf '| %-11s | %-5s | %-44s | %16s | %16s | %14s | %11s | %9s |\n' content format writer wall "CPU" peak bytes "PSNR dB"
  echo '|---|---|---|---|---|---|---|---|'
  printf '%s\n' "${table[@]}"
  echo
  if ((${#memory[@]} > 0)); then
    echo "Exports of 11 frames at --scale 8 ($width x $height):"
    echo
    echo '| format | wall | peak | unavoidable |'
    echo '|---|---|---|---|'
    printf '%s\n' "${memory[@]}"
    echo
  fi
  if ((${#missed[@]} > 0)); then
    echo "Targets missed in this run:"
    echo
    printf -- '- %s\n' "${missed[@]}"
  else
    echo "Every target met in this run."
  fi
} >"$report"
echo
cat "$report"
bench_write export "$report"
rm -f "$report"

# The FLC rows: a section of their own, from a run of every content.
if ((${#flc_table[@]} > 0)); then
  report=$(mktemp)
  {
    bench_heading "Export to FLC" "Contents: $FRAMES pictures of 640 x 480 and the scene of \
$FLC_FRAMES; wall and CPU (user + system) in ms and peak (resident set) in KB, medians of $ROUNDS \
alternating rounds of zoetra-view's FLC and GIF with their spread (min-max), GIMP $GIMP_ROUNDS \
run(s) of its own; PSNR in dB against the pictures, over the frames held (an FLC's ring frame \
left out; of GIMP's file, the frames FFmpeg reads). The target: the ${FLC_FRAMES}-frame scene to \
FLC no slower in wall time than to GIF."
    printf '| %-11s | %-5s | %-44s | %16s | %16s | %14s | %11s | %9s |\n' content format writer wall "CPU" peak bytes "PSNR dB"
    echo '|---|---|---|---|---|---|---|---|'
    printf '%s\n' "${flc_table[@]}"
    echo
    flc_missed=0
    for m in "${missed[@]}"; do [[ $m == *"export to FLC"* ]] && flc_missed=1; done
    if ((flc_missed)); then echo "The target was missed in this run."; else echo "The target was met in this run."; fi
  } >"$report"
  echo
  cat "$report"
  saved_partial=$bench_partial_reason
  bench_partial_reason=
  ((all_contents)) || bench_partial "a run of part of the contents"
  bench_write export-flc "$report"
  bench_partial_reason=$saved_partial
  rm -f "$report"
fi

if ((${#empty[@]} > 0)); then
  report=$(mktemp)
  {
    bench_heading "Frames that change nothing" "An FLI of 320 x 200 whose key frame is \
followed by 65,535 frames that change nothing ($empty_bytes bytes, 4681 s at 5/70 s a frame); wall \
and CPU in ms, medians of $ROUNDS rounds with their spread, peak (resident set) in KB. GIF, WebP and \
APNG lengthen the frame before (a GIF in frames of at most 655.35 s); MP4 and WebM, at their constant \
rate, encode the frame they hold again, unconverted (VP9 at its fastest); extract writes every picture, \
one that changes nothing from the bytes of the one before."
    echo '| writer | wall | CPU | peak | bytes |'
    echo '|---|---|---|---|---|'
    printf '%s\n' "${empty[@]}"
  } >"$report"
  echo
  cat "$report"
  # A section of its own, written by a run of this row alone too.
  reason=$bench_partial_reason
  bench_partial_reason=
  bench_write export-empty "$report"
  bench_partial_reason=$reason
  rm -f "$report"
fi
((${#missed[@]} == 0))
