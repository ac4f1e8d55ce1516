#!/usr/bin/env bash
# One end-to-end case of the real program on a private display, driven as a
# screen reader drives it (AT-SPI, tests/e2e/atspi_drive.py), with keys only
# where the case is about keys:
#   run_e2e.sh CASE x11|wayland ASM2ROM XEVENTS SAMPLE EXPECTED
# CASE: convert | cancel | already_converted | read_only | non_ascii_name | last_visited
#       | desktop_file_convert | desktop_file_read_only (the file given as the desktop entry
#         gives it, after --desktop: no chooser; a box only for what went wrong)
#       | language_de | language_fr | language_en (the chooser's labels in the user's language)
#       | language_zh (Qt's translations loaded, where Qt calls OK "确定": the box of a
#         read-only file given as from a desktop keeps its own title, "OK" and message)
#       | no_session_bus (no bus at all: none may be started behind the user's back)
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
needs=(dbus-run-session dbus-send /usr/libexec/at-spi-bus-launcher xdotool Xvfb)
[[ $display == wayland ]] && needs=(dbus-run-session dbus-send /usr/libexec/at-spi-bus-launcher sway swaymsg)
for tool in "${needs[@]}"; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh test installs it)"; exit 1; }
done
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "FAIL: python3-pyatspi is not installed"; exit 1; }
if [[ $case_name == no_session_bus ]]; then
  # Without dbus-x11 libdbus cannot start a bus by itself, and there is nothing to show.
  command -v dbus-launch >/dev/null || skip "dbus-x11 is not installed: libdbus could not start a bus anyway"
fi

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
if [[ $case_name == last_visited ]]; then
  # Another Qt program's chooser was last in a folder elsewhere.
  mkdir -p "$home/.config"
  printf '[FileDialog]\nhistory=file://%s\nlastVisited=file://%s\n' "$work/elsewhere" "$work/elsewhere" \
    >"$home/.config/QtProject.conf"
fi
cp "$exe" "$work/prog/asm2rom"
file="$work/files/table.asm"
[[ $case_name == non_ascii_name ]] && file="$work/files/Bild äöü 画像.asm"
# Picked by its bare name: only found if the chooser lists the program's own folder.
[[ $case_name == last_visited ]] && file="$work/prog/table.asm"
case $case_name in
  already_converted) cp "$expected" "$file" ;;
  *) cp "$sample" "$file" ;;
esac
xdrive_give "$work"
chmod 755 "$work"
# A read-only file handed over as from a desktop: no chooser, one box, exit 1.
read_only_handed=0
[[ $case_name == desktop_file_read_only || $case_name == language_zh ]] && read_only_handed=1
[[ $case_name == *read_only ]] || ((read_only_handed)) && chmod 444 "$file"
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

# What the case does in the session: the driver's steps, one a line, and keys.
args=()
steps=
lang=C.UTF-8
keys=
case $case_name in
  convert | non_ascii_name) steps="choose:$file" ;;
  last_visited) steps="choose:$(basename "$file")" ;;
  cancel) steps=cancel ;;
  # About keys: Return presses the box's default button, Escape its escape button; both are OK.
  already_converted) steps="choose:$file"; [[ $display == x11 ]] && keys=Return || steps+=$'\nok' ;;
  read_only) steps="choose:$file"; [[ $display == x11 ]] && keys=Escape || steps+=$'\nok' ;;
  desktop_file_convert) args=(--desktop "$file") ;;
  desktop_file_read_only) args=(--desktop "$file"); steps=ok ;;
  language_de) lang=de_DE.UTF-8; steps=labels:Abbrechen ;;
  language_fr) lang=fr_FR.UTF-8; steps=labels:Annuler ;;
  language_en) lang=en_US.UTF-8; steps=labels:Cancel ;;
  language_zh) lang=zh_CN.UTF-8; args=(--desktop "$file"); steps=ok ;;
  no_session_bus) keys=Escape ;;
esac

session_env=(env -i PATH=/usr/bin:/bin HOME="$home" LANG="$lang" XDG_RUNTIME_DIR="$runtime"
             QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1)
[[ $display == x11 ]] && session_env+=(DISPLAY="$DISPLAY") || session_env+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
if [[ $case_name == no_session_bus ]]; then
  # No bus at all, where libdbus would start one: only keys can drive the program.
  (cd "$work/prog" && exec "${XDRIVE_AS_USER[@]}" "${session_env[@]}" ./asm2rom 2>"$work/out/app.err" </dev/null) &
  session_pid=$!
else
  (cd "$work/prog" && exec "${XDRIVE_AS_USER[@]}" "${session_env[@]}" \
    dbus-run-session -- bash "$here/session.sh" "$work/out" "$steps" -- ./asm2rom "${args[@]}") &
  session_pid=$!
fi

if [[ -n $keys ]]; then
  title=Error
  [[ $case_name == no_session_bus ]] && title='Select a file to convert'
  window=$(xdrive_wait_window "$title" 20)
  [[ -n $window ]] || fail "the window '$title' did not appear"
  xdotool windowfocus --sync "$window"
  xdotool key "$keys"
fi

xdrive_wait_exit "$session_pid" 40
session_pid=
if [[ $case_name == no_session_bus ]]; then
  status=$XDRIVE_EXIT
else
  [[ $XDRIVE_EXIT == 0 ]] || fail "the session did not end by itself ($XDRIVE_EXIT)"
  status=$(cat "$work/out/exit" 2>/dev/null)
  [[ -s $work/out/drive.err ]] && fail "driving it failed"
fi

want_status=0
((read_only_handed)) && want_status=1
[[ $status == "$want_status" ]] || fail "exit code $status, expected $want_status"

case $case_name in
  convert | non_ascii_name | last_visited | desktop_file_convert)
    cmp -s "$file" "$expected" || fail "the file was not converted as expected" ;;
  *) cmp -s "$file" "$work/before" || fail "the file changed" ;;
esac
if ((read_only_handed)); then
  grep -qF "asm2rom: cannot convert $file: it is read-only" "$work/out/app.err" ||
    fail "stderr: $(cat "$work/out/app.err")"
fi

# Nothing else may be left beside the file, and nothing may change at home.
extra=$(find "$(dirname "$file")" -mindepth 1 ! -name "$(basename "$file")" ! -name asm2rom)
[[ -z $extra ]] || fail "left behind: $extra"
home_after=$(cd "$home" && find . -printf '%p %s %T@\n' | sort)
[[ $home_after == "$home_before" ]] || fail "the home folder changed: $(diff <(echo "$home_before") <(echo "$home_after"))"
# No process of the run is left, a bus daemon started on its behalf included.
left=$(grep -lzxF "HOME=$home" /proc/[0-9]*/environ 2>/dev/null | grep -v "^/proc/$$/")
for environ in $left; do
  fail "a process of the run is still running: $(tr '\0' ' ' <"${environ%/environ}/cmdline" 2>/dev/null)"
done

# Qt's labels in the user's language where Qt's translations are installed, in English otherwise.
if [[ $case_name == language_de || $case_name == language_fr || $case_name == language_en ]]; then
  translations=$(qtpaths6 --query QT_INSTALL_TRANSLATIONS 2>/dev/null) || translations=/usr/share/qt6/translations
  case $case_name in
    language_de) qm=qtbase_de.qm; words=("Suchen in:" "Dateiname:" "Dateien des Typs:" "Öffnen" "Abbrechen") ;;
    language_fr) qm=qtbase_fr.qm; words=("Voir dans :" "Nom de fichier :" "Fichiers de type :" "Ouvrir" "Annuler") ;;
    language_en) qm=; words=("Look in:" "File name:" "Files of type:" "Open" "Cancel") ;;
  esac
  [[ -z $qm || -f $translations/$qm ]] || words=("Look in:" "File name:" "Files of type:" "Open" "Cancel")
  for word in "${words[@]}"; do
    grep -qxF -- "$word" "$work/out/labels" || fail "no label '$word' among: $(tr '\n' '|' <"$work/out/labels")"
  done
fi

if [[ $display == x11 ]]; then
  xdrive_stop_logger
  maps=$(grep -cE '^[0-9]+ map ' "$work/x.log")
  case $case_name in
    desktop_file_convert) [[ $maps == 0 ]] || fail "a window was shown" ;;
    desktop_file_read_only | language_zh) [[ $maps == 1 ]] || fail "expected exactly one window, the box" ;;
    *)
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
  want=()
  case $case_name in
    desktop_file_convert) ;;
    desktop_file_read_only | language_zh) want=(Error) ;;
    already_converted | read_only) want=("Select a file to convert" Error) ;;
    *) want=("Select a file to convert") ;;
  esac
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
