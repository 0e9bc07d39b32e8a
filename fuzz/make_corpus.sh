#!/usr/bin/env bash
# Rebuilds the made-up seeds of fuzz/corpus and copies in the sample Targa
# pictures of tests/data/targa/tga (or of the folder given), each behind the
# byte that fuzz_targa reads as its dither choice. Inputs the fuzzer found
# (cov-*, finding-*) are left alone.
#   fuzz/make_corpus.sh [TARGA_FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."
. fuzz/common.sh
samples=${1:-tests/data/targa/tga}
fuzz_build
"$fuzz_build_dir/fuzz/zoetra-fuzz-seeds" fuzz/corpus
# The large right-to-left and 32-bit samples are left out: the 32-bit one
# stands for them, and the corpus stays small.
for file in "$samples"/*.tga; do
  name=$(basename "$file" .tga)
  case "$name" in
    rgb32rle_*) continue ;;
  esac
  { printf '\0'; cat "$file"; } >"fuzz/corpus/fuzz_targa/$name.bin"
  case "$name" in
    *rgb_tl_rle | *rgba_bl_raw) { printf '\1'; cat "$file"; } \
      >"fuzz/corpus/fuzz_targa/${name}_dither.bin" ;;
  esac
done
du -sh fuzz/corpus/*
