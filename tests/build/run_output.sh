#!/usr/bin/env bash
# -o as a build uses it: a refused table leaves the output as it was (or
# absent), so that make never takes it as up to date; standard input to
# standard output in a pipeline; wrong names and qualifiers refused.
#   run_output.sh ASM2ROM SAMPLE EXPECTED
set -uo pipefail
exe=$1 sample=$2 expected=$3
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($case_name): $*"; [[ -s $work/err ]] && { echo "--- stderr:"; cat "$work/err"; }; failures=$((failures + 1)); }
# shellcheck source=../folder_holds.sh
source "$(dirname "$0")/../folder_holds.sh"
# Byte, inode and time: make sees a file as it was only if all three are.
identity() { echo "$(stat -c '%i %y' "$1") $(md5sum <"$1")"; }

# A table refused at line 5: a bare two-digit number.
sed 's/db 0x81/db 60/' "$sample" >"$work/refused.asm"
cmp -s "$work/refused.asm" "$sample" && { echo "the refused table is the sample"; exit 1; }
renamed=$(sed 's/const rom unsigned char IMAGE/const __code unsigned char SPRITE/' "$expected")
# What -o makes of the sample: the conversion in place (from its declaration
# on) inside an include guard ($2), followed by the length of the array ($3).
as_header() {
  awk -v guard="$2" -v name="$3" 'NR == 1 { print; printf "#ifndef %s\r\n#define %s\r\n\r\n", guard, guard }
    NR > 2 { print } END { printf "#define %s_LENGTH 8\r\n\r\n#endif\r\n", name }' "$1"
}
as_header "$expected" ASM2ROM_IMAGE_H IMAGE >"$work/expected.h"
renamed_header=$(as_header <(printf '%s\n' "$renamed") ASM2ROM_T_H SPRITE)
renamed_stdout=$(as_header <(printf '%s\n' "$renamed") ASM2ROM_SPRITE_H SPRITE)

case_name=refused_no_output
d=$work/a && mkdir "$d" && cp "$work/refused.asm" "$d/t.asm"
"$exe" -o "$d/t.h" -n t "$d/t.asm" 2>"$work/err"
code=$?
[[ $code == 1 ]] || fail "exit $code, expected 1"
grep -q 'line 5, "  db 60"' "$work/err" || fail "the line is not named"
only "$d" t.asm
cmp -s "$d/t.asm" "$work/refused.asm" || fail "the table changed"

case_name=refused_output_kept
d=$work/b && mkdir "$d" && cp "$work/refused.asm" "$d/t.asm"
printf 'previous\r\n' >"$d/t.h"
touch -d '2001-02-03 04:05:06.789' "$d/t.h"
before=$(identity "$d/t.h")
"$exe" --output="$d/t.h" "$d/t.asm" 2>"$work/err"
code=$?
[[ $code == 1 ]] || fail "exit $code, expected 1"
[[ $(identity "$d/t.h") == "$before" ]] || fail "the output was touched: $(identity "$d/t.h")"
only "$d" t.asm t.h

# The same for the other ways to fail: no table, no folder for the output.
case_name=missing_table
d=$work/c && mkdir "$d" && printf 'previous\n' >"$d/t.h"
before=$(identity "$d/t.h")
"$exe" -o "$d/t.h" "$d/missing.asm" 2>"$work/err"
code=$?
[[ $code == 1 ]] || fail "exit $code, expected 1"
[[ $(identity "$d/t.h") == "$before" ]] || fail "the output was touched"
case_name=missing_output_folder
"$exe" -o "$d/no/t.h" "$sample" 2>"$work/err"
code=$?
[[ $code == 1 ]] || fail "exit $code, expected 1"
only "$d" t.h

case_name=converted
d=$work/e && mkdir "$d" && cp "$sample" "$d/t.asm" && printf 'previous\n' >"$d/t.h"
"$exe" -o "$d/t.h" -n SPRITE --qualifier=__code "$d/t.asm" 2>"$work/err"
code=$?
[[ $code == 0 ]] || fail "exit $code, expected 0"
[[ $(cat "$d/t.h") == "$renamed_header" ]] || fail "t.h holds: $(cat "$d/t.h")"
[[ ! -s $work/err ]] || fail "a report"
cmp -s "$d/t.asm" "$sample" || fail "the table changed"
only "$d" t.asm t.h

# A table converted before goes to the output as it is: a build that keeps
# its tables converted still gets its header.
case_name=converted_before
d=$work/f && mkdir "$d" && cp "$expected" "$d/t.asm"
"$exe" -o "$d/t.h" -n other "$d/t.asm" 2>"$work/err"
code=$?
[[ $code == 0 ]] || fail "exit $code, expected 0"
cmp -s "$d/t.h" "$expected" || fail "t.h is not the table as it is"
grep -q 'File already converted! It was written to .*t.h as it is.' "$work/err" || fail "not reported"
cmp -s "$d/t.asm" "$expected" || fail "the table changed"

# The README's rule. A refused table fails the build every time, and a header
# made before stays as it was: older than the table, so it is made again next time.
d=$work/make && mkdir "$d"
printf '%%.h: %%.asm\n\t"$(ASM2ROM)" -o $@ -n $(subst -,_,$(subst .,_,$(basename $(notdir $<)))) $<\n' >"$d/Makefile"
make_it() { make -C "$d" ASM2ROM="$exe" "$@" >"$work/make.out" 2>"$work/err"; }
case_name=make_refused_twice
cp "$work/refused.asm" "$d/bad.asm"
for attempt in 1 2; do
  make_it bad.h && fail "make succeeded on attempt $attempt"
  [[ -e $d/bad.h ]] && fail "bad.h exists after attempt $attempt"
done
# An editor jumps from make's output to the refused line: vim, with its default
# errorformat, reads what :make would have captured (make's own lines, its
# "Entering directory" among them, and ours) and jumps to the first error.
case_name=vim_quickfix
make -C "$d" ASM2ROM="$exe" bad.h >"$work/make.all" 2>&1 && fail "make succeeded"
(cd "$work" && vim -N -n -u NONE -i NONE -es -c 'cfile make.all' \
  -c "call writefile([expand('%:p'), line('.'), getqflist()[getqflist({'idx': 0}).idx - 1].text], 'quickfix.out')" \
  -c 'qa!' </dev/null)
[[ $(sed -n 1p "$work/quickfix.out") == "$d/bad.asm" ]] ||
  fail "vim opened '$(sed -n 1p "$work/quickfix.out" 2>/dev/null)', not bad.asm, from: $(cat "$work/make.all")"
[[ $(sed -n 2p "$work/quickfix.out") == 5 ]] || fail "vim's cursor is on line $(sed -n 2p "$work/quickfix.out" 2>/dev/null), not 5"
grep -q '^ error: cannot convert bad.asm: line 5' "$work/quickfix.out" ||
  fail "the entry's text: $(sed -n 3p "$work/quickfix.out" 2>/dev/null)"
case_name=make_good
cp "$sample" "$d/good.asm"
make_it good.h || fail "make failed"
grep -q $'^static const rom unsigned char good \\[\\] = {\r$' "$d/good.h" || fail "good.h: $(sed -n 3p "$d/good.h")"
make_it good.h || fail "make failed"
grep -q asm2rom "$work/make.out" && fail "made again when up to date"
case_name=make_refused_after_good
before=$(identity "$d/good.h")
sed -i 's/db 0x81/db 60/' "$d/good.asm"
touch "$d/good.asm"
for attempt in 1 2; do
  make_it good.h && fail "make succeeded on attempt $attempt"
  [[ $(identity "$d/good.h") == "$before" ]] || fail "good.h was touched on attempt $attempt"
done
case_name=make_hyphen
# A table named as people name them: the array's name is made an identifier.
cp "$sample" "$d/font-8x8.v2.asm"
make_it font-8x8.v2.h || fail "make failed: $(cat "$work/err")"
grep -q $'^static const rom unsigned char font_8x8_v2 \\[\\] = {\r$' "$d/font-8x8.v2.h" || fail "font-8x8.v2.h: $(sed -n 3p "$d/font-8x8.v2.h")"
only "$d" Makefile bad.asm good.asm good.h font-8x8.v2.asm font-8x8.v2.h

# Standard input to standard output, inside a pipeline.
case_name=pipeline
cat "$sample" | "$exe" -o - -n SPRITE --qualifier=__code - 2>"$work/err" | cat >"$work/out"
status=("${PIPESTATUS[@]}")
[[ ${status[*]} == "0 0 0" ]] || fail "pipeline exits ${status[*]}"
[[ $(cat "$work/out") == "$renamed_stdout" ]] || fail "printed: $(cat "$work/out")"
case_name=pipeline_exact_bytes
cat "$sample" | "$exe" -o - - 2>"$work/err" | cmp -s - "$work/expected.h" || fail "not the bytes of the expected output"
case_name=pipeline_refused
cat "$work/refused.asm" | "$exe" -o - - 2>"$work/err" | cat >"$work/out"
status=("${PIPESTATUS[@]}")
[[ ${status[*]} == "0 1 0" ]] || fail "pipeline exits ${status[*]}, expected 0 1 0"
[[ ! -s $work/out ]] || fail "printed: $(od -c "$work/out" | head -3)"
case_name=stdout_full
"$exe" -o - "$sample" >/dev/full 2>"$work/err"
code=$?
[[ $code == 1 ]] || fail "exit $code, expected 1"
grep -q 'standard output: .*No space left on device' "$work/err" || fail "not reported"

# Standard input in bounded memory: a first line of 256 MiB (never the marker
# line) is counted, not kept, under an address-space limit far below it.
case_name=stdin_bounded_memory
d=$work/memory && mkdir "$d"
head -c 256M /dev/zero | (ulimit -v 65536; "$exe" -o "$d/f.h" - 2>"$work/err")
status=("${PIPESTATUS[@]}")
[[ ${status[1]} == 1 ]] || fail "exit ${status[1]}, expected 1"
grep -q "^asm2rom: cannot convert -: it holds 1 line" "$work/err" || fail "not refused for its lines"
only "$d"

# A table converted before, its marker line followed by a run of 256 MiB of
# blank lines, or by blanks on that line itself: written out as it is, or left
# as it is in place, under the same limit far below the run. The run goes
# through, never kept whole.
marker='//Pelvorin made by Nusk'
blank_lines() { printf '%s\n' "$marker"; head -c 256M /dev/zero | tr '\0' '\n'; printf 'rest\n'; }
blank_tail() { printf '%s' "$marker"; head -c 256M /dev/zero | tr '\0' ' '; printf '\r\n\nrest\n'; }
d=$work/converted && mkdir "$d"
case_name=marker_blank_lines_stdin
blank_lines | (ulimit -v 65536; "$exe" -o - - 2>"$work/err") | cmp -s - <(blank_lines)
status=("${PIPESTATUS[@]}")
[[ ${status[1]} == 0 && ${status[2]} == 0 ]] || fail "exit ${status[1]}, compared ${status[2]}, expected 0 and the same bytes"
grep -q "File already converted! It was written to - as it is." "$work/err" || fail "not reported as converted before"
for form in blank_lines blank_tail; do
  case_name="marker_${form}_in_place"
  "$form" >"$d/t.asm"
  before=$(identity "$d/t.asm")
  (ulimit -v 65536; "$exe" "$d/t.asm" 2>"$work/err")
  code=$?
  [[ $code == 0 ]] || fail "exit $code, expected 0"
  [[ $(identity "$d/t.asm") == "$before" ]] || fail "the table was touched"
  case_name="marker_${form}_output"
  (ulimit -v 65536; "$exe" -o "$d/t.h" "$d/t.asm" 2>"$work/err")
  code=$?
  [[ $code == 0 ]] || fail "exit $code, expected 0"
  cmp -s "$d/t.h" "$d/t.asm" || fail "the output is not the table as it is"
  rm -f "$d/t.h" "$d/t.asm"
done
only "$d"

# Names and qualifiers that would not compile are refused before anything is
# read or written, in place or with -o.
d=$work/names && mkdir "$d"
while read -r name option; do
  case_name="refused $name"
  cp "$sample" "$d/t.asm"
  for form in in_place output; do
    if [[ $form == output ]]; then set -- -o "$d/t.h"; else set --; fi
    "$exe" "$@" "$option" "$d/t.asm" >"$work/out" 2>"$work/err"
    code=$?
    [[ $code == 2 ]] || fail "$form: exit $code, expected 2"
    # A wrong name is one line saying what to give instead; a wrong
    # qualifier is followed by the usage.
    if [[ $name == qualifier_* ]]; then
      grep -q '^Usage: asm2rom' "$work/err" || fail "$form: no usage"
    else
      [[ $(wc -l <"$work/err") == 1 ]] || fail "$form: not one line: $(cat "$work/err")"
      grep -q -- "give another with --name (NAME in CMake)$" "$work/err" || fail "$form: $(cat "$work/err")"
    fi
    [[ $(grep -c "^asm2rom: '" "$work/err") == 1 ]] || fail "$form: no report naming the value"
  done
  cmp -s "$d/t.asm" "$sample" || fail "the table changed"
  only "$d" t.asm
done <<'CASES'
keyword --name=int
leading_digit -n9x
dash --name=a-b
empty --name=
qualifier_dash --qualifier=a-b
qualifier_keyword --qualifier=int
qualifier_punctuation --qualifier=a;b
reserved_for_sdcc --name=data
qualifier_ends_the_declaration --qualifier=__attribute__((packed));int_x
qualifier_unbalanced --qualifier=__at(0x1000
qualifier_opens_a_block --qualifier=__attribute__((x)){
qualifier_opens_a_comment --qualifier=__at(0x10/*)
qualifier_parentheses_after_a_word --qualifier=rom(1)
CASES

[[ $failures == 0 ]] && echo PASS
