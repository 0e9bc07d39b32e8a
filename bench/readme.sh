# Sourced by the bench scripts: each writes its own section of
# bench/README.md, between markers that name it, from the run it just made.
#
#   bench_start                 notes the date and the load before the run
#   bench_heading TITLE [NOTE]  prints the section's heading and the line
#                               that says when, on what and under what load
#   bench_partial REASON        a run of part of the cases: its tables are
#                               printed but not written (they would replace
#                               a whole section with a part of it)
#   bench_write KEY FILE        puts FILE between KEY's markers, or at the
#                               end of bench/README.md when they are missing
#
# BENCH_README names the file written (default bench/README.md; empty:
# none); set, it writes a partial run too.

bench_readme_default=$PWD/bench/README.md
bench_partial_reason=

bench_load() { awk '{ print $1 ", " $2 ", " $3 }' /proc/loadavg; }

bench_machine() {
  local cpu memory system
  cpu=$(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1)
  memory=$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)
  system=$(. /etc/os-release 2>/dev/null && echo "$PRETTY_NAME")
  echo "${cpu:-unknown processor}, $(nproc) processors, $memory of memory, ${system:-$(uname -s)}"
}

bench_start() {
  bench_started=$(date -u '+%Y-%m-%d %H:%M UTC')
  bench_load_before=$(bench_load)
}

bench_heading() {
  echo "## $1"
  echo
  echo "Run of $bench_started on $(bench_machine); load average $bench_load_before before" \
    "and $(bench_load) after (over 1, 5 and 15 minutes).${2:+ $2}"
  echo
}

bench_partial() { bench_partial_reason=$1; }

bench_write() {
  local key=$1 body=$2 readme
  if [ -n "$bench_partial_reason" ] && [ -z "${BENCH_README+set}" ]; then
    echo "bench: $bench_partial_reason, so $bench_readme_default is left as it was" \
      "(BENCH_README=$bench_readme_default writes it)" >&2
    return
  fi
  readme=${BENCH_README-$bench_readme_default}
  [ -n "$readme" ] || return 0
  [ -f "$readme" ] || : >"$readme"
  local begin="<!-- bench $key: begin (written by the script; edits are lost) -->"
  local end="<!-- bench $key: end -->"
  local new="$readme.new.$$"
  if grep -qxF "$begin" "$readme" && grep -qxF "$end" "$readme"; then
    awk -v begin="$begin" -v end="$end" -v body="$body" '
      $0 == begin { print; while ((getline line < body) > 0) print line; skip = 1; next }
      $0 == end { skip = 0 }
      !skip { print }' "$readme" >"$new"
  else
    { cat "$readme"; echo; echo "$begin"; cat "$body"; echo "$end"; } >"$new"
  fi
  mv "$new" "$readme"
  echo "bench: wrote the $key section of $readme" >&2
}
