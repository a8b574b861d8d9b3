#!/usr/bin/env bash
# Makes the game's sounds with sox into OUT/sounds, as 16-bit PCM WAV.
# -R (repeatable) and -D (no dither) make two runs byte-identical.
set -euo pipefail
OUT="$1"
mkdir -p "$OUT/sounds"
SOX=(sox -R -D -n -r 22050 -b 16 -e signed-integer -c 1)
# The jump: a rising chirp.
"${SOX[@]}" "$OUT/sounds/jump.wav" synth 0.25 sine 300-900 fade 0 0.25 0.2 vol 0.8
# Placing or clearing a block: a short low knock.
"${SOX[@]}" "$OUT/sounds/place.wav" synth 0.08 square 160 fade 0 0.08 0.06 vol 0.5
