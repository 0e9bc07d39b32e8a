#!/usr/bin/env bash
# Holds the README's set-up to the scripts it describes: its first fenced
# block is the two set-up commands, and it names every Debian package that
# tools/setup.sh and tools/web-setup.sh install.
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
first=$(awk '/^```/ { if (open) exit; open = 1; next } open' README.md)
if [ "$first" != $'tools/demo.sh\ntools/test.sh' ]; then
  echo "README.md: the first fenced block is not tools/demo.sh and tools/test.sh:" >&2
  echo "$first" >&2
  status=1
fi
# The package names of setup.sh's list and of web-setup.sh's command:package pairs.
packages=$(sed -n '/^needed=(/,/)/p' tools/setup.sh | tr ' ()' '\n\n\n' | grep -E '^[a-z0-9][a-z0-9.+-]+$' || true)
packages+=$'\n'$(sed -n '/^for need in/,/; do$/p' tools/web-setup.sh | grep -o '[a-z0-9-]*:[a-z0-9-]*' |
  cut -d: -f2)
for package in $packages; do
  [ "$package" != needed ] || continue
  if ! grep -qE "(^|[^a-z0-9.+-])$(printf '%s' "$package" | sed 's/[+.]/\\&/g')([^a-z0-9.+-]|$)" README.md; then
    echo "README.md does not name the package $package that set-up installs" >&2
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "the README's set-up names the two commands and every package they install"
exit "$status"
