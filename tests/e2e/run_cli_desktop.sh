#!/usr/bin/env bash
# The real program given a file as from a desktop ("Open with", a drop):
# a display, and standard error not a terminal.
#   run_cli_desktop.sh CASE ASM2ROM XEVENTS SAMPLE EXPECTED
# CASE: convert (no window at all) | read_only (one error box naming the file)
set -uo pipefail
case_name=$1 exe=$2 xevents=$3 sample=$4 expected=$5
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/xdrive.sh
source "$here/../../scripts/xdrive.sh"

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
file="$work/table.asm"
cp "$sample" "$file"
[[ $case_name == read_only ]] && chmod 444 "$file"
cp "$file" "$work/before"

xdrive_start_logger "$xevents" "$work/x.log" || fail "the X event logger did not start"

"$exe" "$file" 2>"$work/app.err" </dev/null &
app_pid=$!

case $case_name in
  convert)
    xdrive_wait_exit "$app_pid" 20
    app_pid=
    [[ $XDRIVE_EXIT == 0 ]] || fail "exit code $XDRIVE_EXIT, expected 0"
    cmp -s "$file" "$expected" || fail "the file was not converted as expected"
    sleep 0.2
    ! grep -qE '^[0-9]+ map ' "$work/x.log" || fail "a window was shown"
    ;;
  read_only)
    box=$(xdrive_wait_window 'Error' 20)
    [[ -n $box ]] || fail "the error box did not appear"
    xdotool windowfocus --sync "$box"
    xdotool key Return
    xdrive_wait_exit "$app_pid" 20
    app_pid=
    [[ $XDRIVE_EXIT == 1 ]] || fail "exit code $XDRIVE_EXIT, expected 1"
    cmp -s "$file" "$work/before" || fail "the file changed"
    grep -q "^asm2rom: $file: cannot convert: it is read-only" "$work/app.err" || fail "stderr: $(cat "$work/app.err")"
    sleep 0.2
    [[ $(grep -cE '^[0-9]+ map ' "$work/x.log") == 1 ]] || fail "expected exactly one window, the box"
    ;;
esac
extra=$(find "$work" -maxdepth 1 -mindepth 1 ! -name table.asm ! -name before ! -name x.log ! -name app.err)
[[ -z $extra ]] || fail "left behind: $extra"
echo "PASS ($case_name)"
