#!/usr/bin/env bash
# Fuzzes the XM loader and player for a bounded time (default 300 s):
#   scripts/fuzz.sh [seconds]
# A clang build of its own in build/fuzz. Inputs that fail are written to
# build/fuzz/findings; keep each as a small file in tests/audio/xm_regressions,
# where the ordinary tests replay it.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN="${1:-300}"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENGINE_FUZZ=ON -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF
cmake --build build/fuzz --target fuzz_xm
mkdir -p build/fuzz/corpus build/fuzz/findings
python3 fuzz/xm_seeds.py build/fuzz/seeds
cp tests/audio/xm_regressions/*.xm build/fuzz/seeds/ 2>/dev/null || true
build/fuzz/fuzz/fuzz_xm -max_total_time="$SECONDS_TO_RUN" -rss_limit_mb=2048 -max_len=65536 -timeout=10 \
  -artifact_prefix=build/fuzz/findings/ build/fuzz/corpus build/fuzz/seeds
