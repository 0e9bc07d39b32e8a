#!/usr/bin/env bash
# Fails when a Markdown file of the repository links a file that is not
# there (links to web pages and to anchors within a page not counted).
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
while IFS= read -r page; do
  while IFS= read -r target; do
    target=${target%%#*}
    [ -n "$target" ] || continue
    case $target in http://* | https://* | mailto:*) continue ;; esac
    if [ ! -e "$(dirname "$page")/$target" ]; then
      echo "$page: no $target" >&2
      status=1
    fi
  done < <(grep -o '](\([^) ]*\))' "$page" | sed 's/^](\(.*\))$/\1/')
done < <(git ls-files '*.md' 2>/dev/null | grep -v '/node_modules/' || find . -name '*.md' -not -path './build*')
[ "$status" -eq 0 ] && echo "every link of the Markdown files leads to a file"
exit "$status"
