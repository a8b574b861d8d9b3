#!/usr/bin/env bash
# Installs what is missing, builds the sanitized test build and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
JOBS="$(nproc)"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENGINE_SANITIZE=ON -DENGINE_TESTS=ON -DENGINE_BENCH=ON \
  -DENGINE_WERROR=ON
cmake --build build/test -j "$JOBS"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
CTEST=(ctest --test-dir build/test -j "$JOBS" --timeout 120 --output-on-failure)
# Tests that open windows need a display; give them a virtual one when there is none.
if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
  xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "${CTEST[@]}"
else
  "${CTEST[@]}"
fi

# The sample game end to end: the optimised program and its data directory,
# built as scripts/run.sh builds them, driven under a display, window manager
# and level server of the test's own.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF
cmake --build build/release -j "$JOBS"
cmake --build build/release --target game_content
python3 tests/e2e/game_e2e_test.py --exe build/release/quillmere --data build/release/game

# ThreadSanitizer: the audio stress tests alone, in a build of their own
# (main thread against audio thread: effect commands, sample changes and Ogg
# decoding against mix passes).
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DENGINE_TSAN=ON -DENGINE_TESTS=ON -DENGINE_BENCH=OFF
cmake --build build/tsan -j "$JOBS" --target test_audio_stress
ctest --test-dir build/tsan --timeout 300 --output-on-failure
