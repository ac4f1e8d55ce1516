#!/usr/bin/env bash
# A command-line run loads no Qt library, as the dynamic loader itself reports
# (LD_DEBUG=libs); the chooser and the box still load it when they are wanted.
#   run_no_toolkit.sh ASM2ROM SAMPLE EXPECTED
set -uo pipefail
exe=$(realpath "$1") sample=$2 expected=$3
work=$(mktemp -d)
pid=
trap '[[ -n $pid ]] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($case_name): $*"; failures=$((failures + 1)); }
cp "$sample" "$work/table.asm"
cp "$expected" "$work/done.asm"
sed 's/db 0x81/db 60/' "$sample" >"$work/refused.asm"

# Runs the program with the loader's report in $work/ld.<pid>; sets code.
traced() {
  rm -f "$work"/ld.*
  (cd "$work" && LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" "$@" >"$work/out" 2>"$work/err")
  code=$?
}
# The loader reported on the program itself, and named no Qt library.
no_qt() {
  grep -qF "transferring control: $exe" "$work"/ld.* 2>/dev/null || { fail "no report from the dynamic loader"; return; }
  local qt
  qt=$(grep -ho 'libQt6[A-Za-z]*' "$work"/ld.* | sort -u | tr '\n' ' ')
  [[ -z $qt ]] || fail "loaded $qt"
}

# Standard error a file, as in a build or CI; no display at all.
while read -r case_name want args; do
  cp "$sample" "$work/table.asm"
  # shellcheck disable=SC2086
  traced env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" $args
  [[ $code == "$want" ]] || fail "exit $code, expected $want: $(cat "$work/err")"
  no_qt
done <<'CASES'
version          0 --version
help             0 --help
file             0 table.asm
output_file      0 -o table.h -n T --qualifier= table.asm
standard_output  0 -o - table.asm
converted_before 0 done.asm
refused          1 refused.asm
refused_output   1 -o table.h refused.asm
missing          1 missing.asm
wrong_name       2 -n int table.asm
CASES

# Standard error a terminal, with a display named: the reports are read
# there, and no box is wanted.
case_name=terminal_with_display
(cd "$work" && LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" DISPLAY=:0 script -qec "'$exe' refused.asm done.asm" /dev/null >"$work/out" 2>&1)
code=$?
[[ $code == 1 ]] || fail "exit $code, expected 1: $(cat "$work/out")"
grep -q 'refused.asm:5: error: cannot convert refused.asm' "$work/out" || fail "no report on the terminal: $(cat "$work/out")"
no_qt

# Standard error a file with a display named, as in a build under Xvfb or
# from an IDE: no --desktop, so no box, and no toolkit loaded for one.
case_name=build_with_display
# A box here would wait for ever: the bound ends it, and the case fails.
traced timeout 60 env DISPLAY=:0 QT_QPA_PLATFORM=offscreen "$exe" refused.asm done.asm
[[ $code == 1 ]] || fail "exit $code, expected 1: $(cat "$work/err")"
no_qt

# The chooser, and the box for reports from the desktop (--desktop): Qt is loaded. Neither
# can be answered off screen, so the run is ended once Qt's widgets are up.
qt_widgets_up() {
  local i
  for ((i = 0; i < 200; i++)); do
    grep -q 'calling init: .*libQt6Widgets' "$work"/ld.* 2>/dev/null && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
for row in "chooser:" "chooser_from_desktop:--desktop" "box:--desktop refused.asm"; do
  case_name=${row%%:*}
  rm -f "$work"/ld.*
  (cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen LD_DEBUG=libs \
    LD_DEBUG_OUTPUT="$work/ld" "$exe" ${row#*:} >"$work/out" 2>"$work/err") &
  pid=$!
  qt_widgets_up || fail "Qt's widgets were not loaded: $(cat "$work/err")"
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  pid=
done

[[ $failures == 0 ]] && echo PASS
