#!/usr/bin/env bash
# Installs the Debian packages the build needs when any is missing.
set -euo pipefail
# libsdl2-dev for zoetra-view's player; xvfb, xdotool and imagemagick for its
# tests, which open real windows on an X server of their own.
needed=(cmake g++ make libgtest-dev libpng-dev groff libsdl2-dev xvfb xdotool imagemagick "$@")
missing=()
for pkg in "${needed[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
fi
