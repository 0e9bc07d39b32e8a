#!/usr/bin/env bash
# Fails when a module includes a header of a module it may not use. The
# arrows are those of the module libraries in CMake:
#   common <- targa <- picture; common, picture <- palette;
#   common, targa, picture, palette, anim <- driver, web;
#   common, palette, anim <- share;  common, targa, palette, anim, share <- view, web
set -euo pipefail
cd "$(dirname "$0")/.."
declare -A allowed=(
  [common]="common"
  [targa]="common targa"
  [picture]="common targa picture"
  [palette]="common picture palette"
  [anim]="common anim"
  [driver]="common targa picture palette anim driver"
  [share]="common palette anim share"
  [view]="common targa palette anim share view"
  [web]="common targa picture palette anim driver share web"
)
status=0
for module in "${!allowed[@]}"; do
  [ -d "$module" ] || continue
  while IFS=: read -r file line include; do
    used=${include#*\"}
    used=${used%%/*}
    if [[ " ${allowed[$module]} " != *" $used "* ]]; then
      echo "$file:$line: $module may not include $used/ ($include)" >&2
      status=1
    fi
  done < <(grep -rnoE '#include "[a-z_]+/[^"]*"' "$module" --include='*.h' --include='*.cpp' || true)
done
[ "$status" -eq 0 ] && echo "module includes keep to their layers"
exit "$status"
