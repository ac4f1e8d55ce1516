#!/usr/bin/env bash
# asm2rom.exe end to end under Wine and a private Xvfb, driven as a person would:
#   run_e2e_wine.sh ASM2ROM_EXE SAMPLE EXPECTED DIALOG_TEXT_EXE
# Needs WINEPREFIX: a prefix made by scripts/test-windows.sh (Wine draws the
# window frames itself there, so an X window is the whole Windows window).
set -uo pipefail
exe=$1 sample=$2 expected=$3 dialog_text=$4
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../../scripts/xdrive.sh
source "$here/../../scripts/xdrive.sh"
: "${WINEPREFIX:?needs a Wine prefix}"
export WINEDEBUG=-all
wine=/usr/lib/wine/wine64

work=$(mktemp -d)
cleanup() {
  xdrive_stop_x
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

g++ -O1 -o "$work/xevents" "$here/../e2e/XEvents.cpp" -lX11 || { echo "FAIL: cannot build the X event logger"; exit 1; }
xdrive_start_x || { echo "FAIL: no X server"; exit 1; }
mkdir -p "$work/prog" "$work/files"
cp "$exe" "$work/prog/asm2rom.exe"
winpath() { local p=${1//\//\\}; echo "Z:$p"; }

failures=0

# Answers the error box with key $1; prints what went wrong, if anything.
answer_error_box() {
  local box
  box=$(xdrive_wait_window 'Error' 30)
  [[ -n $box ]] || { echo "the error box did not appear"; return; }
  xdotool windowfocus --sync "$box"
  xdotool key "$1"
}

# Puts text $1 into the focused chooser's file name field, typed or, with $2
# "paste", pasted (xdotool cannot type every script to Wine), and waits until
# the field holds it. The field is read back through the clipboard: Wine's copy
# offers text/plain, which xclip never does, so what is read is the field's own
# text. Text given while the dialog did not take keys yet is given again.
# Prints what went wrong, if anything.
fill_field() {
  local text=$1 how=${2:-type} deadline=$((SECONDS + 30)) got=
  while ((SECONDS < deadline)); do
    xdotool key ctrl+a BackSpace
    if [[ $how == paste ]]; then
      printf '%s' "$text" | xclip -selection clipboard
      xdotool key ctrl+v
    else
      xdotool type --delay 5 -- "$text"
    fi
    xdotool key ctrl+a ctrl+c
    got=
    for _ in $(seq 100); do
      if xclip -o -selection clipboard -t text/plain >/dev/null 2>&1; then
        got=$(xclip -o -selection clipboard -t UTF8_STRING)
        break
      fi
      sleep 0.05
    done
    [[ $got == "$text" ]] && return
  done
  echo "the file name field holds '$got', not '$text'"
}

# Reports case $1 with problem $2 (empty: passed); $3 is an X event log to show on failure.
report() {
  if [[ -n $2 ]]; then
    echo "FAIL ($1): $2"
    echo "--- program output:"; cat "$work/app.out"
    [[ -n ${3:-} ]] && { echo "--- X events:"; cat "$3"; }
    failures=$((failures + 1))
  else
    echo "PASS ($1)"
  fi
}
# One run of the chooser. Case $1: convert | cancel | already_converted | read_only, or one of
# those after "unicode_": the program then stands in a folder named in Cyrillic and Japanese with a
# file so named beside it, picked by its bare name (found only if the chooser starts in the
# program's folder); non-ASCII text is pasted, never typed key by key.
run_case() {
  local name=$1 kind=${1#unicode_}
  local folder="$work/prog" file="$work/files/$kind.asm" log="$work/$name.x.log"
  if [[ $name == unicode_* ]]; then
    folder="$work/Папка フォルダ" file="$work/Папка フォルダ/спрайт_画像.asm"
    mkdir -p "$folder"
    cp "$exe" "$folder/asm2rom.exe"
  fi
  case $kind in
    already_converted) cp "$expected" "$file" ;;
    *) cp "$sample" "$file" ;;
  esac
  [[ $kind == read_only ]] && chmod 444 "$file"
  cp "$file" "$work/before"

  xdrive_start_logger "$work/xevents" "$log"
  "$wine" "$folder/asm2rom.exe" >"$work/app.out" 2>&1 &
  local pid=$! problem="" chooser
  chooser=$(xdrive_wait_window 'Select a file to convert' 60)
  if [[ -z $chooser ]]; then
    problem="the chooser did not appear"
  else
    xdotool windowfocus --sync "$chooser"
    # Keys count only once the dialog takes them: each case first fills the
    # file name field and waits until it holds the text (a cancel, a name
    # that is not there, then Escape).
    if [[ $kind == cancel ]]; then
      problem=$(fill_field not-there.asm)
      xdotool key Escape
    elif [[ $name == unicode_* ]]; then
      problem=$(fill_field "$(basename "$file")" paste)
    else
      problem=$(fill_field "$(winpath "$file")")
    fi
    [[ $kind == cancel ]] || xdotool key Return
    # One of each: Return presses the default button, Escape the escape button; both are OK.
    [[ -z $problem && $kind == already_converted ]] && problem=$(answer_error_box Return)
    [[ -z $problem && $kind == read_only ]] && problem=$(answer_error_box Escape)
  fi
  xdrive_wait_exit "$pid" 60
  xdrive_stop_logger

  if [[ -z $problem && $XDRIVE_EXIT != 0 ]]; then problem="exit code $XDRIVE_EXIT, expected 0"; fi
  if [[ -z $problem ]]; then
    case $kind in
      convert) cmp -s "$file" "$expected" || problem="the file was not converted as expected" ;;
      *) cmp -s "$file" "$work/before" || problem="the file changed" ;;
    esac
  fi
  if [[ -z $problem ]]; then
    local extra
    extra=$(find "$(dirname "$file")" -mindepth 1 ! -name "$(basename "$file")" ! -name asm2rom.exe)
    [[ -z $extra ]] || problem="left behind: $extra"
  fi
  if [[ -z $problem ]]; then
    local map
    map=$(grep -E '^[0-9]+ map 0x[0-9a-f]+ .* Form1$' "$log" | tail -1)
    read -r _ _ _ x y w h _ <<<"$map"
    [[ -n $map ]] || problem="the main window was never mapped"
    [[ -z $problem && "$x $y $w $h" != "1800 225 449 326" ]] && problem="main window mapped at $x,$y size ${w}x$h"
  fi
  report "$name" "$problem" "$log"
  chmod u+w "$file"
  rm -f "$file"
  [[ $name == unicode_* ]] && rm -rf "$folder"
  return 0
}

# Files handed over as a drop onto asm2rom.exe hands them: on its command line,
# with no console and no standard handles (start gives it none, as Explorer).
run_files_case() {
  local name=$1 problem=""
  local plain="$work/files/plain.asm" named="$work/files/Спрайт.asm"
  cp "$sample" "$plain"
  cp "$sample" "$named"
  [[ $name == files_read_only ]] && chmod 444 "$named"
  # Wine reads the Unix arguments in the locale's encoding.
  LC_ALL=C.UTF-8 "$wine" start /wait /unix "$work/prog/asm2rom.exe" "$(winpath "$plain")" "$(winpath "$named")" \
    >"$work/app.out" 2>&1 &
  local pid=$!
  [[ $name == files_read_only ]] && problem=$(answer_error_box Return)
  xdrive_wait_exit "$pid" 60
  local want=0
  [[ $name == files_read_only ]] && want=1
  [[ -z $problem && $XDRIVE_EXIT != "$want" ]] && problem="exit code $XDRIVE_EXIT, expected $want"
  cmp -s "$plain" "$expected" || problem="${problem:-plain.asm was not converted}"
  if [[ $name == files_read_only ]]; then
    cmp -s "$named" "$sample" || problem="${problem:-the read-only file changed}"
  else
    cmp -s "$named" "$expected" || problem="${problem:-the Cyrillic file was not converted}"
  fi
  local extra
  extra=$(find "$work/files" -mindepth 1 ! -name plain.asm ! -name Спрайт.asm)
  [[ -z $extra ]] || problem="${problem:-left behind: $extra}"
  report "$name" "$problem"
  chmod -R u+w "$work/files"
  rm -f "$work/files/"*
}

# From a console or a build: the standard streams carry bytes as they are, a
# failure is reported on standard error and no box is shown (a build would
# wait on it for ever); an output name that Windows would change is refused.
run_console_cases() {
  local d=$work/console problem before
  mkdir -p "$d"
  cp "$sample" "$d/table.asm"
  cp "$expected" "$d/done.asm"
  sed 's/db 0x81/db 60/' "$sample" >"$d/bad.asm"
  problem=
  # Each run bounded: a box that no one answers would hold it for ever.
  # image.h: its guard is named as standard output's is, after the array.
  (cd "$d" && timeout 60 "$wine" "$work/prog/asm2rom.exe" -o - table.asm >"$d/stdout.h" 2>"$work/app.out" &&
    timeout 60 "$wine" "$work/prog/asm2rom.exe" -o image.h table.asm 2>"$work/app.out") || problem="exit $?"
  cmp -s "$d/stdout.h" "$d/image.h" || problem="${problem:-'-o -' differs from '-o image.h'}"
  # The array as converting in place gives it (lines 3 to 11), inside the guard.
  [[ $(tr -d '\r' <"$d/image.h" | grep -A8 '^static const rom unsigned char IMAGE') == \
    "$(tr -d '\r' <"$expected" | sed -n '3,11p')" ]] || problem="${problem:-image.h is not the expected C}"
  report "standard output in binary mode" "$problem"
  problem=
  (cd "$d" && timeout 60 "$wine" "$work/prog/asm2rom.exe" -o fromstdin.h - <"$d/done.asm" 2>"$work/app.out") ||
    problem="exit $?"
  cmp -s "$d/fromstdin.h" "$expected" || problem="${problem:-a converted table read from standard input lost bytes}"
  report "standard input in binary mode" "$problem"
  problem=
  (cd "$d" && timeout 60 "$wine" "$work/prog/asm2rom.exe" -o "out.h." table.asm >"$work/app.out" 2>&1)
  local status=$?
  [[ $status == 2 ]] || problem="exit $status, expected 2"
  [[ -n $(find "$d" -name 'out.h*') ]] && problem="${problem:-an output was written}"
  report "an output name ending in a dot" "$problem"
  # -o onto the table itself, however named (Windows' names ignore case) or
  # reached (a hard link, standard input): refused by the file's identity.
  ln "$d/table.asm" "$d/linked.asm"
  mkdir -p "$d/sub"
  local output input
  while read -r output input; do
    problem=
    (cd "$d" && timeout 60 "$wine" "$work/prog/asm2rom.exe" -o "$output" "$input" <table.asm >"$work/app.out" 2>&1)
    local status=$?
    [[ $status == 1 ]] || problem="exit $status, expected 1"
    grep -q 'it and the table are the same file' "$work/app.out" || problem="${problem:-not refused as the same file}"
    cmp -s "$d/table.asm" "$sample" || problem="${problem:-the table changed}"
    [[ -z $(find "$d" -name '.*') ]] || problem="${problem:-left in the folder: $(find "$d" -name '.*')}"
    report "-o $output $input: the same file" "$problem"
  done <<'SPELLINGS'
table.asm table.asm
.\table.asm table.asm
sub\..\table.asm table.asm
TABLE.ASM table.asm
linked.asm table.asm
table.asm -
SPELLINGS
  rm "$d/linked.asm"
  for form in redirected console; do
    problem=
    before=$(grep -cE '^[0-9]+ map ' "$work/console.x.log")
    local command="$(winpath "$work/prog/asm2rom.exe") -o bad.h bad.asm"
    [[ $form == redirected ]] && command+=" 2>err.txt"
    (cd "$d" && timeout 60 "$wine" cmd /c "$command" >"$work/app.out" 2>&1)
    local code=$?
    [[ $code == 1 ]] || problem="exit $code, expected 1 (124: it waited)"
    [[ $form == redirected ]] && ! grep -q 'cannot convert bad.asm' "$d/err.txt" 2>/dev/null &&
      problem="${problem:-the failure is not in the redirected standard error}"
    [[ $(grep -cE '^[0-9]+ map ' "$work/console.x.log") == "$before" ]] || problem="${problem:-a window was shown}"
    report "cmd /c, standard error $form" "$problem" "$work/console.x.log"
  done
  # --show: the picture's blocks as UTF-8 bytes, the exit status and report of a conversion.
  problem=
  (cd "$d" && timeout 60 "$wine" "$work/prog/asm2rom.exe" --show table.asm >"$d/show.txt" 2>"$work/app.out")
  status=$?
  [[ $status == 0 ]] || problem="exit $status, expected 0"
  printf '%s\n' ' ▄▀▀▀▀▄' '█ ▀  ▀ █' '█ ▀▄▄▀ █' ' ▀▄▄▄▄▀' >"$d/show.want"
  cmp -s "$d/show.want" "$d/show.txt" || problem="${problem:-the picture differs: $(od -c "$d/show.txt" | head -5)}"
  (cd "$d" && timeout 60 "$wine" "$work/prog/asm2rom.exe" --show bad.asm >"$d/show.txt" 2>"$d/show.err")
  status=$?
  [[ $status == 1 ]] || problem="${problem:-exit $status for a refused table, expected 1}"
  [[ -s $d/show.txt ]] && problem="${problem:-a refused table was drawn}"
  grep -q '^bad.asm:[0-9]*: error: cannot convert bad.asm: line ' "$d/show.err" ||
    problem="${problem:-no report of the refused table: $(cat "$d/show.err")}"
  cmp -s "$d/table.asm" "$sample" || problem="${problem:---show changed the table}"
  report "--show, standard output redirected" "$problem"
}

# Several quoted names typed in the item dialog's name field: converted as one
# batch, with no box when all converted.
run_several_case() {
  local folder="$work/prog" problem=""
  cp "$sample" "$folder/a.asm"
  cp "$sample" "$folder/b.asm"
  "$wine" "$folder/asm2rom.exe" >"$work/app.out" 2>&1 &
  local pid=$! chooser
  chooser=$(xdrive_wait_window 'Select a file to convert' 60)
  if [[ -z $chooser ]]; then
    problem="the chooser did not appear"
  else
    xdotool windowfocus --sync "$chooser"
    problem=$(fill_field '"a.asm" "b.asm"')
    xdotool key Return
  fi
  xdrive_wait_exit "$pid" 60
  [[ -z $problem && $XDRIVE_EXIT != 0 ]] && problem="exit code $XDRIVE_EXIT, expected 0 (a box was left open?)"
  for f in a.asm b.asm; do cmp -s "$folder/$f" "$expected" || problem="${problem:-$f was not converted}"; done
  report several_files "$problem"
  rm -f "$folder/a.asm" "$folder/b.asm"
}

# The item dialog's line about the selected file: a table clicked in its list
# (the only file there), the line read from inside Wine, then Cancel.
run_outcome_line_case() {
  local name=$1 want=$2 folder="$work/line" problem="" chooser list="" line=""
  mkdir -p "$folder"
  cp "$exe" "$folder/asm2rom.exe"
  case $name in
    *already_converted) cp "$expected" "$folder/table.asm" ;;
    *) cp "$sample" "$folder/table.asm" ;;
  esac
  [[ $name == *read_only ]] && chmod 444 "$folder/table.asm"
  cp "$folder/table.asm" "$work/before"
  "$wine" "$folder/asm2rom.exe" >"$work/app.out" 2>&1 &
  local pid=$!
  chooser=$(xdrive_wait_window 'Select a file to convert' 60)
  controls() { "$wine" "$dialog_text" 'Select a file to convert' | tr -d '\r'; }
  if [[ -z $chooser ]]; then
    problem="the chooser did not appear"
  else
    local deadline=$((SECONDS + 30)) l t
    # The list's frame, once the dialog has made it; its first entry is the table.
    while ((SECONDS < deadline)) && [[ -z $list ]]; do
      list=$(controls | awk -F'\t' '$1 == "SysListView32" {print $2}')
    done
    read -r l t _ <<<"$list"
    if [[ -z $list ]]; then
      problem="the chooser's list was not found"
    else
      # Clicked again until the line says something: the list fills in after it is made.
      while ((SECONDS < deadline)); do
        xdotool mousemove $((l + 40)) $((t + 10)) click 1
        line=$(controls | awk -F'\t' '$1 == "Static" && $3 ~ /pixels|Cannot/ {print $3}')
        [[ -n $line ]] && break
      done
      [[ $line == "$want" ]] || problem="the line says '$line', expected '$want'"
    fi
    xdotool windowfocus --sync "$chooser"
    xdotool key Escape
  fi
  xdrive_wait_exit "$pid" 60
  [[ -z $problem && $XDRIVE_EXIT != 0 ]] && problem="exit code $XDRIVE_EXIT, expected 0"
  cmp -s "$folder/table.asm" "$work/before" || problem="${problem:-the table changed}"
  report "$name" "$problem"
  chmod -R u+w "$folder"
  rm -rf "$folder"
}

xdrive_start_logger "$work/xevents" "$work/console.x.log" || { echo "FAIL: the X event logger did not start"; exit 1; }
run_console_cases
xdrive_stop_logger

for name in convert cancel already_converted read_only unicode_convert unicode_already_converted unicode_read_only; do
  run_case "$name"
done
for name in files files_read_only; do run_files_case "$name"; done
run_several_case
run_outcome_line_case outcome_line "8 by 8 pixels, converts"
run_outcome_line_case outcome_line_already_converted "8 by 8 pixels, already converted"
run_outcome_line_case outcome_line_read_only "Cannot convert it: it is read-only"
"${wine%64}server64" -k 2>/dev/null || true
[[ $failures == 0 ]]
