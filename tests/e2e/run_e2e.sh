#!/usr/bin/env bash
# One end-to-end case of the real program on a private display, driven as a
# screen reader drives it (AT-SPI, tests/e2e/atspi_drive.py), with keys only
# where the case is about keys:
#   run_e2e.sh CASE x11|wayland ASM2ROM XEVENTS SAMPLE EXPECTED
# CASE names one row of the table of cases below (the function case_CASE).
# x11: a private Xvfb; the X server's own events show where windows were mapped.
# wayland: headless sway; its window events show which windows appeared.
# The session (its bus, the program, the driver) runs as an unprivileged user
# when we are root. Every case runs with a home folder of its own, which must
# hold nothing new afterwards.
set -uo pipefail
case_name=$1 display=$2 exe=$3 xevents=$4 sample=$5 expected=$6
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/xdrive.sh
source "$here/../../scripts/xdrive.sh"

skip() { echo "SKIP ($case_name, $display): $*"; exit 77; }

# The table of cases: one function a case, which sets what differs from these defaults.
chooser='Select a file to convert'
defaults() {
  file=$work/files/table.asm # the table, and what it holds before the run
  content=$sample
  read_only=0
  # The session: the program's arguments, the driver's steps (one a line), the
  # user's language; keys, if any, go to the window key_window. bus=0: no session
  # bus at all, the program started alone. file_limit: the program's file-size
  # limit (ulimit -S -f, in blocks of 1024 bytes), none by default.
  others=()  # more tables beside it, chosen together with it, each to be converted
  args=() steps='' lang=C.UTF-8 keys='' key_window=Error bus=1 file_limit=
  # What must hold afterwards: the exit code, the file's bytes (converted: those
  # of EXPECTED; unchanged), a line on standard error, the chooser's labels, the
  # windows mapped on X11 (main: the main window, where it belongs; box: exactly
  # one window; none) and the windows the compositor saw.
  want_status=0 want_bytes=unchanged want_report='' want_labels=() want_x11=main
  want_wayland=("$chooser")
}
# About keys: Return presses the box's default button, Escape its escape button; both are OK.
answer_box() { if [[ $display == x11 ]]; then keys=$1; else steps+=$'\nok'; fi; }
# A read-only file handed over as from a desktop: no chooser, one box, exit 1.
refused_from_desktop() {
  read_only=1 args=(--desktop "$file") steps=ok want_status=1
  want_report="$file: error: cannot convert $file: it is read-only" want_x11=box want_wayland=(Error)
}

case_convert() { steps="choose:$file" want_bytes=converted; }
case_cancel() { steps=cancel; }
case_already_converted() {
  content=$expected steps="choose:$file" want_wayland=("$chooser" Error)
  answer_box Return
}
case_read_only() {
  read_only=1 steps="choose:$file" want_wayland=("$chooser" Error)
  answer_box Escape
}
case_non_ascii_name() {
  file="$work/files/Bild äöü 画像.asm"
  steps="choose:$file" want_bytes=converted
}
case_last_visited() {
  # Another Qt program's chooser was last in a folder elsewhere.
  mkdir -p "$home/.config"
  printf '[FileDialog]\nhistory=file://%s\nlastVisited=file://%s\n' "$work/elsewhere" "$work/elsewhere" \
    >"$home/.config/QtProject.conf"
  # Picked by its bare name: only found if the chooser lists the program's own folder.
  file=$work/prog/table.asm
  steps="choose:$(basename "$file")" want_bytes=converted
}
# desktop_file_*: the file given as the desktop entry gives it, after --desktop:
# no chooser; a box only for what went wrong.
# Several quoted names typed in the chooser's name field: one batch; no box when all converted.
several() {
  file=$work/prog/table.asm others=("$work/prog/second.asm" "$work/prog/Bild 画像.asm")
  steps='choose:"table.asm" "second.asm" "Bild 画像.asm"'
}
case_several_files() { several; want_bytes=converted; }
case_several_files_refused() {
  several
  read_only=1 want_wayland=("$chooser" Error)
  answer_box Return
}
case_desktop_file_convert() {
  args=(--desktop "$file") want_bytes=converted want_x11=none want_wayland=()
}
case_desktop_file_read_only() { refused_from_desktop; }
# language_*: the chooser's labels in the user's language (Qt's translations are
# installed by scripts/setup.sh test; without them the driver finds no button to press).
case_language_de() {
  lang=de_DE.UTF-8 steps=labels:Abbrechen
  want_labels=("Suchen in:" "Dateiname:" "Dateien des Typs:" "Öffnen" "Abbrechen")
}
case_language_fr() {
  lang=fr_FR.UTF-8 steps=labels:Annuler
  want_labels=("Voir dans :" "Nom de fichier :" "Fichiers de type :" "Ouvrir" "Annuler")
}
case_language_en() {
  lang=en_US.UTF-8 steps=labels:Cancel
  want_labels=("Look in:" "File name:" "Files of type:" "Open" "Cancel")
}
# Qt's translations loaded, where Qt calls OK "确定": the box of a read-only file
# given as from a desktop keeps its own title, "OK" and message.
case_language_zh() { lang=zh_CN.UTF-8; refused_from_desktop; }
# No bus at all, where libdbus would start one: none may be started behind the
# user's back, and only keys can drive the program.
case_no_session_bus() {
  # Without dbus-x11 libdbus cannot start a bus by itself, and there is nothing to show.
  command -v dbus-launch >/dev/null || skip "dbus-x11 is not installed: libdbus could not start a bus anyway"
  bus=0 keys=Escape key_window=$chooser
}

# Under a file-size limit, as some batch environments set: the chooser shows
# all the same (its desktop part is the program's own, not one of the user's
# files), and a table whose new content passes the limit is left as it was,
# with a box that says why. The soft limit: the session's user cannot lift a
# hard one, and then the program says so on a line (cli.gui_loader).
case_file_size_limit() {
  file_limit=2
  content=$work/large.asm
  sed "2s/\$/ ; $(head -c 3000 /dev/zero | tr '\0' x)/" "$sample" >"$content"
  steps="choose:$file"$'\n'"ok:File too large" want_wayland=("$chooser" Error)
}

declare -F "case_$case_name" >/dev/null || { echo "FAIL: no case '$case_name' in $0"; exit 1; }
xdrive_need_session_tools "$display" || exit 1

work=$(mktemp -d)
session_pid=
cleanup() {
  [[ -n $session_pid ]] && kill "$session_pid" 2>/dev/null
  xdrive_stop_x
  xdrive_stop_wayland
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($case_name, $display): $*"
  for log in x.log windows.log out/drive.err out/app.err; do
    [[ -s $work/$log ]] && { echo "--- $log:"; cat "$work/$log"; }
  done
  exit 1
}

# The program in a folder of its own, as a user would have it.
mkdir -p "$work/prog" "$work/files" "$work/home" "$work/elsewhere" "$work/out" "$work/run"
chmod 700 "$work/run"
home=$work/home
defaults
"case_$case_name"
cp "$exe" "$work/prog/asm2rom"
cp "$content" "$file"
for other in "${others[@]}"; do cp "$sample" "$other"; done
xdrive_give "$work"
chmod 755 "$work"
((read_only)) && chmod 444 "$file"
cp "$file" "$work/before"
home_before=$(cd "$home" && find . -printf '%p %s %T@\n' | sort)

if [[ $display == x11 ]]; then
  xdrive_start_x || fail "no X server"
  xdrive_start_logger "$xevents" "$work/x.log" || fail "the X event logger did not start"
  runtime=$work/run
else
  xdrive_start_wayland || fail "no Wayland compositor"
  xdrive_start_window_log "$work/windows.log" || fail "the compositor's window events cannot be read"
  runtime=$XDG_RUNTIME_DIR
fi

program=(./asm2rom "${args[@]}")
[[ -n $file_limit ]] && program=(bash -c 'ulimit -S -f "$0" && exec ./asm2rom "$@"' "$file_limit" "${args[@]}")
session_env=(env -i PATH=/usr/bin:/bin HOME="$home" LANG="$lang" XDG_RUNTIME_DIR="$runtime"
             QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
[[ $display == x11 ]] && session_env+=(DISPLAY="$DISPLAY") || session_env+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
if ((bus)); then
  (cd "$work/prog" && exec "${XDRIVE_AS_USER[@]}" "${session_env[@]}" \
    dbus-run-session -- bash "$here/session.sh" "$work/out" "$steps" -- "${program[@]}") &
  session_pid=$!
else
  (cd "$work/prog" && exec "${XDRIVE_AS_USER[@]}" "${session_env[@]}" "${program[@]}" 2>"$work/out/app.err" </dev/null) &
  session_pid=$!
fi

if [[ -n $keys ]]; then
  window=$(xdrive_wait_window "$key_window" 20)
  [[ -n $window ]] || fail "the window '$key_window' did not appear"
  xdotool windowfocus --sync "$window"
  xdotool key "$keys"
fi

xdrive_wait_exit "$session_pid" 40
session_pid=
if ((bus)); then
  [[ $XDRIVE_EXIT == 0 ]] || fail "the session did not end by itself ($XDRIVE_EXIT)"
  status=$(cat "$work/out/exit" 2>/dev/null)
  [[ -s $work/out/drive.err ]] && fail "driving it failed"
else
  status=$XDRIVE_EXIT
fi

[[ $status == "$want_status" ]] || fail "exit code $status, expected $want_status"
if [[ $want_bytes == converted ]]; then
  cmp -s "$file" "$expected" || fail "the file was not converted as expected"
else
  cmp -s "$file" "$work/before" || fail "the file changed"
fi
if [[ -n $want_report ]]; then
  grep -qF "$want_report" "$work/out/app.err" || fail "stderr: $(cat "$work/out/app.err")"
fi

# Nothing else may be left beside the file, and nothing may change at home.
for other in "${others[@]}"; do cmp -s "$other" "$expected" || fail "$(basename "$other") was not converted"; done
kept=(! -name "$(basename "$file")" ! -name asm2rom)
for other in "${others[@]}"; do kept+=(! -name "$(basename "$other")"); done
extra=$(find "$(dirname "$file")" -mindepth 1 "${kept[@]}")
[[ -z $extra ]] || fail "left behind: $extra"
home_after=$(cd "$home" && find . -printf '%p %s %T@\n' | sort)
[[ $home_after == "$home_before" ]] || fail "the home folder changed: $(diff <(echo "$home_before") <(echo "$home_after"))"
# No process of the run is left, a bus daemon started on its behalf included.
left=$(grep -lzxF "HOME=$home" /proc/[0-9]*/environ 2>/dev/null | grep -v "^/proc/$$/")
for environ in $left; do
  fail "a process of the run is still running: $(tr '\0' ' ' <"${environ%/environ}/cmdline" 2>/dev/null)"
done

for word in "${want_labels[@]}"; do
  grep -qxF -- "$word" "$work/out/labels" || fail "no label '$word' among: $(tr '\n' '|' <"$work/out/labels")"
done

if [[ $display == x11 ]]; then
  xdrive_stop_logger
  maps=$(grep -cE '^[0-9]+ map ' "$work/x.log")
  case $want_x11 in
    none) [[ $maps == 0 ]] || fail "a window was shown" ;;
    box) [[ $maps == 1 ]] || fail "expected exactly one window, the box" ;;
    main)
      # The main window, while it was shown, stood at x=1800, y=225, 449 by 326.
      # It is the last window mapped (the chooser and any message come before it).
      # Its name is logged when the logger reads it before the window is gone.
      map=$(grep -E '^[0-9]+ map ' "$work/x.log" | tail -1)
      [[ -n $map ]] || fail "no window was mapped"
      read -r _ _ window x y w h name <<<"$map"
      [[ -z $name || $name == Form1 ]] || fail "the last window mapped is '$name', not the main window"
      [[ "$x $y $w $h" == "1800 225 449 326" ]] || fail "main window mapped at $x,$y size ${w}x$h"
      [[ $(grep -c " map $window " "$work/x.log") == 1 ]] || fail "the main window was mapped more than once"
      ;;
  esac
else
  # The compositor's own account: the windows the case expects, and never the main window.
  want=("${want_wayland[@]}")
  xdrive_stop_wayland
  seen=$(/usr/bin/python3 -c '
import json, sys
names = {}  # a window is named once it has its title
for line in open(sys.argv[1]):
    if line.strip() == "ready":
        continue
    container = json.loads(line.split(" ", 1)[1]).get("container", {})
    if "id" in container:
        names[container["id"]] = container.get("name") or names.get(container["id"]) or "(untitled)"
print("\n".join(sorted(names.values())))' "$work/windows.log") || fail "the window events cannot be read"
  [[ $seen == "$(printf '%s\n' "${want[@]}" | sort)" ]] ||
    fail "windows seen: $(tr '\n' '|' <<<"$seen") expected: $(printf '%s|' "${want[@]}")"
  # Widgets only: nothing of EGL, GL or their drivers in the program while a window was up.
  if ((${#want[@]})); then
    [[ -s $work/out/maps ]] || fail "the program's memory map was not read"
    gl=$(grep -oE '/[^ ]*(libEGL_|libGLX_|libGLESv|_dri\.so|libgbm|libglapi|libLLVM|wayland-egl|EglClientHw)[^ ]*' \
      "$work/out/maps" | sort -u)
    [[ -z $gl ]] || fail "EGL/GL loaded on Wayland: $gl"
  fi
fi

echo "PASS ($case_name, $display)"
