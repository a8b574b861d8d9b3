#!/usr/bin/env bash
# Builds the fuzz build (clang, libFuzzer, AddressSanitizer + UBSan) and runs
# the fuzz targets with their seeds:
#
#   scripts/fuzz.sh [target] [seconds]
#
# Without a target (or with "all") every target runs, one after the other,
# for the given time (60 s each by default); several targets may be named,
# separated by commas. FUZZ_PARALLEL=n runs n targets at once. Each target keeps its growing corpus in build/fuzz/corpus/<target>
# between runs. Crashes, hangs and allocations beyond the bound are left in
# the findings folder named at the end, with each target's log; minimise
# one with `build/fuzz/fuzz/fuzz_<target> -minimize_crash=1 <file>` and keep
# it under fuzz/regressions/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
TARGET="${1:-all}"
SECONDS_EACH="${2:-60}"
PARALLEL="${FUZZ_PARALLEL:-1}"
BUILD=build/fuzz

bash scripts/setup.sh
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DENGINE_SANITIZE=ON -DENGINE_FUZZ=ON -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF >/dev/null
ninja -C "$BUILD" -j "${FUZZ_BUILD_JOBS:-3}" fuzz_all

ALL=()
for f in fuzz/targets/*.cpp; do
  ALL+=("$(basename "$f" .cpp)")
done
if [ "$TARGET" = "all" ]; then
  TARGETS=("${ALL[@]}")
else
  IFS=',' read -r -a TARGETS <<<"$TARGET"
  for t in "${TARGETS[@]}"; do
    if [ ! -x "$BUILD/fuzz/fuzz_$t" ]; then
      echo "fuzz: no target '$t' (have: ${ALL[*]})" >&2
      exit 2
    fi
  done
fi

FINDINGS="$BUILD/findings/$(date -u +%Y%m%d-%H%M%S)"
mkdir -p "$FINDINGS"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export SDL_AUDIODRIVER=dummy
# The targets write their inputs to files (and the SQL target to a database):
# memory-backed storage keeps that from dominating each run.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

run_target() {
  local t="$1"
  local corpus="$BUILD/corpus/$t"
  mkdir -p "$corpus" "$FINDINGS/$t"
  local dirs=("$corpus" "$BUILD/fuzz/seeds/$t")
  if [ -d "fuzz/regressions/$t" ]; then
    dirs+=("fuzz/regressions/$t")
  fi
  # New inputs go to the first folder only; seeds and regressions stay.
  "$BUILD/fuzz/fuzz_$t" "${dirs[@]}" \
    -max_total_time="$SECONDS_EACH" -timeout=5 -rss_limit_mb=512 -malloc_limit_mb=256 \
    -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$FINDINGS/$t/" \
    >"$FINDINGS/$t.log" 2>&1 || true
  local execs cov
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$FINDINGS/$t.log" | grep -o '[0-9]*$' || true)"
  cov="$(grep -o 'cov: [0-9]*' "$FINDINGS/$t.log" | tail -1 | grep -o '[0-9]*' || true)"
  local found
  found="$(find "$FINDINGS/$t" -type f | wc -l)"
  printf '%-16s executions %-10s cov %-6s findings %s\n' "$t" "${execs:-?}" "${cov:-?}" "$found" | tee -a "$FINDINGS/summary.txt"
}

running=0
for t in "${TARGETS[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$PARALLEL" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

echo "fuzz: findings and logs in $FINDINGS"
if find "$FINDINGS" -mindepth 2 -type f | grep -q .; then
  echo "fuzz: inputs that failed:"
  find "$FINDINGS" -mindepth 2 -type f | sort
  exit 1
fi
