#!/usr/bin/env bash
# The chooser's own accessibility and start, end to end on a private display,
# driven through AT-SPI (tests/e2e/chooser_drive.py) in a session bus of its own:
#   run_chooser.sh CASE x11|wayland ASM2ROM XPIXELS
# CASE names one row of the table of cases below. The chooser opens in the
# program's folder (prog), which holds the case's files.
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

# The table of cases: the driver's steps (one a line), the user's language, the
# files in the chooser's first folder and how long the session may take.
lang=C.UTF-8 files=() bound=60
case_lists() { steps=lists; }
# Tab shows a frame on every tool button and the side bar (the X server's pixels).
case_focus_frame() { steps="focus:$work/xpixels:$work/a:$work/a/b"; }
# No image-format plugin in the program once the chooser is up (its icons are
# drawn, the program's own icon waits for its window).
case_no_image_read() { steps=shown; }
# The places, each taken with the keyboard: the root's folder ("Computer") lists
# "/"; the home folder's place is named as the folder.
case_side_bar() {
  : >"$work/home/notes.asm"
  steps=$'places:Computer/home\nplace:Computer:/\nplace_typed:home:notes.asm'
}
# Into a folder and out, with the buttons and the keys; "Look in" follows.
case_navigation() { steps="navigate:$work/a:$work/a/b:inner.asm"; }
# A typed prefix offers the names it starts, and only those.
case_completion() {
  files=(one.asm other.asm zz.asm)
  steps="complete:o:one.asm/other.asm"
}
# A file created while the chooser shows its folder appears, one removed goes.
case_live_update() {
  files=(removed.asm)
  steps="listed:removed.asm
unlisted:added.asm
create:$work/prog/added.asm
listed:added.asm
remove:$work/prog/removed.asm
unlisted:removed.asm"
}
# The order recorded from Qt's chooser in German: the locale's order ("Ä" with
# "a"), case aside and numbers by their value. (The same chooser puts Äpfel last
# in Swedish, and in C.UTF-8 also apfel10 before apfel2.)
case_sort_de() {
  lang=de_DE.UTF-8 files=(Zebra.asm Äpfel.asm apfel2.asm apfel10.asm Ober.asm)
  steps=$'order:Äpfel.asm/apfel2.asm/apfel10.asm/Ober.asm/Zebra.asm\npress:Abbrechen'
}
# 100,000 files, and one more whose first three letters they all share.
case_type_ahead() {
  files=(tabs.asm) bound=240
  (cd "$work/prog" && seq -f 'table%06g.asm' 0 99999 | xargs touch) || fail "the big folder was not made"
  steps="type_ahead:100001:tabs:tabs.asm"
}
# List View and Detail View, the latter with its four columns.
case_views() { files=(table.asm) steps=views:table.asm; }
# The preview of the table under the cursor, named and described for screen
# readers: one that converts, one converted before (by the program, from the
# command line), one refused (announced by its reason alone).
case_preview() {
  printf '; 8x8 sprite\n  db 0x3C\n  db 0x42\n  db 0xA5\n  db 0x81\n  db 0xA5\n  db 0x99\n  db 0x42\n  db 0x3C\n' \
    >"$work/prog/sprite.asm"
  cp "$work/prog/sprite.asm" "$work/prog/done.asm"
  "$exe" "$work/prog/done.asm" >/dev/null 2>&1 || fail "done.asm was not converted"
  printf '; t\n  db 0x3C\n  nop\n' >"$work/prog/short.asm"
  steps="listed:done.asm/short.asm/sprite.asm
preview:sprite.asm:8 by 8 pixels, converts
preview:done.asm:8 by 8 pixels, already converted
preview:short.asm:Cannot convert it: it holds 3 lines, but a table needs nine (a first line and eight data lines)
preview:sprite.asm:8 by 8 pixels, converts"
  # The README's picture of it, left beside the test (doc/chooser-preview.png is a copy).
  [[ $display == x11 ]] && steps+=$'\n'"screenshot:$work/xpixels:$work/out/chooser-preview.png"
}
case_hidden() {
  files=(shown.asm .hidden.asm .hidden-folder/)
  steps=$'listed:shown.asm\nunlisted:.hidden.asm/.hidden-folder'
}

mkdir -p "$work/prog" "$work/home" "$work/out" "$work/run" "$work/a/b"
chmod 700 "$work/run"
cp "$exe" "$work/prog/asm2rom"
cp "$xpixels" "$work/xpixels"
: >"$work/a/b/inner.asm"
declare -F "case_$case_name" >/dev/null || fail "unknown case"
"case_$case_name"
for name in "${files[@]}"; do
  if [[ $name == */ ]]; then mkdir "$work/prog/$name"; else : >"$work/prog/$name"; fi
done
xdrive_give "$work"
chmod 755 "$work"

if [[ $display == x11 ]]; then
  xdrive_start_x || fail "no X server"
  runtime=$work/run
else
  xdrive_start_wayland || fail "no Wayland compositor"
  runtime=$XDG_RUNTIME_DIR
fi

session_env=(env -i PATH=/usr/bin:/bin HOME="$work/home" LANG="$lang" XDG_RUNTIME_DIR="$runtime"
             QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 E2E_DRIVER="$here/chooser_drive.py")
[[ $display == x11 ]] && session_env+=(DISPLAY="$DISPLAY") || session_env+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
(cd "$work/prog" && exec "${XDRIVE_AS_USER[@]}" "${session_env[@]}" \
  dbus-run-session -- bash "$here/session.sh" "$work/out" "$steps" -- ./asm2rom) &
session_pid=$!
xdrive_wait_exit "$session_pid" "$bound"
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
if [[ -s $work/out/chooser-preview.png ]]; then
  cp "$work/out/chooser-preview.png" . || fail "the screenshot was not kept"
fi
echo "PASS ($case_name, $display)"
