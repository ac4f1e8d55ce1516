#!/usr/bin/env bash
# Start-up, listing and exit of asm2rom against a minimal Qt 6 chooser and
# zenity, under one private Xvfb, alternating the programs in every round, on
# desktops as users have them.
#   bench/gui_bench.sh [ROUNDS]      (default 7)
# Every program runs with a home folder of its own and opens its chooser in
# the same folder (asm2rom's own; the minimal program's current folder;
# zenity's --filename=DIR/). Desktop states:
#   clean         an empty home; the file is then picked and confirmed
#   icons         a user icon folder without a cache (~/.local/share/icons/hicolor)
#   gnome         XDG_CURRENT_DESKTOP=GNOME, that icon folder, 2,000 files in the folder
#   last_visited  Qt's last visited folder (~/.config/QtProject.conf) holds 20,000 files
#   big           100,000 files in the folder (1,000,000 as well with HUGE=1)
#   slow          5,000 files in a folder where each stat of a file takes 1 ms
#                 (a preloaded shim, as on a network share or a FUSE mount)
# Reported per state and program, median over the rounds: start to the chooser
# mapped (from the X server's map event); start to idle (Escape is sent as the
# chooser maps; the program can take it only once its GUI thread is free, so
# this is start to idle plus the exit); in the clean state also confirm to exit
# (from the chooser's unmap event) and peak resident memory. In the slow state
# idle is when the chooser takes keys (a typed name), which the user waits for
# there. In the big states a chooser lists its folder partly on other threads, so Escape at
# once would end it before its list is whole: there the idle column is start to
# "settled", the last moment the program used the CPU, once it has used none
# for half a second (read from /proc), and Escape is sent only then.
# STATES="clean big" runs only the states named.
# Every program runs with a session bus, as on a desktop (NO_BUS=1: without).
# ASM2ROM=path times another build of the program (an installed one, or one
# built without a feature) as "packaged", beside this one in every part.
# The Windows build, when built, runs under Wine on an Xvfb of its own with a
# small window manager (evilwm: without one Wine waits 2 s whenever a window
# closes), beside a minimal item-dialog program built here. Then, under
# headless sway (windows floating, as stacking desktops place them), asm2rom
# and the minimal Qt chooser in the clean state: start to chooser mapped from
# the compositor's own window event, and peak memory with the chooser listed.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-7}
# WINE_ROUNDS (default 4 × ROUNDS) for the Windows build; PARTS="x11 wine wayland" picks what runs.
wine_rounds=${WINE_ROUNDS:-$((rounds * 4))}
parts=${PARTS:-x11 wine wayland}

scripts/setup.sh bench
cmake --preset app >/dev/null
cmake --build --preset app -j"$(nproc)" --target asm2rom >/dev/null
cmake --preset bench -DASM2ROM_GUI=ON >/dev/null
cmake --build --preset bench -j"$(nproc)" --target minimal_qt_chooser bench_xevents slow_stat >/dev/null

built=$PWD/build/app/src/app/asm2rom
minimal=$PWD/build/bench/bench/minimal_qt_chooser
xevents=$PWD/build/bench/bench/bench_xevents
slow_stat=$PWD/build/bench/bench/libslow_stat.so
packaged=${ASM2ROM:-}
title="Select a file to convert"
source scripts/xdrive.sh
# Typing into other programs' choosers, which tell nothing of when they have
# taken a key in, the benchmark pauses as a person does; its figures are read
# from the X server's events and from the moment after the typing.
bench_pause() { sleep 0.3; }

work=$(mktemp -d)
trap 'xdrive_stop_x; xdrive_stop_wayland; kill ${bus_pid:-} 2>/dev/null; rm -rf "$work"' EXIT
xdrive_start_x
"$xevents" >"$work/x.log" &
logger=$!
for _ in $(seq 100); do grep -q '^ready$' "$work/x.log" && break; sleep 0.05; done
if [[ ${NO_BUS:-0} != 1 ]]; then
  bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  export DBUS_SESSION_BUS_ADDRESS=${bus%%$'\n'*}
  bus_pid=${bus##*$'\n'}
fi

now_us() { local t=${EPOCHREALTIME/./}; echo "$t"; }

# new_line LOG SKIP PATTERN: the first line of LOG after its first SKIP lines
# that matches PATTERN, waited for up to 20 s; nothing if none came.
new_line() {
  local line
  for _ in $(seq 2000); do
    line=$(tail -n +"$(($2 + 1))" "$1" | grep -m1 -- "$3" || true)
    [[ -n $line ]] && break
    sleep 0.01
  done
  echo "$line"
}

# A folder per state, the program copied into it as a user would have it.
make_state() {
  local state=$1 dir=$work/$state
  mkdir -p "$dir/home" "$dir/folder"
  cp "$built" "$dir/folder/asm2rom"
  [[ -n $packaged ]] && cp "$packaged" "$dir/folder/asm2rom-packaged"
  if [[ $state != clean ]]; then
    # What Wine, browsers' web apps and games leave: a few icons, no icon-theme.cache.
    for size in 16x16 32x32 48x48 256x256; do
      mkdir -p "$dir/home/.local/share/icons/hicolor/$size/apps"
      printf '\x89PNG\r\n\x1a\n' >"$dir/home/.local/share/icons/hicolor/$size/apps/some-web-app.png"
    done
  fi
  [[ $state == gnome ]] && (cd "$dir/folder" && seq -f 'file%05g.dat' 2000 | xargs touch)
  case $state in
    big) (cd "$dir/folder" && seq -f 'file%06g.asm' 100000 | xargs touch) ;;
    huge) (cd "$dir/folder" && seq -f 'file%07g.asm' 1000000 | xargs touch) ;;
    slow) (cd "$dir/folder" && seq -f 'file%05g.asm' 5000 | xargs touch) ;;
  esac
  if [[ $state == last_visited ]]; then
    mkdir -p "$dir/big" "$dir/home/.config"
    (cd "$dir/big" && seq -f 'file%05g.dat' 20000 | xargs touch)
    printf '[FileDialog]\nlastVisited=file://%s\n' "$dir/big" >"$dir/home/.config/QtProject.conf"
  fi
}

# run STATE NAME STYLE COMMAND...: one start; appends "map_ms idle_ms rss_kb gone_ms" to $work/result.STATE.NAME.
# STYLE: how the chooser is answered: qt/gtk/win (type the file, Return) or cancel (Escape at once).
run() {
  local state=$1 name=$2 style=$3; shift 3
  local dir=$work/$state xlog=${RUN_XLOG:-$work/x.log}
  cp samples/sprite.asm "$dir/folder/t.asm"
  local lines_before t0 t1 t2 map_line map_us chooser_id pid
  lines_before=$(wc -l <"$xlog")
  t0=$(now_us)
  (cd "$dir/folder" && exec env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME -u XDG_CURRENT_DESKTOP \
    HOME="$dir/home" ${desktop:+XDG_CURRENT_DESKTOP=$desktop} \
    ${slow:+SLOW_FOLDER=$dir/folder LD_PRELOAD=$slow_stat} /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1) &
  pid=$!
  map_line=$(new_line "$xlog" "$lines_before" " map .* $title\$")
  [[ -n $map_line ]] || { echo "$state/$name: no chooser" >&2; kill "$pid"; return 1; }
  map_us=$(cut -d' ' -f1 <<<"$map_line")
  chooser_id=$(cut -d' ' -f3 <<<"$map_line")
  xdotool windowfocus --sync "$chooser_id" 2>/dev/null || true
  case $style in
    cancel) xdotool key Escape ;;
    settle)
      # Settled: the last moment the program (all its threads) used the CPU,
      # once it has used none for half a second; then Escape.
      local program ticks last_ticks=-1 last_change quiet_since now fields
      program=$(pgrep -P "$pid" | head -1)
      last_change=$(now_us)
      quiet_since=$last_change
      for _ in $(seq 30000); do
        [[ -r /proc/$program/stat ]] || break
        read -r fields </proc/"$program"/stat
        fields=${fields##*) }
        read -ra fields <<<"$fields"
        ticks=$((fields[11] + fields[12]))
        now=$(now_us)
        if ((ticks != last_ticks)); then
          last_ticks=$ticks
          last_change=$now
          quiet_since=$now
        elif ((now - quiet_since > 500000)); then
          break
        fi
        sleep 0.01
      done
      settled_ms=$(( (last_change - t0) / 1000 ))
      xdotool key Escape
      ;;
    gtk)
      bench_pause
      xdotool type --delay 1 -- "t.asm"
      bench_pause
      ;;
    win)
      sleep 1
      xdotool type --delay 2 -- "t.asm"
      bench_pause
      ;;
    *)
      bench_pause
      xdotool type --delay 1 -- "t.asm"
      bench_pause
      ;;
  esac
  t1=$(now_us)
  [[ $style == cancel || $style == settle ]] || xdotool key Return
  (sleep 60; kill "$pid" 2>/dev/null) &
  local watchdog=$!
  wait "$pid" || true
  t2=$(now_us)
  kill "$watchdog" 2>/dev/null || true
  local closed_us
  closed_us=$(tail -n +"$((lines_before + 1))" "$xlog" | grep -m1 " unmap $chooser_id\$" | cut -d' ' -f1 || true)
  [[ -n $closed_us ]] || closed_us=$t1
  # GNU time puts "Command exited with non-zero status" first when the chooser was cancelled.
  [[ ${RUN_UNTIMED:-0} == 1 ]] && return 0
  local idle_ms=$(( (t2 - t0) / 1000 ))
  [[ $style == settle ]] && idle_ms=$settled_ms
  echo "$(( (map_us - t0) / 1000 )) $idle_ms $(tail -1 "$work/rss") $(( (t2 - closed_us) / 1000 ))" \
    >>"$work/result.$state.$name"
}

# The Windows build under Wine, when it is built (scripts/test-windows.sh): in
# a fresh prefix whose server stays up, so that only the program's own start
# is timed, not Wine's. Clean state only; see the Wine rounds below.
exe=$PWD/build/windows/src/app/asm2rom.exe
wine_pids=()
[[ " $parts " == *" wine "* ]] || exe=/nonexistent
if [[ -f $exe ]]; then
  scripts/setup.sh windows
  x86_64-w64-mingw32-g++-posix -O2 -mwindows -static bench/MinimalItemDialog.cpp -o "$work/minimal_item_dialog.exe" \
    -lole32 -luuid -lshell32
  wine_dpyfile=$work/wine.display
  Xvfb -displayfd 3 -screen 0 2560x1440x24 -nolisten tcp 3>"$wine_dpyfile" >/dev/null 2>&1 &
  wine_pids+=($!)
  for _ in $(seq 100); do [[ -s $wine_dpyfile ]] && break; sleep 0.05; done
  wine_display=:$(cat "$wine_dpyfile")
  DISPLAY=$wine_display evilwm >/dev/null 2>&1 &
  wine_pids+=($!)
  DISPLAY=$wine_display "$xevents" >"$work/xw.log" &
  wine_pids+=($!)
  for _ in $(seq 100); do grep -q '^ready$' "$work/xw.log" && break; sleep 0.05; done
  export WINEPREFIX=$work/prefix WINEDEBUG=-all
  env -u DISPLAY /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver64 -w
  /usr/lib/wine/wineserver64 -p
  trap '/usr/lib/wine/wineserver64 -k 2>/dev/null; kill "${wine_pids[@]}" ${bus_pid:-} 2>/dev/null; xdrive_stop_x; xdrive_stop_wayland;
        rm -rf "$work"' EXIT
fi

states=(${STATES:-clean icons gnome last_visited big slow})
[[ ${HUGE:-0} == 1 ]] && states+=(huge)
for state in "${states[@]}"; do make_state "$state"; done
[[ -f $exe ]] && cp "$exe" "$work/clean/folder/asm2rom.exe" && cp "$work/minimal_item_dialog.exe" "$work/clean/folder/"
x11_rounds=$rounds
[[ " $parts " == *" x11 "* ]] || x11_rounds=0
for i in $(seq "$x11_rounds"); do
  for state in "${states[@]}"; do
    desktop=
    [[ $state == gnome ]] && desktop=GNOME
    style=cancel
    [[ $state == clean ]] && style=qt
    case $state in big | huge) style=settle ;; esac
    folder=$work/$state/folder
    slow=
    [[ $state == slow ]] && slow=1
    run "$state" asm2rom "$style" "$folder/asm2rom"
    [[ -n $packaged ]] && run "$state" packaged "$style" "$folder/asm2rom-packaged"
    run "$state" minimal_qt "$style" "$minimal"
    case $state in big | huge | slow) continue ;; esac
    gstyle=$style
    [[ $state == clean ]] && gstyle=gtk
    run "$state" zenity "$gstyle" zenity --file-selection --title "$title" --filename="$folder/"
  done
  echo "round $i done" >&2
done

# Wine: its own rounds, as the two programs differ by a few per cent at most
# and each start varies by more. Round 0 is not timed: the first program
# started in a fresh prefix, whichever it is, waits about 2 s for Wine.
if [[ -f $exe ]]; then
  for i in $(seq 0 "$wine_rounds"); do
    # Each first in every other round: the first of a round finds Wine's files less warm.
    wine_programs=(asm2rom.exe minimal_item_dialog.exe)
    ((i % 2)) || wine_programs=(minimal_item_dialog.exe asm2rom.exe)
    for program in "${wine_programs[@]}"; do
      name=asm2rom.exe
      [[ $program == minimal_item_dialog.exe ]] && name=item_dialog
      DISPLAY=$wine_display RUN_XLOG=$work/xw.log RUN_UNTIMED=$((i == 0)) \
        run clean "$name" win /usr/lib/wine/wine64 "$work/clean/folder/$program"
    done
  done
  echo "wine: $wine_rounds rounds done" >&2
fi
kill "$logger"

# Wayland: one headless sway, asm2rom and the minimal Qt chooser alternating.
# run_wayland NAME COMMAND...: one start as the session's user; appends
# "map_ms rss_kb" to $work/result.wayland.NAME. The program is ended a second
# after its chooser mapped, listed and idle by then.
xdrive_start_wayland 'for_window [app_id=".*"] floating enable'
xdrive_start_window_log "$work/wl.log"
wl=$work/wayland
mkdir -p "$wl/folder" "$wl/home.asm2rom" "$wl/home.packaged" "$wl/home.minimal_qt" "$wl/home.minimal_qt_nodeco"
cp "$built" "$wl/folder/asm2rom"
[[ -n $packaged ]] && cp "$packaged" "$wl/folder/asm2rom-packaged"
cp samples/sprite.asm "$wl/folder/t.asm"
xdrive_give "$wl"
chmod 755 "$work"  # for the session's user to reach its folder
run_wayland() {
  local name=$1 lines_before t0 line pid app_pid
  shift
  lines_before=$(wc -l <"$work/wl.log")
  t0=$(now_us)
  (cd "$wl/folder" && exec "${XDRIVE_AS_USER[@]}" env -i PATH=/usr/bin:/bin HOME="$wl/home.$name" LANG="${LANG:-C.UTF-8}" \
    XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" ${wl_bus:+DBUS_SESSION_BUS_ADDRESS=$wl_bus} \
    ${nodeco:+QT_WAYLAND_DISABLE_WINDOWDECORATION=1} \
    /usr/bin/time -f %M -o "$wl/rss" "$@" >/dev/null 2>&1) &
  pid=$!
  line=$(new_line "$work/wl.log" "$lines_before" "\"name\": \"$title\"")
  [[ -n $line ]] || { echo "wayland/$name: no chooser" >&2; kill "$pid"; return 1; }
  app_pid=$(sed -E 's/.*"pid": ([0-9]+).*/\1/' <<<"$line")
  sleep 1
  kill "$app_pid"
  wait "$pid" || true
  echo "$(( (${line%% *} - t0) / 1000 )) $(tail -1 "$wl/rss")" >>"$work/result.wayland.$name"
}
wayland_rounds=$rounds
[[ " $parts " == *" wayland "* ]] || wayland_rounds=0
# The session's own bus (a bus of root's would refuse the session's user).
if ((wayland_rounds)) && [[ ${NO_BUS:-0} != 1 ]]; then
  wl_busout=$("${XDRIVE_AS_USER[@]}" dbus-daemon --session --fork --print-address=1 --print-pid=1)
  wl_bus=${wl_busout%%$'\n'*}
fi
for i in $(seq "$wayland_rounds"); do
  run_wayland asm2rom ./asm2rom
  [[ -n $packaged ]] && run_wayland packaged ./asm2rom-packaged
  run_wayland minimal_qt "$minimal"
  # Qt's chooser with the decoration setting asm2rom gives itself where the compositor decorates.
  nodeco=1 run_wayland minimal_qt_nodeco "$minimal"
done
[[ -n ${wl_busout:-} ]] && kill "${wl_busout##*$'\n'}" 2>/dev/null
xdrive_stop_wayland

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
col() { cut -d' ' -f"$2" "$work/result.$1" | median; }
printf '%-13s %-12s %10s %10s %10s %10s\n' state program "mapped ms" "idle ms" "RSS MB" "gone->exit"
for state in "${states[@]}"; do
  for result in "$work"/result."$state".*; do
    [[ -f $result ]] || continue
    name=${result##*.$state.}
    printf '%-13s %-12s %10s %10s %10s %10s\n' "$state" "$name" "$(col "$state.$name" 1)" "$(col "$state.$name" 2)" \
      "$(awk -v k="$(col "$state.$name" 3)" 'BEGIN{printf "%.1f", k/1024}')" "$(col "$state.$name" 4)"
  done
done
ratio() { awk -v a="$(col "$1" "$3")" -v b="$(col "$2" "$3")" 'BEGIN{printf "%.2f", a/b}'; }
if ((x11_rounds)); then
[[ -f $work/result.clean.asm2rom ]] && echo "clean: mapped asm2rom/zenity $(ratio clean.asm2rom clean.zenity 1), asm2rom/minimal Qt $(ratio clean.asm2rom clean.minimal_qt 1) (goal <= 0.75); RSS asm2rom/zenity $(ratio clean.asm2rom clean.zenity 3) (goal <= 0.35), asm2rom $(awk -v k="$(col clean.asm2rom 3)" 'BEGIN{printf "%.1f", k/1024}') MB (goal <= 33)"
[[ -f $work/result.icons.asm2rom ]] && echo "icons: mapped asm2rom/zenity $(ratio icons.asm2rom icons.zenity 1) (goal <= 0.3), asm2rom/minimal Qt $(ratio icons.asm2rom icons.minimal_qt 1) (goal <= 0.7)"
[[ -f $work/result.gnome.asm2rom ]] && echo "gnome: idle asm2rom/minimal Qt $(ratio gnome.asm2rom gnome.minimal_qt 2) (goal <= 0.05)"
[[ -f $work/result.last_visited.asm2rom ]] && echo "last_visited: idle asm2rom/minimal Qt $(ratio last_visited.asm2rom last_visited.minimal_qt 2) (goal <= 0.15)"
for state in big slow huge; do
  [[ -f $work/result.$state.asm2rom ]] || continue
  what=settled
  [[ $state == slow ]] && what=idle
  echo "$state: $what asm2rom $(col "$state.asm2rom" 2) ms, minimal Qt $(col "$state.minimal_qt" 2) ms:" \
    "$(ratio "$state.asm2rom" "$state.minimal_qt" 2)×" \
    "$(case $state in big) echo '(goal <= 0.05, peak <= 50 MB)' ;; huge) echo '(goal <= 150 MB)' ;;
       slow) echo '(goal: the list, and a typed name taken, within 300 ms)' ;; esac)"
done
fi
if ((wayland_rounds)); then
for name in asm2rom packaged minimal_qt minimal_qt_nodeco; do
  [[ -f $work/result.wayland.$name ]] || continue
  printf '%-13s %-12s %10s %10s %10s\n' wayland "$name" "$(col "wayland.$name" 1)" - \
    "$(awk -v k="$(col "wayland.$name" 2)" 'BEGIN{printf "%.1f", k/1024}')"
done
echo "wayland: mapped asm2rom/minimal Qt $(ratio wayland.asm2rom wayland.minimal_qt 1) (goal <= 0.5)," \
  "with the same decoration setting $(ratio wayland.asm2rom wayland.minimal_qt_nodeco 1) (goal <= 0.8);" \
  "peak RSS asm2rom $(awk -v k="$(col wayland.asm2rom 2)" 'BEGIN{printf "%.1f", k/1024}') MB (goal <= 33)"
fi
[[ -f $exe ]] && echo "wine: mapped asm2rom.exe/minimal item dialog $(ratio clean.asm2rom.exe clean.item_dialog 1) (goal <= 1.0)"
if [[ -n $packaged ]]; then
  ((x11_rounds)) && echo "built/packaged:" \
    "$([[ -f $work/result.clean.packaged ]] && echo "mapped $(ratio clean.asm2rom clean.packaged 1),")" \
    "$([[ -f $work/result.icons.packaged ]] && echo "icons state $(ratio icons.asm2rom icons.packaged 1)")" \
    "$([[ -f $work/result.big.packaged ]] && echo ", 100,000 files settled $(ratio big.asm2rom big.packaged 2)")"
  ((wayland_rounds)) && echo "built/packaged, Wayland: mapped $(ratio wayland.asm2rom wayland.packaged 1)"
fi
[[ -f $exe ]] && echo "asm2rom.exe: $(stat -c %s "$exe") bytes"
exit 0
