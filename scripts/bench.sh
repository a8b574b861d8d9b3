#!/usr/bin/env bash
# Builds the benchmarks optimised and without sanitizers in a tree of their
# own (build/bench), runs every benchmark program, or the programs and cases
# matching a filter (a regular expression over program names, else over case
# names), with repetitions, and prints one table: each hot path with the
# project's time, its peer's time and their ratio (medians), then how the
# scaling cases grow over their sizes. The pairs and the scaling cases are
# listed in bench/pairs.txt.
#
#   bash scripts/bench.sh [filter]
#
# BENCH_REPETITIONS (default 5) sets the repetitions, BENCH_JOBS (default 4)
# the build jobs. Raw results stay in build/bench/results/. The script ends
# non-zero when a program fails or any case reports an error (each named).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$(pwd)"
# Programs that draw need a display; give them a virtual one when there is
# none.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" bash "$0" "$@"
fi
FILTER="${1:-}"
REPS="${BENCH_REPETITIONS:-5}"
JOBS="${BENCH_JOBS:-4}"
OUT=build/bench/results

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_SANITIZE=OFF -DENGINE_TSAN=OFF \
  -DENGINE_FUZZ=OFF -DENGINE_TESTS=OFF -DENGINE_BENCH=ON >/dev/null

PROGRAMS=()
for src in bench/bench_*.cpp; do
  name="$(basename "$src" .cpp)"
  [ "$name" = bench_main ] && continue
  PROGRAMS+=("$name")
done

# Programs named by the filter run whole; otherwise the filter picks cases
# in every program.
SELECTED=()
CASE_FILTER=""
if [ -n "$FILTER" ]; then
  for p in "${PROGRAMS[@]}"; do
    if [[ "$p" =~ $FILTER ]]; then
      SELECTED+=("$p")
    fi
  done
  if [ "${#SELECTED[@]}" -eq 0 ]; then
    SELECTED=("${PROGRAMS[@]}")
    CASE_FILTER="$FILTER"
  fi
else
  SELECTED=("${PROGRAMS[@]}")
fi

cmake --build build/bench -j "$JOBS" --target "${SELECTED[@]}"

rm -rf "$OUT"
mkdir -p "$OUT"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
failed=()
for p in "${SELECTED[@]}"; do
  exe="build/bench/bench/$p"
  args=(--benchmark_repetitions="$REPS" --benchmark_report_aggregates_only=true
        --benchmark_out="$ROOT/$OUT/$p.json" --benchmark_out_format=json)
  if [ -n "$CASE_FILTER" ]; then
    if ! "$exe" --benchmark_list_tests=true --benchmark_filter="$CASE_FILTER" 2>/dev/null | grep -q .; then
      continue
    fi
    args+=(--benchmark_filter="$CASE_FILTER")
  fi
  echo "== $p" >&2
  # Each program from its own empty directory: none may depend on where it
  # is started.
  run_dir="$(mktemp -d)"
  if ! (cd "$run_dir" && "$ROOT/$exe" "${args[@]}" >"$ROOT/$OUT/$p.log" 2>&1); then
    failed+=("$p")
  fi
  rm -rf "$run_dir"
done

# The table ends non-zero, naming each case, when any case reported an
# error: such a case has no time, and would otherwise pass as merely absent.
table=0
python3 scripts/bench_table.py --pairs bench/pairs.txt "$OUT"/*.json || table=$?
if [ "${#failed[@]}" -gt 0 ]; then
  echo "failed: ${failed[*]} (logs in $OUT)" >&2
fi
if [ "${#failed[@]}" -gt 0 ] || [ "$table" -ne 0 ]; then
  exit 1
fi
