#!/usr/bin/env bash
# Installs what the web page's build and its browser test need when missing:
# Emscripten, Chromium, Node.js and npm from Debian, the page's muxer
# (mediabunny) and puppeteer-core from npm (told not to download a browser:
# the test drives the system's Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
# By command rather than package: a Node.js from elsewhere may bring its own npm.
packages=()
for need in emcc:emscripten chromium:chromium node:nodejs npm:npm python3:python3; do
  command -v "${need%%:*}" >/dev/null || packages+=("${need#*:}")
done
tools/setup.sh "${packages[@]}"
if [ ! -f web/node_modules/mediabunny/package.json ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error)
fi
if [ ! -f tests/web/node_modules/puppeteer-core/package.json ]; then
  (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
