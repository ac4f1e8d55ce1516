#!/usr/bin/env bash
# A build on a machine with a display (a CI job that starts Xvfb, an IDE on a
# desktop): make and ninja run the program with standard error on a pipe and
# DISPLAY set. It must report there and never show a box, which no one would
# answer and the build would wait for. Only a run that says it was started
# from the desktop (--desktop, as the menu entry does) shows its box.
#   run_display_build.sh ASM2ROM XEVENTS SAMPLE EXPECTED
set -uo pipefail
exe=$(realpath "$1") xevents=$2 sample=$3 expected=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/xdrive.sh
source "$here/../../scripts/xdrive.sh"
for tool in Xvfb xdotool make ninja; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh test installs it)"; exit 1; }
done
work=$(mktemp -d)
cleanup() { xdrive_stop_x; rm -rf "$work"; }
trap cleanup EXIT
failures=0
fail() { echo "FAIL ($case_name): $*"; [[ -s $work/err ]] && { echo "--- output:"; cat "$work/err"; }; failures=$((failures + 1)); }
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
xdrive_start_x || { echo "FAIL: no X server"; exit 1; }
xdrive_start_logger "$xevents" "$work/x.log" || { echo "FAIL: the X event logger did not start"; exit 1; }
windows() { grep -cE '^[0-9]+ map ' "$work/x.log"; }

mkdir "$work/src"
cp "$sample" "$work/src/good.asm"
cp "$expected" "$work/src/kept.asm"
# good.h: the conversion in place, from its declaration on, inside the header's guard.
awk 'NR == 1 { print; printf "#ifndef ASM2ROM_GOOD_H\r\n#define ASM2ROM_GOOD_H\r\n\r\n" } NR > 2 { print }
  END { printf "#define IMAGE_LENGTH 8\r\n\r\n#endif\r\n" }' "$expected" >"$work/good.expected"
sed 's/db 0x81/db 60/' "$sample" >"$work/src/bad.asm"
cat >"$work/src/Makefile" <<'MAKE'
all: good.h kept.h bad.h
%.h: %.asm
	$(ASM2ROM) -o $@ $<
MAKE
# Each run bounded: a run that waits for a box is ended, and fails the case.
run="timeout 60 $exe"
cat >"$work/src/build.ninja" <<NINJA
rule table
  command = $run -o \$out \$in
build good.h: table good.asm
build kept.h: table kept.asm
build bad.h: table bad.asm
NINJA

for tool in make ninja; do
  case_name="$tool, standard error on a pipe"
  rm -f "$work/src"/*.h
  before=$(windows)
  if [[ $tool == make ]]; then
    (cd "$work/src" && make -k ASM2ROM="$run" 2>&1 | cat >"$work/err")
  else
    (cd "$work/src" && ninja -k 0 2>&1 | cat >"$work/err")
  fi
  code=${PIPESTATUS[0]}
  [[ $code == 1 || $code == 2 ]] || fail "exit $code, expected the build's failure"
  grep -q 'cannot convert bad.asm: line 5' "$work/err" || fail "the failure is not on standard error"
  cmp -s "$work/src/good.h" "$work/good.expected" || fail "good.h not made"
  [[ -e $work/src/bad.h ]] && fail "bad.h made"
  [[ $(windows) == "$before" ]] || fail "a window was shown"
done

# Standard error on a pipe and no terminal at all, as a build gives it: the
# same, for a file converted in place.
case_name="in place, no terminal"
before=$(windows)
(cd "$work/src" && cp bad.asm bad2.asm && timeout 60 setsid "$exe" bad2.asm kept.asm </dev/null 2>&1 | cat >"$work/err")
code=${PIPESTATUS[0]}
[[ $code == 1 ]] || fail "exit $code, expected 1"
[[ $(windows) == "$before" ]] || fail "a window was shown"

# Started from the desktop: the box is shown, and the run ends when it is answered.
case_name="--desktop"
before=$(windows)
(cd "$work/src" && exec "$exe" --desktop bad.asm 2>"$work/err") &
pid=$!
box=$(xdrive_wait_window Error 30)
[[ -n $box ]] || fail "no box"
[[ -n $box ]] && xdotool windowfocus --sync "$box" && xdotool key Return
xdrive_wait_exit "$pid" 30
[[ $XDRIVE_EXIT == 1 ]] || fail "exit $XDRIVE_EXIT, expected 1"
[[ $(windows) == $((before + 1)) ]] || fail "expected one window, the box"

[[ $failures == 0 ]] && echo PASS
