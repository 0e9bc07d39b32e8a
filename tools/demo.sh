#!/usr/bin/env bash
# Builds the converter and zoetra-view, writes the demo pictures and turns
# them into demo/MOVIE.FLI.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/jobs.sh
tools/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(zoetra_jobs)" --target zoetra zoetra-view zoetra-demo-frames >/dev/null
build/zoetra-demo-frames demo 24
build/zoetra 'demo/frame*' demo/movie /speed=67   # 15 frames a second

