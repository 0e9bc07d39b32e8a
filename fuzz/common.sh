# Shared by the fuzz scripts: the clang build with the fuzz targets and the
# limits each target runs under. Sourced with the repository as the working
# directory; ZOETRA_FUZZ_BUILD chooses the build directory.
fuzz_build_dir=${ZOETRA_FUZZ_BUILD:-build-fuzz}
fuzz_targets=(fuzz_targa fuzz_anim fuzz_roundtrip fuzz_pictures fuzz_flic fuzz_colours)

# Largest input worth trying: a Targa file holds at most about 5 MB of useful
# data, but everything a header can ask for shows up well below 1 MB; an
# animation walk needs a few frames, not whole files; an edit list of 64 KB
# already makes a dozen busy pictures; the FLIC writer's edits fill its
# eight frames well within 4 KB.
fuzz_max_len() {
  case "$1" in
    fuzz_targa) echo 1048576 ;;
    fuzz_anim) echo 262144 ;;
    fuzz_roundtrip) echo 65536 ;;
    fuzz_pictures) echo 262144 ;;
    fuzz_flic) echo 4096 ;;
    fuzz_colours) echo 65536 ;;
    *) echo "unknown fuzz target: $1" >&2; return 1 ;;
  esac
}

# Any single allocation above 256 MB, a process above 1 GB or an input taking
# over 30 s counts as a fault.
fuzz_limits=(-rss_limit_mb=1024 -malloc_limit_mb=256 -timeout=30)

fuzz_build() {
  . tools/jobs.sh
  tools/setup.sh clang-14 libclang-rt-14-dev
  local cxx=clang++-14
  command -v "$cxx" >/dev/null || cxx=clang++
  cmake -S . -B "$fuzz_build_dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZOETRA_BUILD_FUZZ=ON -DZOETRA_SANITIZE=ON -DZOETRA_BUILD_TESTS=OFF -DZOETRA_BUILD_VIEW=OFF \
    -DZOETRA_WERROR=ON \
    >/dev/null
  cmake --build "$fuzz_build_dir" -j "$(zoetra_jobs)" \
    --target "${fuzz_targets[@]}" zoetra-fuzz-seeds
}
