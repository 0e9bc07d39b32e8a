#!/usr/bin/env bash
# Runs every fuzz target once over each input of its committed corpus (no
# new inputs are made): any crash, sanitizer report, leak, time-out or
# oversized allocation fails the run. CI runs this.
set -euo pipefail
cd "$(dirname "$0")/.."
. fuzz/common.sh
fuzz_build
shopt -s nullglob
for target in "${fuzz_targets[@]}"; do
  inputs=(fuzz/corpus/"$target"/*)
  if [ ${#inputs[@]} -eq 0 ]; then
    echo "$target: no inputs in fuzz/corpus/$target" >&2
    exit 1
  fi
  echo "$target: ${#inputs[@]} inputs"
  "$fuzz_build_dir/fuzz/$target" -max_len="$(fuzz_max_len "$target")" "${fuzz_limits[@]}" \
    "${inputs[@]}" >"$fuzz_build_dir/$target.log" 2>&1 || {
    tail -n 60 "$fuzz_build_dir/$target.log"
    echo "$target failed; the whole log is in $fuzz_build_dir/$target.log" >&2
    exit 1
  }
done
echo "every fuzz corpus passes"
