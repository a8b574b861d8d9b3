#!/usr/bin/env bash
# Creates the object database of the data directory OUT: the sqlite3 shell
# makes a fresh file with the two tables, then the built program runs the
# builder script (main.lua with the argument "--build"), which saves the
# content pack and the sample level. Without a display it runs under a
# virtual one.
# Usage: build_content.sh PROGRAM OUT
set -euo pipefail
EXE="$1"; OUT="$2"
HERE="$(cd "$(dirname "$0")" && pwd)"
DB="$OUT/sqlite.db"
# A fresh file with the two tables.
fresh_db() {
  rm -f "$DB" "$DB.tmp"
  sqlite3 "$DB.tmp" < "$HERE/schema.sql"
  mv "$DB.tmp" "$DB"
}
export SDL_AUDIODRIVER="${SDL_AUDIODRIVER:-dummy}"
# The sanitized build's leak report is about the program, not the data.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
LOG="$OUT/build_content.log"
run() {
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1024x768x24" "$@"
  else
    "$@"
  fi
}
# On a heavily loaded machine the program now and then starts without a
# window (so without a renderer), and the builder stops with "the window
# cannot be opened"; each new attempt starts again from a fresh database.
for attempt in 1 2 3; do
  fresh_db
  if run "$EXE" "$OUT" --build >"$LOG" 2>&1 && grep -qx "built" "$LOG"; then
    exit 0
  fi
done
cat "$LOG" >&2
echo "build_content: the builder script failed; see above" >&2
rm -f "$DB"
exit 1
