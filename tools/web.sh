#!/usr/bin/env bash
# Builds the web page with Emscripten into one self-contained folder that any
# static server can serve, offline included.
# Its configure step fetches the page's libraries from Debian's source
# packages into BUILD/debian-sources (tools/web-sources.sh), once a version.
#   tools/web.sh [OUT]     OUT defaults to build/web
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/jobs.sh
out=${1:-build/web}
build=${ZOETRA_WASM_BUILD:-build/wasm}
command -v emcmake >/dev/null || tools/setup.sh emscripten
# Debian's Emscripten runs its optimiser under the system Node.js, whose
# modules (acorn) live there. Make flags of a build that runs this are not ours.
unset MAKEFLAGS MFLAGS
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZOETRA_WERROR=ON \
  -DZOETRA_BUILD_TESTS=OFF -DZOETRA_BUILD_VIEW=OFF >/dev/null
cmake --build "$build" -j "$(zoetra_jobs)" --target zoetra_wasm >/dev/null
# The muxer the worker puts video into WebM and MP4 with, from npm.
if [ ! -f web/node_modules/mediabunny/package.json ]; then
  (cd web && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
mkdir -p "$out"
cp web/index.html web/style.css web/app.js web/player.js web/exporting.js web/making.js web/worker.js web/encoder.js "$build/web-core/zoetra.js" "$out/"
cp web/node_modules/mediabunny/dist/bundles/mediabunny.min.cjs "$out/mediabunny.js"
cp web/manifest.webmanifest web/icon.svg web/icon-192.png web/icon-512.png "$out/"
# The sample to try: the demo's scene, made by the converter itself. The
# build that runs this names its programs; otherwise they are built in build/.
converter=${ZOETRA_CONVERTER:-}
frames_tool=${ZOETRA_DEMO_FRAMES:-}
if [ -z "$converter" ] || [ -z "$frames_tool" ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build -j "$(zoetra_jobs)" --target zoetra zoetra-demo-frames >/dev/null
  converter=$PWD/build/zoetra
  frames_tool=$PWD/build/zoetra-demo-frames
fi
sample=$(mktemp -d)
trap 'rm -rf "$sample"' EXIT
"$frames_tool" "$sample" 16 >/dev/null
(cd "$sample" && "$converter" 'frame*' SAMPLE /speed=67 >/dev/null)
cp "$sample/SAMPLE.FLI" "$out/sample.fli"
# The service worker keeps every other file of the page, under a version
# that changes with any of them.
files=$(cd "$out" && ls | grep -v '^service-worker\.js$' | sort)
version=$(cd "$out" && cat $files | sha256sum | cut -c1-16)
list=$(printf "'%s', " $files)
sed -e "s/@VERSION@/$version/" -e "s/@FILES@/${list%, }/" web/service-worker.js >"$out/service-worker.js"
echo "web page in $out (serve it with: python3 -m http.server --bind 127.0.0.1 -d $out)"
