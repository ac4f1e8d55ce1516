#!/usr/bin/env bash
# Start-up and exit of asm2rom against a minimal Qt 6 chooser and zenity,
# under one private Xvfb, alternating the three in every round.
#   bench/gui_bench.sh [ROUNDS]      (default 7)
# Reported per program, median over the rounds: process start to the chooser
# mapped (from the X server's map event); confirm to exit, from the start of
# `xdotool key Return` (which includes xdotool's own start) and from the
# chooser's unmap event (the program's own share); peak resident memory (GNU time).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}

scripts/setup.sh bench
cmake --preset app >/dev/null
cmake --build --preset app -j"$(nproc)" --target asm2rom >/dev/null
cmake --preset bench -DASM2ROM_GUI=ON >/dev/null
cmake --build --preset bench -j"$(nproc)" --target minimal_qt_chooser bench_xevents >/dev/null

asm2rom=$PWD/build/app/src/app/asm2rom
minimal=$PWD/build/bench/bench/minimal_qt_chooser
xevents=$PWD/build/bench/bench/bench_xevents
source scripts/xdrive.sh

work=$(mktemp -d)
trap 'xdrive_stop_x; rm -rf "$work"' EXIT
xdrive_start_x
"$xevents" >"$work/x.log" &
logger=$!
for _ in $(seq 100); do grep -q '^ready$' "$work/x.log" && break; sleep 0.05; done

now_us() { local t=${EPOCHREALTIME/./}; echo "$t"; }

# run NAME TITLE STYLE COMMAND...: one start, choose, exit; appends "start_ms exit_ms rss_kb" to $work/NAME.
# STYLE: qt, gtk or win, how a person types a path into that chooser.
run() {
  local name=$1 title=$2 style=$3; shift 3
  cp samples/sprite.asm "$work/t.asm"
  local lines_before t0 t1 t2 win map_us
  lines_before=$(wc -l <"$work/x.log")
  t0=$(now_us)
  /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 &
  local pid=$!
  win=$(xdrive_wait_window "$title" 20)
  [[ -n $win ]] || { echo "$name: no chooser" >&2; kill "$pid"; return 1; }
  local map_line chooser_id
  map_line=$(tail -n +"$((lines_before + 1))" "$work/x.log" | grep -m1 " map .* $title\$")
  map_us=$(cut -d' ' -f1 <<<"$map_line")
  chooser_id=$(cut -d' ' -f3 <<<"$map_line")
  xdotool windowfocus --sync "$win"
  xdrive_settle
  if [[ $style == gtk ]]; then
    # GTK opens its location field on the first "/" and drops what comes meanwhile.
    xdotool key ctrl+l
    xdrive_settle
    xdotool type --delay 1 -- "$work/t.asm"
  elif [[ $style == win ]]; then
    # The system's dialog fills its folder view after it appears.
    sleep 1
    xdotool type --delay 2 -- "Z:${work//\//\\}\\t.asm"
  else
    xdotool type --delay 1 -- "$work/"
    xdrive_settle
    xdotool key Return
    xdrive_settle
    xdotool type --delay 1 -- "t.asm"
  fi
  xdrive_settle
  t1=$(now_us)
  xdotool key Return
  # A run that does not end is stopped, not waited for forever.
  (sleep 20; kill "$pid" 2>/dev/null) &
  local watchdog=$! code=0
  wait "$pid" || code=$?
  t2=$(now_us)
  kill "$watchdog" 2>/dev/null
  [[ $code == 0 ]] || { echo "$name: exit code $code" >&2; return 1; }
  # The chooser closing, as the X server saw it: confirmation without xdotool's own start-up.
  local closed_us
  closed_us=$(tail -n +"$((lines_before + 1))" "$work/x.log" | grep -m1 " unmap $chooser_id\$" | cut -d' ' -f1 || true)
  [[ -n $closed_us ]] || closed_us=$t1
  echo "$(( (map_us - t0) / 1000 )) $(( (t2 - t1) / 1000 )) $(cat "$work/rss") $(( (t2 - closed_us) / 1000 ))" >>"$work/result.$name"
}

# The Windows build under Wine, when it is built (scripts/test-windows.sh):
# in a fresh prefix whose server stays up, so that only the program's own
# start is timed, not Wine's.
exe=$PWD/build/windows/src/app/asm2rom.exe
programs=(asm2rom minimal_qt zenity)
if [[ -f $exe ]]; then
  export WINEPREFIX=$work/prefix WINEDEBUG=-all
  env -u DISPLAY /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver64 -w
  /usr/lib/wine/wineserver64 -p
  trap '/usr/lib/wine/wineserver64 -k 2>/dev/null; xdrive_stop_x; rm -rf "$work"' EXIT
  cp "$exe" "$work/asm2rom.exe"
  programs+=(asm2rom.exe)
fi

for i in $(seq "$rounds"); do
  run asm2rom "Select a file to convert" qt "$asm2rom"
  run minimal_qt "Select a file to convert" qt "$minimal"
  run zenity "Select a file to convert" gtk zenity --file-selection --title "Select a file to convert"
  [[ -f $exe ]] && run asm2rom.exe "Select a file to convert" win /usr/lib/wine/wine64 "$work/asm2rom.exe"
  echo "round $i done" >&2
done
kill "$logger"

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
printf '%-12s %18s %18s %18s %14s\n' program "start->chooser ms" "Return->exit ms" "chooser gone->exit" "peak RSS MB"
for name in "${programs[@]}"; do
  start=$(cut -d' ' -f1 "$work/result.$name" | median)
  exit_ms=$(cut -d' ' -f2 "$work/result.$name" | median)
  rss=$(cut -d' ' -f3 "$work/result.$name" | median)
  gone=$(cut -d' ' -f4 "$work/result.$name" | median)
  printf '%-12s %18s %18s %18s %14s\n' "$name" "$start" "$exit_ms" "$gone" "$(awk -v k="$rss" 'BEGIN{printf "%.1f", k/1024}')"
  case $name in
    asm2rom) asm2rom_start=$start asm2rom_rss=$rss ;;
    minimal_qt) minimal_qt_start=$start ;;
    zenity) zenity_start=$start zenity_rss=$rss ;;
  esac
done
[[ -f $exe ]] && echo "asm2rom.exe: $(stat -c %s "$exe") bytes (statically linked)"
awk -v a="$asm2rom_start" -v m="$minimal_qt_start" -v z="$zenity_start" -v ar="$asm2rom_rss" -v zr="$zenity_rss" 'BEGIN {
  printf "asm2rom/zenity start %.2f (goal <= 0.4), asm2rom/minimal Qt start %.2f (goal <= 1.2), asm2rom/zenity RSS %.2f (goal <= 0.6)\n", a/z, a/m, ar/zr }'
