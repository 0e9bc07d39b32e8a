#!/usr/bin/env bash
# Installs the Debian packages the build needs when any is missing.
set -euo pipefail
# libsdl2-dev for zoetra-view's player (libx11-dev, which it brings, to pass
# over an X error of SDL's own); xvfb, xdotool and imagemagick for its
# tests, which open real windows on an X server of their own. For export:
# FFmpeg's libraries, libvpx (WebM's encoder, called directly), libwebp,
# libimagequant and giflib to build it (the web page builds its own
# copies); ffmpeg, Pillow and libwebp's tools to check what it writes. povray and its examples render the frames of the
# converter's test of a real renderer's output.
needed=(cmake g++ make libgtest-dev libpng-dev libdeflate-dev groff libsdl2-dev libx11-dev xvfb xdotool imagemagick
  pkg-config libavformat-dev libavcodec-dev libavfilter-dev libswscale-dev libavutil-dev libvpx-dev
  libwebp-dev libimagequant-dev libgif-dev ffmpeg python3-pil webp povray povray-examples "$@")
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
