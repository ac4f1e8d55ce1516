#!/usr/bin/env bash
# The chooser's preview as the cursor moves down a folder of tables, one Down
# key at a time, under a private Xvfb (Qt's xcb platform):
#   bench/preview_bench.sh [COUNT]     (default 1000 tables)
# The program (bench/PreviewBench.cpp) is copied into a fresh folder, writes
# the tables there and opens the program's own form, whose chooser opens in
# the program's folder as asm2rom's does. Prints, per step, the time from the
# key sent to the end of the paint that shows that step's table, and the
# median, 90th percentile, maximum and the steps over one frame (16 ms).
# KEEP=FILE keeps the per-step lines in FILE.
set -euo pipefail
cd "$(dirname "$0")/.."
count=${1:-1000}

cmake --preset bench -DASM2ROM_GUI=ON >/dev/null
cmake --build --preset bench -j2 --target preview_bench >/dev/null
source scripts/xdrive.sh

work=$(mktemp -d)
trap 'xdrive_stop_x; rm -rf "$work"' EXIT
mkdir "$work/tables" "$work/home"
cp build/bench/bench/preview_bench "$work/tables/"
xdrive_start_x
# A home of its own: no settings or icon folders of the user's.
out=$(HOME=$work/home QT_QPA_PLATFORM=xcb timeout 300 "$work/tables/preview_bench" "$count")
[[ -n ${KEEP:-} ]] && grep '^step ' <<<"$out" >"$KEEP"
grep -v '^step ' <<<"$out"
