#!/usr/bin/env bash
# Installs what the web page's build and its browser test need when missing:
# Emscripten, Chromium, Node.js and npm from Debian, dpkg-dev (whose
# dpkg-source unpacks the page's libraries from Debian's source packages),
# the page's muxer (mediabunny) and puppeteer-core from npm (told not to
# download a browser: the test drives the system's Chromium).
# The page builds each library at the version of its installed -dev
# package; a -dev package whose source the mirror no longer has is upgraded
# to the mirror's version, so that the page and zoetra-view still run the
# same code.
set -euo pipefail
cd "$(dirname "$0")/.."
# By command rather than package: a Node.js from elsewhere may bring its own npm.
packages=()
for need in emcc:emscripten chromium:chromium node:nodejs npm:npm python3:python3 \
  dpkg-source:dpkg-dev; do
  command -v "${need%%:*}" >/dev/null || packages+=("${need#*:}")
done
tools/setup.sh "${packages[@]}"
# Where tools/web.sh fetches the sources, so that its build reuses the lists
# read here. Without the mirror this says nothing: the build says why.
sources=${ZOETRA_WASM_BUILD:-build/wasm}/debian-sources
if stale=$(tools/web-sources.sh --stale "$sources" 2>/dev/null) && [ -n "$stale" ]; then
  mapfile -t stale <<<"$stale"
  echo "Upgrading ${stale[*]} to the mirror's version: the mirror no longer has the installed one's source"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --only-upgrade "${stale[@]}"
fi
if [ ! -f web/node_modules/mediabunny/package.json ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi
if [ ! -f tests/web/node_modules/puppeteer-core/package.json ]; then
  (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
