#!/usr/bin/env bash
# Installs what the web page's build and its browser test need when missing:
# Emscripten, Chromium, Node.js and npm from Debian, and puppeteer-core from
# npm (told not to download a browser: the test drives the system's Chromium).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh emscripten chromium nodejs npm python3
if [ ! -f tests/web/node_modules/puppeteer-core/package.json ]; then
  (cd tests/web && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --no-audit --no-fund --loglevel=error)
fi
