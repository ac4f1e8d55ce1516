#!/usr/bin/env bash
# The chooser's own accessibility and start, end to end on a private display,
# driven through AT-SPI (tests/e2e/chooser_drive.py) in a session bus of its own:
#   run_chooser.sh CASE x11|wayland ASM2ROM XPIXELS
# CASE: lists          the "Look in" and "Files of type" lists named by their labels
#       focus_frame    (x11) Tab shows a frame on every tool button and the side bar
#       no_image_read  no image-format plugin in the program once the chooser is up
#                      (its icons are drawn, the program's own icon waits for its window)
# Each case cancels the chooser and checks that the program ended with 0.
set -uo pipefail
case_name=$1 display=$2 exe=$3 xpixels=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/xdrive.sh
source "$here/../../scripts/xdrive.sh"

xdrive_need_session_tools "$display" || exit 1

work=$(mktemp -d)
session_pid=
cleanup() {
  [[ -n $session_pid ]] && kill "$session_pid" 2>/dev/null
  xdrive_stop_x
  xdrive_stop_wayland
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL ($case_name, $display): $*"
  for log in out/drive.err out/app.err; do
    [[ -s $work/$log ]] && { echo "--- $log:"; cat "$work/$log"; }
  done
  exit 1
}

mkdir -p "$work/prog" "$work/home" "$work/out" "$work/run" "$work/a/b"
chmod 700 "$work/run"
cp "$exe" "$work/prog/asm2rom"
cp "$xpixels" "$work/xpixels"
xdrive_give "$work"
chmod 755 "$work"

if [[ $display == x11 ]]; then
  xdrive_start_x || fail "no X server"
  runtime=$work/run
else
  xdrive_start_wayland || fail "no Wayland compositor"
  runtime=$XDG_RUNTIME_DIR
fi

case $case_name in
  lists) steps=lists ;;
  no_image_read) steps=shown ;;
  focus_frame) steps="focus:$work/xpixels:$work/a:$work/a/b" ;;
  *) fail "unknown case" ;;
esac

session_env=(env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$runtime"
             QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 E2E_DRIVER="$here/chooser_drive.py")
[[ $display == x11 ]] && session_env+=(DISPLAY="$DISPLAY") || session_env+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
(cd "$work/prog" && exec "${XDRIVE_AS_USER[@]}" "${session_env[@]}" \
  dbus-run-session -- bash "$here/session.sh" "$work/out" "$steps" -- ./asm2rom) &
session_pid=$!
xdrive_wait_exit "$session_pid" 60
session_pid=
[[ $XDRIVE_EXIT == 0 ]] || fail "the session did not end by itself ($XDRIVE_EXIT)"
[[ -s $work/out/drive.err ]] && fail "driving it failed"
status=$(cat "$work/out/exit" 2>/dev/null)
[[ $status == 0 ]] || fail "exit code $status, expected 0"

if [[ $case_name == no_image_read ]]; then
  # The map was read when AT-SPI first saw the chooser, which is after it was mapped.
  [[ -s $work/out/maps ]] || fail "the program's memory map was not read"
  plugins=$(grep -oE '/[^ ]*/imageformats/[^ ]*' "$work/out/maps" | sort -u)
  [[ -z $plugins ]] || fail "image-format plugins loaded with the chooser up: $plugins"
fi
echo "PASS ($case_name, $display)"
