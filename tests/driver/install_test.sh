#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the programs from there,
# with nothing of the build on the path; the manual pages must be installed
# and format without a warning.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

work=$prefix/work
mkdir "$work"
"$build/zoetra-demo-frames" "$work" 3 >/dev/null
[ -x "$prefix/bin/zoetra" ] || fail "no $prefix/bin/zoetra"
[ "$(env -i "$prefix/bin/zoetra" --version)" = "ZOETRA 1.1" ] || fail "zoetra --version"
out=$(cd "$work" && env -i PATH="$prefix/bin" zoetra 'frame*' movie /speed=4)
expected=$'\nZOETRA 1.1\n'
for name in FRAME00 FRAME01 FRAME02 FRAME00; do
  expected+=$'\n'"Reading $name.TGA compressing... "
done
# The closing line: 4 frames, the file's size in groups of three digits,
# 3 x 4 ms.
size=$(stat -c %s "$work/MOVIE.FLI" | sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')
expected+=$'\n'"Wrote MOVIE.FLI: 4 frames, $size bytes, 0.01 s at 4 ms a frame."
[ "$out" = "$expected" ] || fail "zoetra printed: $out"

pages=(zoetra.1)
if [ -e "$build/zoetra-view" ]; then
  [ -x "$prefix/bin/zoetra-view" ] || fail "no $prefix/bin/zoetra-view"
  verdict=$(env -i "$prefix/bin/zoetra-view" check "$work/MOVIE.FLI")
  [ "$verdict" = "$work/MOVIE.FLI: valid, 4 frames" ] || fail "zoetra-view check: $verdict"
  pages+=(zoetra-view.1)
fi

for page in "${pages[@]}"; do
  [ -f "$prefix/share/man/man1/$page" ] || fail "no manual page $page"
done
if ! command -v groff >/dev/null; then
  echo "groff is missing: the manual pages were not formatted" >&2
  exit 77
fi
for page in "${pages[@]}"; do
  warnings=$(groff -man -Tutf8 -ww -z "$prefix/share/man/man1/$page" 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
done
echo "installed and ran: ${pages[*]}"
