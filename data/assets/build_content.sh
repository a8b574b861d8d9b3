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
# The sanitized build's leak report is about the program, not the data, and
# the display library's own allocations would fail the build: leak checks
# stay off here whatever the caller asked for (the last setting wins).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
LOG="$OUT/build_content.log"
# The program's video start opens the display once to probe it and closes
# it again; a server left to reset when its last client goes can refuse the
# connection that follows, so the server never resets.
run() {
  if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$@"
  else
    "$@"
  fi
}
# On a heavily loaded machine the program may still start without a window
# (so without a renderer), and the builder stops with "the window cannot be
# opened"; each new attempt starts again from a fresh database, a little
# later, and every attempt's output is kept.
: >"$LOG.all"
for attempt in 1 2 3 4 5; do
  fresh_db
  if run "$EXE" "$OUT" --build >"$LOG" 2>&1 && grep -qx "built" "$LOG"; then
    rm -f "$LOG.all"
    exit 0
  fi
  { echo "-- attempt $attempt"; cat "$LOG"; } >>"$LOG.all"
  if [ "$attempt" -lt 5 ]; then
    sleep "$attempt"
  fi
done
cat "$LOG.all" >&2
echo "build_content: the builder script failed; see above" >&2
rm -f "$DB"
exit 1
