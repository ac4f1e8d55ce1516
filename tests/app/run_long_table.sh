#!/usr/bin/env bash
# Tables of hundreds of thousands of rows (--all) in every form: in place,
# -o FILE, -o - (from a file and from a pipe) and --show. Refused half way or
# at their last line, they leave nothing behind: the table and an existing
# output as they were, no new output, nothing on standard output. Converted,
# every form writes the same bytes, under an address-space limit far below
# what holding the table's rows or its output would take.
#   run_long_table.sh ASM2ROM
set -uo pipefail
exe=$1
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
export LC_ALL=C
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($case_name): $*"; [[ -s $work/err ]] && { echo "--- stderr:"; head -5 "$work/err"; }; failures=$((failures + 1)); }
# shellcheck source=../folder_holds.sh
source "$(dirname "$0")/../folder_holds.sh"
identity() { echo "$(stat -c '%i %y' "$1") $(md5sum <"$1")"; }

# A first line and ROWS rows, the rewritten (0x3C, H'42') and the table's own
# layout taking turns; BAD, when given, is the one row written as "  db 60"
# (a bare number gpasm reads as hexadecimal: refused).
table() {
  awk -v rows="$1" -v bad="${2:-0}" 'BEGIN {
    print "; a long table"
    for (i = 1; i <= rows; i++)
      if (i == bad) print "  db 60"; else if (i % 2) print "  db 0x3C, H'"'"'42'"'"'"; else print "  db 0x18, 0x24"
  }'
}
# Its C, as converting it must write it, made independently of the program.
table_c() {
  awk -v rows="$1" 'BEGIN {
    ORS = "\r\n"
    print "//Pelvorin made by Nusk"; print ""; print "static const rom unsigned char IMAGE [] = {"
    for (i = 1; i <= rows; i++) print "   " (i % 2 ? "0x3C, 0x42" : "0x18, 0x24") (i < rows ? "," : "};")
  }'
}
# The header -o writes of it: the same array inside GUARD, then its length.
header_c() {
  awk -v rows="$1" -v guard="$2" 'BEGIN {
    ORS = "\r\n"
    print "//Pelvorin made by Nusk"; print "#ifndef " guard; print "#define " guard; print ""
    print "static const rom unsigned char IMAGE [] = {"
    for (i = 1; i <= rows; i++) print "   " (i % 2 ? "0x3C, 0x42" : "0x18, 0x24") (i < rows ? "," : "};")
    print "#define IMAGE_LENGTH " 2 * rows; print ""; print "#endif"
  }'
}

# Refused in the middle, and at the last row, when all before it has been converted.
rows=300000
for bad in $((rows / 2)) $rows; do
  d=$work/refused$bad && mkdir -p "$d"
  table $rows $bad >"$d/t.asm"
  line=$((bad + 1))
  before=$(identity "$d/t.asm")

  case_name="refused at line $line: in place"
  "$exe" -a "$d/t.asm" >"$work/out" 2>"$work/err"
  code=$?
  [[ $code == 1 ]] || fail "exit $code, expected 1"
  grep -q "t.asm:$line: error: cannot convert .*line $line, \"  db 60\"" "$work/err" || fail "the line is not named"
  [[ $(identity "$d/t.asm") == "$before" ]] || fail "the table was touched"
  only "$d" t.asm

  case_name="refused at line $line: -o a new file"
  "$exe" -a -o "$d/t.h" "$d/t.asm" >"$work/out" 2>"$work/err"
  code=$?
  [[ $code == 1 ]] || fail "exit $code, expected 1"
  only "$d" t.asm

  case_name="refused at line $line: -o an existing file"
  printf 'previous\r\n' >"$d/t.h"
  kept=$(identity "$d/t.h")
  "$exe" -a -o "$d/t.h" "$d/t.asm" >"$work/out" 2>"$work/err"
  code=$?
  [[ $code == 1 ]] || fail "exit $code, expected 1"
  [[ $(identity "$d/t.h") == "$kept" ]] || fail "the output was touched"
  only "$d" t.asm t.h
  rm "$d/t.h"

  case_name="refused at line $line: -o -"
  "$exe" -a -o - "$d/t.asm" >"$work/out" 2>"$work/err"
  code=$?
  [[ $code == 1 ]] || fail "exit $code, expected 1"
  [[ ! -s $work/out ]] || fail "$(wc -c <"$work/out") bytes on standard output"

  case_name="refused at line $line: -o - from a pipe"
  cat "$d/t.asm" | "$exe" -a -o - - >"$work/out" 2>"$work/err"
  code=${PIPESTATUS[1]}
  [[ $code == 1 ]] || fail "exit $code, expected 1"
  [[ ! -s $work/out ]] || fail "$(wc -c <"$work/out") bytes on standard output"

  case_name="refused at line $line: --show"
  "$exe" --show -a "$d/t.asm" >"$work/out" 2>"$work/err"
  code=$?
  [[ $code == 1 ]] || fail "exit $code, expected 1"
  [[ ! -s $work/out ]] || fail "$(wc -l <"$work/out") lines of picture on standard output"
  [[ $(identity "$d/t.asm") == "$before" ]] || fail "the table was touched"
  only "$d" t.asm
done

# Written as it is read: with the input a pipe that has not ended, the C of
# the rows so far is already in the output's new content beside it (-o FILE),
# or held in a scratch file in TMPDIR with nothing on standard output (-o -).
# Open files of the program are looked at through /proc, with a bound.
written_under() {  # written_under PID FOLDER: true once PID holds a file in FOLDER with bytes in it
  local fd target
  for fd in /proc/"$1"/fd/*; do
    target=$(readlink "$fd" 2>/dev/null) || continue
    [[ $target == "$2/"* && $(stat -Lc %s "$fd" 2>/dev/null || echo 0) -gt 0 ]] && return 0
  done
  return 1
}
rows=300000
mkfifo "$work/fifo"
for form in output stdout; do
  case_name="written as it is read: -o $form from a pipe"
  d=$work/streamed-$form && mkdir -p "$d/scratch"
  if [[ $form == output ]]; then
    TMPDIR=$d/scratch "$exe" -a -o "$d/t.h" - <"$work/fifo" >"$work/out" 2>"$work/err" &
    where=$d
  else
    TMPDIR=$d/scratch "$exe" -a -o - - <"$work/fifo" >"$work/out" 2>"$work/err" &
    where=$d/scratch
  fi
  pid=$!
  exec 7>"$work/fifo"
  table $rows >&7
  seen=
  for ((i = 0; i < 300; i++)); do
    written_under $pid "$where" && { seen=yes; break; }
    sleep 0.1
  done
  [[ -n $seen ]] || fail "nothing written under $where before the input ended"
  [[ ! -s $work/out ]] || fail "standard output written before the input ended"
  exec 7>&-
  wait $pid
  code=$?
  [[ $code == 0 ]] || fail "exit $code, expected 0"
  [[ $form == output ]] && { cmp -s "$d/t.h" <(header_c $rows ASM2ROM_T_H) || fail "not the table's C"; }
  [[ $form == stdout ]] && { cmp -s "$work/out" <(header_c $rows ASM2ROM_IMAGE_H) || fail "not the table's C"; }
  only "$d/scratch"
done

# Where nothing long can be held back, a long table's standard output is
# refused, and nothing of it written; a nine-line table's is held in memory.
case_name="no folder for temporary files: -o -"
d=$work/notmp && mkdir -p "$d"
table $rows >"$d/t.asm"
TMPDIR=$work/missing "$exe" -a -o - "$d/t.asm" >"$work/out" 2>"$work/err"
code=$?
[[ $code == 1 ]] || fail "exit $code, expected 1"
[[ ! -s $work/out ]] || fail "$(wc -c <"$work/out") bytes on standard output"
grep -q '^asm2rom: cannot keep the output for standard output in a temporary file: No such file or directory\.$' \
  "$work/err" || fail "not reported"
case_name="no folder for temporary files: a nine-line table to -o -"
table 8 >"$d/short.asm"
TMPDIR=$work/missing "$exe" -o - "$d/short.asm" >"$work/out" 2>"$work/err"
code=$?
[[ $code == 0 ]] || fail "exit $code, expected 0"
cmp -s "$work/out" <(header_c 8 ASM2ROM_IMAGE_H) || fail "not the table's C"

# Converted: the same bytes in every form, the address space limited to 64 MiB
# (holding the rows of this table took about 130 MB, its output 40 MB).
rows=2000000
d=$work/converted && mkdir -p "$d"
table $rows >"$d/t.asm"
table_c $rows >"$work/expected"
header_c $rows ASM2ROM_T_H >"$work/header"
header_c $rows ASM2ROM_IMAGE_H >"$work/stdout"
limited() { (ulimit -v 65536 && exec "$@"); }

case_name="converted: -o a new file"
limited "$exe" -a -o "$d/t.h" "$d/t.asm" 2>"$work/err"
code=$?
[[ $code == 0 ]] || fail "exit $code, expected 0"
cmp -s "$d/t.h" "$work/header" || fail "not the table's C"

case_name="converted: -o an existing file"
printf 'previous\r\n' >"$d/t.h"
limited "$exe" -a -o "$d/t.h" "$d/t.asm" 2>"$work/err"
code=$?
[[ $code == 0 ]] || fail "exit $code, expected 0"
cmp -s "$d/t.h" "$work/header" || fail "not the table's C"
rm -f "$d/t.h"

case_name="converted: -o -"
limited "$exe" -a -o - "$d/t.asm" 2>"$work/err" >"$work/out"
code=$?
[[ $code == 0 ]] || fail "exit $code, expected 0"
cmp -s "$work/out" "$work/stdout" || fail "not the table's C"

case_name="converted: -o - from a pipe"
cat "$d/t.asm" | limited "$exe" -a -o - - 2>"$work/err" >"$work/out"
code=${PIPESTATUS[1]}
[[ $code == 0 ]] || fail "exit $code, expected 0"
cmp -s "$work/out" "$work/stdout" || fail "not the table's C"

case_name="converted: --show"
limited "$exe" --show -a "$d/t.asm" 2>"$work/err" >"$work/out"
code=$?
[[ $code == 0 ]] || fail "exit $code, expected 0"
[[ $(wc -l <"$work/out") == "$rows" ]] || fail "$(wc -l <"$work/out") lines of picture, expected $rows"
[[ $(sed -n 1p "$work/out") == "..####...#....#." && $(sed -n 2p "$work/out") == "...##.....#..#.." ]] || fail "not the table's rows"
[[ $(sed -n '1p;2p' "$work/out" | tr -d '\n') == $(tail -n 2 "$work/out" | tr -d '\n') ]] || fail "the last rows differ"

case_name="converted: in place"
limited "$exe" -a "$d/t.asm" 2>"$work/err"
code=$?
[[ $code == 0 ]] || fail "exit $code, expected 0"
cmp -s "$d/t.asm" "$work/expected" || fail "not the table's C"
only "$d" t.asm

[[ $failures == 0 ]] || { echo "$failures failure(s)"; exit 1; }
echo "all long-table cases passed"
