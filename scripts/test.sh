#!/usr/bin/env bash
# Installs what is missing, builds the sanitized test build and runs every test.
# Every stage runs even after an earlier one failed, so one failure does not
# hide another; the script exits non-zero at the end and names what failed.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh || { echo "test.sh: setup failed" >&2; exit 1; }
JOBS="$(nproc)"
failed=()

# stage NAME COMMAND...: runs the command, remembering NAME when it fails.
stage() {
  local name="$1"
  shift
  echo "== $name"
  if ! "$@"; then
    echo "test.sh: stage failed: $name" >&2
    failed+=("$name")
    return 1
  fi
}

# The compiler cache (every build tree compiles through ccache, see
# CMakeLists.txt) stays in the user's cache directory between runs, and one
# cache serves every checkout on the machine: paths below the checkout's
# parent are hashed relative to the build directory, and the working
# directory is not hashed, so a second checkout at another path reuses what
# the first compiled. Its size is raised (never lowered) to hold the
# sanitized, release and ThreadSanitizer trees together. A machine without a
# cache simply compiles everything.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$PWD")}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
if [ -z "${CCACHE_MAXSIZE:-}" ] && command -v ccache >/dev/null 2>&1 &&
  ! ccache -k max_size | awk '{ s = $1; sub(/i?B?$/, "", s); n = s + 0; u = substr(s, length(s));
    f = u == "T" ? 1024 : u == "G" ? 1 : u == "M" ? 1 / 1024 : u == "k" ? 1 / 1048576 : 1 / 1073741824;
    exit !(n == 0 || n * f >= 8) }'; then
  export CCACHE_MAXSIZE=8G
fi
# What this run took from the cache and what it compiled, shown after the
# builds.
mkdir -p build
export CCACHE_STATSLOG="$PWD/build/ccache-stats.log"
rm -f "$CCACHE_STATSLOG"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
CTEST=(ctest --test-dir build/test -j "$JOBS" --timeout 120 --output-on-failure)

# The release and ThreadSanitizer trees test nothing of the sanitized one,
# so they build from the start, beside it, at a lower priority: they take
# the cores the sanitized build and tests leave idle (serial steps, links,
# the tests' waits) and are ready when their stages come. Each prints its
# output when its stage comes and fails that stage as it would have failed
# on its own.
release_build() {
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF &&
    cmake --build build/release -j "$JOBS"
}
tsan_build() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENGINE_TSAN=ON -DENGINE_TESTS=ON -DENGINE_BENCH=OFF &&
    cmake --build build/tsan -j "$JOBS" --target test_audio_stress
}
# in_background LOG FUNCTION: runs it at nice 10, its output to LOG.
in_background() {
  (
    renice -n 10 "$BASHPID" >/dev/null
    "$2"
  ) >"$1" 2>&1 &
}
# finish PID LOG: waits for a background build, prints its output and
# returns its status.
finish() {
  local status=0
  wait "$1" || status=$?
  cat "$2"
  return "$status"
}
in_background build/release-build.log release_build
release_pid=$!
in_background build/tsan-build.log tsan_build
tsan_pid=$!

if stage "sanitized build" cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON \
  -DENGINE_TESTS=ON -DENGINE_BENCH=ON -DENGINE_WERROR=ON &&
  stage "sanitized build" cmake --build build/test -j "$JOBS"; then
  # Tests that open windows need a display; give them a virtual one when there is none.
  if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    stage "sanitized tests" xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "${CTEST[@]}"
  else
    stage "sanitized tests" "${CTEST[@]}"
  fi
fi

# The sample game end to end: the optimised program and its data directory,
# built as scripts/run.sh builds them, driven under a display, window manager
# and level server of the test's own. The object database is built here,
# not in the background: its builder runs the game under an xvfb-run of its
# own, which would race the test stage's for a free display number.
if stage "release build" finish "$release_pid" build/release-build.log &&
  stage "release build" cmake --build build/release --target game_content; then
  stage "end-to-end game test" python3 tests/e2e/game_e2e_test.py --exe build/release/quillmere --data build/release/game
fi

# ThreadSanitizer: the audio stress tests alone, in a build of their own
# (main thread against audio thread: effect commands, sample changes and Ogg
# decoding against mix passes).
if stage "ThreadSanitizer build" finish "$tsan_pid" build/tsan-build.log; then
  stage "ThreadSanitizer tests" ctest --test-dir build/tsan --timeout 300 --output-on-failure
fi

if command -v ccache >/dev/null 2>&1 && [ -s "$CCACHE_STATSLOG" ]; then
  echo "== compiler cache (this run)"
  ccache --show-log-stats || true
fi

if [ "${#failed[@]}" -gt 0 ]; then
  echo "test.sh: FAILED: $(printf '%s; ' "${failed[@]}")" >&2
  exit 1
fi
echo "test.sh: every stage passed"
