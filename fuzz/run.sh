#!/usr/bin/env bash
# Fuzzes one target for a given time:
#   fuzz/run.sh TARGET SECONDS [libFuzzer options, e.g. -fork=4]
# Starts from the committed corpus; new inputs go to fuzz/findings/TARGET/corpus
# and faults (crash-*, leak-*, timeout-*, oom-*) to fuzz/findings/TARGET/.
# Add what a fault teaches to fuzz/corpus/TARGET once it is mended.
set -euo pipefail
cd "$(dirname "$0")/.."
. fuzz/common.sh
if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh TARGET SECONDS [libFuzzer options]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
max_len=$(fuzz_max_len "$target")
fuzz_build
findings=fuzz/findings/$target
mkdir -p "$findings/corpus"
dict=()
[ -f "fuzz/$target.dict" ] && dict=(-dict="fuzz/$target.dict")
exec "$fuzz_build_dir/fuzz/$target" -max_total_time="$seconds" -max_len="$max_len" \
  "${fuzz_limits[@]}" "${dict[@]}" -artifact_prefix="$findings/" -print_final_stats=1 "$@" \
  "$findings/corpus" "fuzz/corpus/$target"
