#!/usr/bin/env bash
# The micro benchmarks (Google Benchmark): zoetra_bench times Targa decoding
# by kind of picture, key- and delta-frame encoding and the reader's frame
# decoding; zoetra_palette_bench the colour layer on 640 x 480 frames of the
# bench scene, plain and noisy. All in memory, REPETITIONS runs of each case
# with the cases interleaved at random; the table gives the median and the
# standard deviation of the time a case takes. The table goes to standard
# output and into this script's section of bench/README.md (bench/readme.sh).
#
#   bench/micro.sh                     build in build-bench/, 9 repetitions
#   REPETITIONS=5 BUILD_DIR=/tmp/b bench/micro.sh
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build-bench}
REPETITIONS=${REPETITIONS:-9}
tools/setup.sh libbenchmark-dev
. tools/jobs.sh
. bench/readme.sh
cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_BENCH=ON -DZOETRA_BUILD_TESTS=OFF \
  >/dev/null
cmake --build "$BUILD_DIR" -j "$(zoetra_jobs)" --target zoetra_bench zoetra_palette_bench >/dev/null
bench_start
results=$(mktemp -d)
for program in zoetra_bench zoetra_palette_bench; do
  "$BUILD_DIR/$program" --benchmark_repetitions="$REPETITIONS" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$results/$program.json"
done
report=$results/report.md
{
  bench_heading "Micro benchmarks" "Google Benchmark, $REPETITIONS repetitions of each case \
interleaved at random; the median time of one iteration, and the standard deviation."
  python3 - "$results"/zoetra_bench.json "$results"/zoetra_palette_bench.json <<'PY'
import json, sys
def text(seconds):
    for unit, scale in (('s', 1), ('ms', 1e-3), ('us', 1e-6), ('ns', 1e-9)):
        if seconds >= scale:
            return '%.3g %s' % (seconds / scale, unit)
    return '%.3g ns' % (seconds / 1e-9)
scales = {'ns': 1e-9, 'us': 1e-6, 'ms': 1e-3, 's': 1}
for path in sys.argv[1:]:
    runs = json.load(open(path))['benchmarks']
    cases = {}
    for run in runs:
        if run.get('run_type') != 'aggregate':
            continue
        cases.setdefault(run['run_name'], {})[run['aggregate_name']] = \
            run['real_time'] * scales[run['time_unit']]
    print('`%s`:' % path.rsplit('/', 1)[1][:-5])
    print()
    print('| case | median | standard deviation |')
    print('|---|---|---|')
    for name, values in sorted(cases.items()):
        print('| %s | %s | %s |' % (name, text(values['median']), text(values['stddev'])))
    print()
PY
} >"$report"
cat "$report"
bench_write micro "$report"
rm -rf "$results"
