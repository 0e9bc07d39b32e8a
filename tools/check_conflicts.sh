#!/usr/bin/env bash
# Fails when a tracked file still holds the markers of an unresolved merge.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files=$(git ls-files)
else
  files=$(find . -type f -not -path './build*' -not -path './.git/*')
fi
status=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  if grep -InE '^(<<<<<<<( |$)|=======$|>>>>>>>( |$))' "$file" /dev/null; then status=1; fi
done <<<"$files"
[ "$status" -eq 0 ] && echo "no merge conflict markers in the tracked files"
exit "$status"
