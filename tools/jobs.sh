# Sourced by the build scripts: how many jobs a build or test run takes.
# ZOETRA_JOBS when set; else the processors, at most 8, so that a shared
# machine keeps room for others.
zoetra_jobs() {
  if [ -n "${ZOETRA_JOBS:-}" ]; then
    echo "$ZOETRA_JOBS"
    return
  fi
  local n
  n=$(nproc 2>/dev/null || echo 2)
  [ "$n" -le 8 ] || n=8
  echo "$n"
}
