#!/bin/bash
# Runs the chooser's parity table (chooser_parity_tests) on a private display:
#   run_parity.sh x11|wayland WIDTHxHEIGHT TESTS [gtest arguments...]
# The Wayland compositor and the tests run as the session's user (nobody when
# run as root: sway refuses root).
set -euo pipefail
Display=$1 Size=$2 Tests=$3
shift 3
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xdrive.sh"
Work=$(mktemp -d)
cleanup() {
  xdrive_stop_x
  xdrive_stop_wayland
  rm -rf "$Work"
}
trap cleanup EXIT
mkdir "$Work/home"
cp "$Tests" "$Work/tests"
xdrive_give "$Work"
chmod 755 "$Work"
Session=(env -i PATH=/usr/bin:/bin HOME="$Work/home" TMPDIR="$Work/home" LANG="${LANG:-C.UTF-8}"
         QT_SCALE_FACTOR="${QT_SCALE_FACTOR:-1}" NO_AT_BRIDGE=1)
case $Display in
  x11)
    command -v Xvfb >/dev/null || { echo "Xvfb is not installed" >&2; exit 77; }
    XDRIVE_SCREEN=${Size}x24 xdrive_start_x
    mkdir -m 700 "$Work/run"
    xdrive_give "$Work/run"
    "${XDRIVE_AS_USER[@]}" "${Session[@]}" DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$Work/run" QT_QPA_PLATFORM=xcb \
      "$Work/tests" "$@"
    ;;
  wayland)
    command -v sway >/dev/null || { echo "sway is not installed" >&2; exit 77; }
    xdrive_start_wayland "output HEADLESS-1 resolution $Size"
    "${XDRIVE_AS_USER[@]}" "${Session[@]}" WAYLAND_DISPLAY="$WAYLAND_DISPLAY" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" \
      QT_QPA_PLATFORM=wayland "$Work/tests" "$@"
    ;;
  *) echo "unknown display $Display" >&2; exit 2 ;;
esac
