#!/usr/bin/env bash
# Fails when a file includes a header of a folder it may not use, when a
# folder of sources has no row, or when a row uses one below it. The arrows
# are those of the layer table in docs/layers.md, read from there: one row a
# folder, "| `name/` | a, b | why |".
set -euo pipefail
cd "$(dirname "$0")/.."
table=docs/layers.md
declare -A allowed=()
status=0
while IFS='|' read -r _ cell uses _; do
  [[ "$cell" =~ ^\ *\`([a-z_]+)/\`\ *$ ]] || continue
  folder=${BASH_REMATCH[1]}
  # A row names only itself and the rows above it: no cycles.
  for used in ${uses//,/ }; do
    if [ "$used" != "$folder" ] && [ -z "${allowed[$used]:-}" ]; then
      echo "$table: $folder/ may use $used/, which is not a row above it" >&2
      status=1
    fi
  done
  allowed[$folder]=" ${uses//,/ } "
done <"$table"
if [ "${#allowed[@]}" -eq 0 ]; then
  echo "$table: no layer table found" >&2
  exit 1
fi
# Every folder holding sources of ours has its row.
for dir in */; do
  dir=${dir%/}
  [ -n "${allowed[$dir]:-}" ] && continue
  case "$dir" in build* | docs | node_modules) continue ;; esac
  if [ -n "$(find "$dir" -path '*/node_modules' -prune -o \( -name '*.h' -o -name '*.cpp' \) -print -quit)" ]; then
    echo "$dir/: no row in $table" >&2
    status=1
  fi
done
for module in "${!allowed[@]}"; do
  [ -d "$module" ] || continue
  while IFS=: read -r file line include; do
    used=${include#*\"}
    used=${used%%/*}
    if [[ "${allowed[$module]}" != *" $used "* ]]; then
      echo "$file:$line: $module may not include $used/ ($include); see $table" >&2
      status=1
    fi
  done < <(grep -rnoE '#include "[a-z_]+/[^"]*"' "$module" --include='*.h' --include='*.cpp' \
             --exclude-dir=node_modules || true)
done
[ "$status" -eq 0 ] && echo "module includes keep to their layers ($table)"
exit "$status"
