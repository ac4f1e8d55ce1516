#!/usr/bin/env bash
# One end-to-end case of the real program under a private Xvfb:
#   run_e2e.sh CASE ASM2ROM XEVENTS SAMPLE EXPECTED
# CASE: convert | cancel | already_converted | read_only | non_ascii_name | last_visited
#       | desktop_file_convert | desktop_file_read_only (the file given as from a desktop:
#         a display, standard error not a terminal, no chooser; a box only for what went wrong)
# Every case runs with a home folder of its own, which must hold nothing new afterwards.
set -uo pipefail
case_name=$1 exe=$2 xevents=$3 sample=$4 expected=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/xdrive.sh
source "$here/../../scripts/xdrive.sh"

for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh test installs it)"; exit 1; }
done

work=$(mktemp -d)
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null
  xdrive_stop_x
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL ($case_name): $*"; [[ -f $work/x.log ]] && { echo "--- X events:"; cat "$work/x.log"; }; exit 1; }

xdrive_start_x || fail "no X server"

# The program in a folder of its own, as a user would have it.
mkdir -p "$work/prog" "$work/files" "$work/home" "$work/elsewhere"
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_CACHE_HOME XDG_DATA_HOME XDG_STATE_HOME
if [[ $case_name == last_visited ]]; then
  # Another Qt program's chooser was last in a folder elsewhere.
  mkdir -p "$HOME/.config"
  printf '[FileDialog]\nhistory=file://%s\nlastVisited=file://%s\n' "$work/elsewhere" "$work/elsewhere" \
    >"$HOME/.config/QtProject.conf"
fi
home_before=$(cd "$HOME" && find . -printf '%p %s %T@\n' | sort)
cp "$exe" "$work/prog/asm2rom"
file="$work/files/table.asm"
[[ $case_name == non_ascii_name ]] && file="$work/files/Bild äöü 画像.asm"
# Picked by its bare name: only found if the chooser lists the program's own folder.
[[ $case_name == last_visited ]] && file="$work/prog/table.asm"
case $case_name in
  already_converted) cp "$expected" "$file" ;;
  *) cp "$sample" "$file" ;;
esac
[[ $case_name == read_only || $case_name == desktop_file_read_only ]] && chmod 444 "$file"
cp "$file" "$work/before"

xdrive_start_logger "$xevents" "$work/x.log" || fail "the X event logger did not start"

# Nothing else may be left beside the file, and nothing may change at home.
check_leftovers() {
  local extra home_after
  extra=$(find "$(dirname "$file")" -mindepth 1 ! -name "$(basename "$file")" ! -name asm2rom)
  [[ -z $extra ]] || fail "left behind: $extra"
  home_after=$(cd "$HOME" && find . -printf '%p %s %T@\n' | sort)
  [[ $home_after == "$home_before" ]] || fail "the home folder changed: $(diff <(echo "$home_before") <(echo "$home_after"))"
}

if [[ $case_name == desktop_file_* ]]; then
  "$work/prog/asm2rom" "$file" 2>"$work/app.err" </dev/null &
  app_pid=$!
  if [[ $case_name == desktop_file_read_only ]]; then
    box=$(xdrive_wait_window 'Error' 20)
    [[ -n $box ]] || fail "the error box did not appear"
    xdotool windowfocus --sync "$box"
    xdotool key Return
  fi
  xdrive_wait_exit "$app_pid" 20
  app_pid=
  sleep 0.2
  maps=$(grep -cE '^[0-9]+ map ' "$work/x.log")
  if [[ $case_name == desktop_file_convert ]]; then
    [[ $XDRIVE_EXIT == 0 ]] || fail "exit code $XDRIVE_EXIT, expected 0"
    cmp -s "$file" "$expected" || fail "the file was not converted as expected"
    [[ $maps == 0 ]] || fail "a window was shown"
  else
    [[ $XDRIVE_EXIT == 1 ]] || fail "exit code $XDRIVE_EXIT, expected 1"
    cmp -s "$file" "$work/before" || fail "the file changed"
    grep -q "^asm2rom: $file: cannot convert: it is read-only" "$work/app.err" || fail "stderr: $(cat "$work/app.err")"
    [[ $maps == 1 ]] || fail "expected exactly one window, the box"
  fi
  check_leftovers
  echo "PASS ($case_name)"
  exit 0
fi

"$work/prog/asm2rom" 2>"$work/app.err" &
app_pid=$!

chooser=$(xdrive_wait_window 'Select a file to convert' 20)
[[ -n $chooser ]] || fail "the chooser did not appear"
case $case_name in
  cancel)
    xdotool windowfocus --sync "$chooser"
    xdotool key Escape
    ;;
  last_visited)
    xdotool windowfocus --sync "$chooser"
    xdrive_settle
    xdotool type --delay 2 -- "$(basename "$file")"
    xdrive_settle
    xdotool key Return
    ;;
  *)
    xdrive_type_path "$chooser" "$file"
    ;;
esac

case $case_name in
  already_converted | read_only)
    box=$(xdrive_wait_window 'Error' 20)
    [[ -n $box ]] || fail "the error message did not appear"
    xdotool windowfocus --sync "$box"
    # One of each: Return presses the default button, Escape the escape button; both are OK.
    if [[ $case_name == already_converted ]]; then xdotool key Return; else xdotool key Escape; fi
    ;;
esac

xdrive_wait_exit "$app_pid" 20
app_pid=
[[ $XDRIVE_EXIT == 0 ]] || fail "exit code $XDRIVE_EXIT, expected 0; stderr: $(cat "$work/app.err")"

case $case_name in
  convert | non_ascii_name | last_visited) cmp -s "$file" "$expected" || fail "the file was not converted as expected" ;;
  *) cmp -s "$file" "$work/before" || fail "the file changed" ;;
esac
check_leftovers

# The main window, while it was shown, stood at x=1800, y=225, 449 by 326.
# It is the last window mapped (the chooser and any message come before it).
# Its name is logged when the logger reads it before the window is gone.
sleep 0.1
xdrive_stop_logger
map=$(grep -E '^[0-9]+ map ' "$work/x.log" | tail -1)
[[ -n $map ]] || fail "no window was mapped"
read -r _ _ window x y w h name <<<"$map"
[[ -z $name || $name == Form1 ]] || fail "the last window mapped is '$name', not the main window"
[[ "$x $y $w $h" == "1800 225 449 326" ]] || fail "main window mapped at $x,$y size ${w}x$h"
[[ $(grep -c " map $window " "$work/x.log") == 1 ]] || fail "the main window was mapped more than once"

echo "PASS ($case_name)"
