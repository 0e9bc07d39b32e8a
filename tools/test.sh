#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
#   tools/test.sh             optimised build in build/, with the web page in build/web/
#                             and its test in the system's Chromium
#   tools/test.sh --sanitize  AddressSanitizer + UndefinedBehaviorSanitizer build in build-sanitize/
#   tools/test.sh --thread    ThreadSanitizer build in build-tsan/, the converter's tests and
#                             the Targa reader's concurrent ones (the threaded paths)
# Jobs: ZOETRA_JOBS, else the processors up to 8. ctest's whole output goes to
# DIR/test.log; the console gets its summary.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/jobs.sh
tools/setup.sh
dir=build
flags=(-DCMAKE_BUILD_TYPE=Release -DZOETRA_BUILD_WEB=ON)
jobs=$(zoetra_jobs)
case "${1:-}" in
  --sanitize)
    dir=build-sanitize
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZOETRA_SANITIZE=ON -DZOETRA_BUILD_WEB=OFF)
    ;;
  --thread)
    cmake -S . -B build-tsan -DZOETRA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DZOETRA_SANITIZE_THREAD=ON -DZOETRA_BUILD_VIEW=OFF >/dev/null
    cmake --build build-tsan -j "$jobs" --target zoetra zoetra_driver_tests zoetra_targa_tests
    export TSAN_OPTIONS="halt_on_error=1 ${TSAN_OPTIONS:-}"
    build-tsan/tests/driver/zoetra_driver_tests
    # Of the Targa reader's tests only those that decode on several threads
    # at once: the rest run on one, with nothing for the race detector.
    build-tsan/tests/targa/zoetra_targa_tests --gtest_filter='*Concurrent*'
    exit
    ;;
esac
[ "$dir" != build ] || tools/web-setup.sh
cmake -S . -B "$dir" -DZOETRA_WERROR=ON "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$jobs"
log="$dir/test.log"
status=0
ctest --test-dir "$dir" --output-on-failure -j "$jobs" >"$log" 2>&1 || status=$?
# The summary: ctest's closing lines, from its count of passed tests on
# (the failed tests' names included).
sed -n '/tests passed, /,$p' "$log"
if [ "$status" -ne 0 ]; then
  echo "tools/test.sh: tests failed; the whole output is in $log" >&2
else
  echo "the whole output is in $log"
fi
exit "$status"
