#!/usr/bin/env bash
# Assembles the runnable data directory OUT from the sources in data/ and the
# generators beside this script: scripts and settings are copied, textures,
# sounds and the song are generated. The object database is made by
# build_content.sh, which needs the built program.
# Usage: assemble.sh DATA_SOURCE_DIR TOOLS_DIR OUT
set -euo pipefail
SRC="$1"; TOOLS="$2"; OUT="$3"
HERE="$(cd "$(dirname "$0")" && pwd)"
mkdir -p "$OUT"
# Scripts and settings: every .lua and .cfg of the data folder, and its
# scripts/ folder when there is one.
find "$SRC" -maxdepth 1 -type f \( -name '*.lua' -o -name '*.cfg' \) -exec cp -f {} "$OUT/" \;
if [ -d "$SRC/scripts" ]; then
  rm -rf "$OUT/scripts"
  cp -r "$SRC/scripts" "$OUT/scripts"
fi
bash "$HERE/make_textures.sh" "$OUT"
bash "$HERE/make_sounds.sh" "$OUT"
python3 "$HERE/make_music.py" "$TOOLS" "$OUT"
