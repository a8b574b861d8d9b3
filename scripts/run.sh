#!/usr/bin/env bash
# Installs what is missing, builds the optimised game and its data directory
# (build/release/game: scripts, generated textures, sounds and song, and the
# object database that the builder script fills), and runs the game on it
# (under a virtual display when there is none). An optional first argument
# names another data directory.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DENGINE_TESTS=OFF -DENGINE_BENCH=OFF
cmake --build build/release -j "$(nproc)"
cmake --build build/release --target game_content
EXE=build/release/quillmere
DATA="${1:-build/release/game}"
# Without a sound card SDL's audio output would fail to open.
if [ -z "${SDL_AUDIODRIVER:-}" ] && ! compgen -G "/dev/snd/pcm*" >/dev/null; then
  export SDL_AUDIODRIVER=dummy
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$EXE" "$DATA"
fi
exec "$EXE" "$DATA"
