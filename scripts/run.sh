#!/usr/bin/env bash
# Sets up, builds and starts asm2rom.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
cmake --preset app >/dev/null
cmake --build --preset app -j"$(nproc)" --target asm2rom
exe=$PWD/build/app/src/app/asm2rom

if [[ -n ${DISPLAY:-}${WAYLAND_DISPLAY:-} ]]; then
  exec "$exe"
fi

# No screen here: show the program at work on a virtual one instead.
echo "There is no display (neither DISPLAY nor WAYLAND_DISPLAY is set), so asm2rom cannot open"
echo "its file chooser on your screen. Showing it at work under a virtual X server instead:"
echo "the sample table is copied next to the program and picked in the chooser, as a screen reader picks it."
scripts/setup.sh demo
source scripts/xdrive.sh
xdrive_start_x
session=$(mktemp -d)
trap 'xdrive_stop_x; rm -rf "$session"' EXIT
file=$(dirname "$exe")/sample.asm
cp samples/sprite.asm "$file"
echo
echo "== $file before =="
cat "$file"
# Picked as a screen reader picks it (tests/e2e/session.sh): every step waits
# on the chooser's own events, not on a guess of how long it takes.
env -u NO_AT_BRIDGE QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
  dbus-run-session -- bash tests/e2e/session.sh "$session" "choose:$file" -- "$exe" 2>"$session/bus.err" || true
if [[ ! -s $session/exit || $(cat "$session/exit") == none || -s $session/drive.err ]]; then
  echo "The chooser could not be driven: $(cat "$session/drive.err" "$session/app.err" "$session/bus.err" 2>/dev/null)" >&2
  exit 1
fi
echo "== after (asm2rom exited with $(cat "$session/exit")) =="
cat "$file"
