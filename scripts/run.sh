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
echo "the sample table is copied next to the program and picked in the chooser, as a person would."
scripts/setup.sh demo
source scripts/xdrive.sh
xdrive_start_x
trap xdrive_stop_x EXIT
file=$(dirname "$exe")/sample.asm
cp samples/sprite.asm "$file"
echo
echo "== $file before =="
cat "$file"
"$exe" 2>/dev/null &
pid=$!
chooser=$(xdrive_wait_window 'Select a file to convert' 20)
[[ -n $chooser ]] || { echo "The chooser did not appear." >&2; kill "$pid"; exit 1; }
xdrive_type_path "$chooser" "$file"
xdrive_wait_exit "$pid" 20
echo "== after (asm2rom exited with $XDRIVE_EXIT) =="
cat "$file"
