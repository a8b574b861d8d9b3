#!/usr/bin/env bash
# Builds the fuzz build (clang, libFuzzer, AddressSanitizer + UBSan) and runs
# the fuzz targets with their seeds:
#
#   scripts/fuzz.sh [target] [seconds]
#
# Without a target (or with "all") every target runs for the given time
# (60 s each by default), two at a time; several targets may be named,
# separated by commas. FUZZ_PARALLEL=n runs n targets at once instead. Each
# target keeps its growing corpus in build/fuzz/corpus/<target> between runs,
# and runs in an empty working directory of its own (build/fuzz/work/<target>),
# so that a relative path from an input names nothing of the source tree.
#
# FUZZ_KEEP_GOING=1 (the default for "all") runs each target in libFuzzer's
# fork mode, one worker at a time, past crashes, time-outs and allocations
# beyond the bound: every finding is kept and the target fuzzes on to its
# time. FUZZ_KEEP_GOING=0 stops a target at its first finding.
#
# Crashes, hangs, allocations beyond the bound and inputs slower than 2 s
# (slow-unit-*) are left in the findings folder named at the end, with each
# target's log and a summary of each target's executions and coverage.
# A slow unit or a time-out is timed on a machine as loaded as the run made
# it: once every target has run, each is run again alone, and only one
# still at or over its target's bound alone (slow, or timing out) is a
# finding; the others are moved to slow-under-load/<target>/ or
# timeout-under-load/<target>/ in the findings folder and listed, and do
# not fail the run. Minimise a finding with
# `build/fuzz/fuzz/fuzz_<target> -minimize_crash=1 <file>` and keep it
# under fuzz/regressions/<target>/.
#
# A target that cannot run (no program, no seeds, libFuzzer refusing to
# start, a run that executed nothing or ended in error leaving no input) is
# named at the end with the reason, and the script ends non-zero, as it
# does for any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT="$PWD"
TARGET="${1:-all}"
SECONDS_EACH="${2:-60}"
PARALLEL="${FUZZ_PARALLEL:-2}"
if [ "$TARGET" = "all" ]; then
  KEEP_GOING="${FUZZ_KEEP_GOING:-1}"
else
  KEEP_GOING="${FUZZ_KEEP_GOING:-0}"
fi
BUILD="$ROOT/build/fuzz"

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
# ASan's default quarantine (256 MB) under the 512 MB RSS bound ends long
# runs with a false out-of-memory finding.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1:quarantine_size_mb=64}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/fuzz/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export SDL_AUDIODRIVER=dummy
# The targets that read the sample game's scripts find them here, whatever
# their working directory.
export ENGINE_SOURCE_DIR="$ROOT"
# The targets write their inputs to files (and the SQL target to a database):
# memory-backed storage keeps that from dominating each run.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

# Why target $1 could not run ($2), for the end of the script.
cannot_run() {
  echo "$2" >"$FINDINGS/$1.cannot-run"
  printf '%-22s cannot run: %s\n' "$1" "$2" | tee -a "$FINDINGS/summary.txt"
}

# The options every target runs with.
COMMON=(-timeout=5 -report_slow_units=2 -rss_limit_mb=512 -malloc_limit_mb=256 -close_fd_mask=1)

# A target may set options of its own (fuzz/targets/<target>.options: one
# line of options, and lines starting with '#' saying what they follow),
# given after the common ones, which they override. Prints that line.
own_options() {
  if [ -f "$ROOT/fuzz/targets/$1.options" ]; then
    grep -v -e '^[[:space:]]*#' -e '^[[:space:]]*$' "$ROOT/fuzz/targets/$1.options" | head -1 || true
  fi
}

run_target() {
  local t="$1"
  local corpus="$BUILD/corpus/$t"
  local work="$BUILD/work/$t"
  local seeds="$BUILD/fuzz/seeds/$t"
  rm -rf "$work"
  mkdir -p "$corpus" "$FINDINGS/$t" "$work"
  # Every target has seeds made by the engine's writers: without them the
  # run would start from nothing (or libFuzzer refuse the missing folder).
  if [ ! -x "$BUILD/fuzz/fuzz_$t" ]; then
    cannot_run "$t" "no program $BUILD/fuzz/fuzz_$t"
    return 0
  fi
  if [ -z "$(find "$seeds" -type f -print -quit 2>/dev/null)" ]; then
    cannot_run "$t" "no seeds in $seeds (fuzz/seeds/make_seeds.cpp makes them)"
    return 0
  fi
  local dirs=("$corpus" "$seeds")
  if [ -d "$ROOT/fuzz/regressions/$t" ]; then
    dirs+=("$ROOT/fuzz/regressions/$t")
  fi
  local own=()
  read -r -a own < <(own_options "$t") || true
  # A seed longer than the target's length limit would be cut short.
  local o long
  for o in "${own[@]}"; do
    case "$o" in
      -max_len=*)
        long="$(find "$seeds" -type f -size +"${o#-max_len=}"c | wc -l)"
        if [ "$long" -gt 0 ]; then
          echo "fuzz: $t: $long seeds longer than ${o#-} are cut short" >&2
        fi
        ;;
    esac
  done
  local mode=()
  if [ "$KEEP_GOING" = "1" ]; then
    mode=(-fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1)
  fi
  # New inputs go to the first folder only; seeds and regressions stay.
  # Every path is absolute: the target runs in its own working directory.
  local status=0
  (cd "$work" && "$BUILD/fuzz/fuzz_$t" "${dirs[@]}" "${mode[@]}" \
    -max_total_time="$SECONDS_EACH" "${COMMON[@]}" \
    -print_final_stats=1 -artifact_prefix="$FINDINGS/$t/" "${own[@]}" \
    >"$FINDINGS/$t.log" 2>&1) || status=$?
  local execs cov
  # The last status line: "#<runs> NEW cov: ..." alone, "#<runs>: cov: ..."
  # from the fork mode's parent (its workers' final statistics stay in
  # their own logs).
  execs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$FINDINGS/$t.log" | grep -o '[0-9]*$' | tail -1 || true)"
  if [ -z "$execs" ]; then
    execs="$(grep -o '^#[0-9]*: cov' "$FINDINGS/$t.log" | tail -1 | grep -o '[0-9]*' || true)"
  fi
  cov="$(grep -o 'cov: [0-9]*' "$FINDINGS/$t.log" | tail -1 | grep -o '[0-9]*' || true)"
  local found slow
  found="$(find "$FINDINGS/$t" -type f | wc -l)"
  slow="$(find "$FINDINGS/$t" -type f -name 'slow-unit-*' | wc -l)"
  # A run that executed nothing fuzzed nothing: libFuzzer refused an option
  # or a folder, or the target failed before its first input. One that
  # ended in error without leaving an input failed where no input shows
  # why. The log says which.
  if [ "$status" -ne 0 ] && [ "$found" -eq 0 ]; then
    if [ "${execs:-0}" -eq 0 ]; then
      cannot_run "$t" "libFuzzer ended with status $status before its first input (see $FINDINGS/$t.log)"
    else
      cannot_run "$t" "libFuzzer ended with status $status after $execs inputs, leaving none (see $FINDINGS/$t.log)"
    fi
  elif [ "${execs:-0}" -eq 0 ] && [ "$found" -eq 0 ]; then
    cannot_run "$t" "no input executed (see $FINDINGS/$t.log)"
  else
    printf '%-22s executions %-10s cov %-6s findings %s (slow %s)\n' "$t" "${execs:-?}" "${cov:-?}" "$found" "$slow" | tee -a "$FINDINGS/summary.txt"
  fi
  touch "$FINDINGS/$t.done"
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

# A target whose run stopped before its summary (the shell's own error)
# counts as one that could not run.
for t in "${TARGETS[@]}"; do
  if [ ! -f "$FINDINGS/$t.done" ] && [ ! -f "$FINDINGS/$t.cannot-run" ]; then
    cannot_run "$t" "its run stopped before its summary (the error is above; its log, if any: $FINDINGS/$t.log)"
  fi
done

# Slow unit or time-out $2 of target $1, run again now that nothing else of
# this run runs: after the smallest seed has paid for the process's
# start-up, three times in one process, the quickest being the unit's own
# time (the others may meet a burst of the machine's load). Under the
# target's bound (-report_slow_units, its own or the common one) the unit
# was slow only under load and is moved to slow-under-load/<target>/, or
# timeout-under-load/<target>/ for a time-out. At or over the bound, at or
# over the target's -timeout, or when the run ends in error (a time-out
# alone among them), it stays a finding: a time-out as slow alone as a
# slow unit is one. Either way the summary says so.
replay_unit() {
  local t="$1" unit="$2"
  local own=()
  read -r -a own < <(own_options "$t") || true
  local o bound=2 timeout=5
  for o in "${COMMON[@]}" "${own[@]}"; do
    case "$o" in
      -report_slow_units=*) bound="${o#-report_slow_units=}" ;;
      -timeout=*) timeout="${o#-timeout=}" ;;
    esac
  done
  local under="slow-under-load" what="slow"
  case "${unit##*/}" in
    timeout-*) under="timeout-under-load" what="timed out" ;;
  esac
  local warm work="$BUILD/work/$t"
  local inputs=()
  warm="$(find "$BUILD/fuzz/seeds/$t" -type f -printf '%s %p\n' 2>/dev/null | sort -n | head -1 | cut -d' ' -f2-)"
  if [ -n "$warm" ]; then
    inputs+=("$warm")
  fi
  inputs+=("$unit" "$unit" "$unit")
  mkdir -p "$work"
  local log="$FINDINGS/$t.replay-${unit##*/}.log"
  local status=0
  # Inputs named one by one are run, not fuzzed; anything they leave goes
  # to the working directory, not the findings.
  (cd "$work" && "$BUILD/fuzz/fuzz_$t" "${COMMON[@]}" "${own[@]}" -artifact_prefix="$work/replay-" \
    "${inputs[@]}" </dev/null >"$log" 2>&1) || status=$?
  local ms
  ms="$(grep -F "Executed $unit in " "$log" | grep -o '[0-9]* ms$' | grep -o '[0-9]*' | sort -n | head -1 || true)"
  if [ "$status" -ne 0 ] && grep -q 'ERROR: libFuzzer: timeout' "$log"; then
    printf '%-22s %s: times out alone (time-out %s s, see %s)\n' "$t" "${unit##*/}" "$timeout" "$log" | tee -a "$FINDINGS/summary.txt"
  elif [ "$status" -ne 0 ] || [ -z "$ms" ]; then
    printf '%-22s %s: alone, its run ended with status %s (see %s)\n' "$t" "${unit##*/}" "$status" "$log" | tee -a "$FINDINGS/summary.txt"
  elif [ "$ms" -ge $((timeout * 1000)) ]; then
    printf '%-22s %s: times out alone, %s ms (time-out %s s)\n' "$t" "${unit##*/}" "$ms" "$timeout" | tee -a "$FINDINGS/summary.txt"
  elif [ "$ms" -ge $((bound * 1000)) ]; then
    printf '%-22s %s: slow alone, %s ms (bound %s s)\n' "$t" "${unit##*/}" "$ms" "$bound" | tee -a "$FINDINGS/summary.txt"
  else
    mkdir -p "$FINDINGS/$under/$t"
    mv "$unit" "$FINDINGS/$under/$t/"
    printf '%-22s %s: %s under load only, %s ms alone (bound %s s)\n' "$t" "${unit##*/}" "$what" "$ms" "$bound" | tee -a "$FINDINGS/summary.txt"
  fi
}

for t in "${TARGETS[@]}"; do
  if [ -d "$FINDINGS/$t" ]; then
    while IFS= read -r unit; do
      replay_unit "$t" "$unit"
    done < <(find "$FINDINGS/$t" -type f \( -name 'slow-unit-*' -o -name 'timeout-*' \) | sort)
  fi
done

echo "fuzz: findings and logs in $FINDINGS"
failed=0
if [ -d "$FINDINGS/slow-under-load" ]; then
  echo "fuzz: inputs slow only under load (each under its bound alone):"
  find "$FINDINGS/slow-under-load" -type f | sort
fi
if [ -d "$FINDINGS/timeout-under-load" ]; then
  echo "fuzz: inputs that timed out only under load (each under its bound alone):"
  find "$FINDINGS/timeout-under-load" -type f | sort
fi
if find "$FINDINGS" -mindepth 2 -type f -not -path "$FINDINGS/slow-under-load/*" \
  -not -path "$FINDINGS/timeout-under-load/*" | grep -q .; then
  echo "fuzz: inputs that failed:"
  find "$FINDINGS" -mindepth 2 -type f -not -path "$FINDINGS/slow-under-load/*" \
    -not -path "$FINDINGS/timeout-under-load/*" | sort
  failed=1
fi
unrun=()
for t in "${TARGETS[@]}"; do
  if [ -f "$FINDINGS/$t.cannot-run" ]; then
    unrun+=("$t")
  fi
done
if [ "${#unrun[@]}" -gt 0 ]; then
  echo "fuzz: targets that could not run: ${unrun[*]}" >&2
  for t in "${unrun[@]}"; do
    echo "  $t: $(cat "$FINDINGS/$t.cannot-run")" >&2
  done
  failed=1
fi
exit "$failed"
