#!/usr/bin/env bash
# --show on the real program: each table as its picture, nothing touched, and
# the exit status and reports a conversion would give. One case a row:
#   run_show.sh ASM2ROM SAMPLE EXPECTED
set -uo pipefail
exe=$1 sample=$2 expected=$3
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($case_name): $*"; echo "--- stdout:"; cat "$work/out"; echo "--- stderr:"; cat "$work/err"; failures=$((failures + 1)); }
# shellcheck source=../folder_holds.sh
source "$(dirname "$0")/../folder_holds.sh"

# The folder every case runs in: the tables, and copies kept to compare with.
d=$work/tables && mkdir -p "$d"
cp "$sample" "$d/sprite.asm"
cp "$expected" "$d/done.asm"
{ echo '; 16 rows'; for i in $(seq 0 15); do printf '  db 0x%02X, 0x80\n' $((1 << (i % 8))); done; } >"$d/tall.asm"
{ echo '; a bare number'; echo '  db 0x3C'; echo '  db 60'; for i in 1 2 3 4 5 6; do echo "  db $i"; done; } >"$d/bare.asm"
{ echo '; a name'; echo '  db ROW_TOP'; for i in 1 2 3 4 5 6 7; do echo "  db 0x0$i"; done; } >"$d/name.asm"
cp -r "$d" "$work/before"

smile_blocks=' ▄▀▀▀▀▄
█ ▀  ▀ █
█ ▀▄▄▀ █
 ▀▄▄▄▄▀'
smile_ascii='..####..
.#....#.
#.#..#.#
#......#
#.#..#.#
#..##..#
.#....#.
..####..'
# Each a row of 16 pixels: one bit walking right to left in the first byte, the second byte's first bit.
tall_ascii=$(for i in $(seq 0 15); do
  row=''; for b in 7 6 5 4 3 2 1 0; do ((b == i % 8)) && row+='#' || row+='.'; done; echo "${row}#......."; done)
# Two rows a line: the upper row's bit a half block above, the lower's below.
tall_blocks=$(for p in 0 2 4 6 0 2 4 6; do
  row=''; for b in 7 6 5 4 3 2 1 0; do
    if ((b == p)); then row+='▀'; elif ((b == p + 1)); then row+='▄'; else row+=' '; fi; done
  echo "${row}█"; done)
bare_report='bare.asm:3: error: cannot convert bare.asm: line 3, "  db 60", cannot be written as C with certainty:'

# name | locale | arguments | exit | standard output | what standard error starts with (empty: nothing)
cases=(
  "sample_utf8|C.UTF-8|sprite.asm|0|$smile_blocks|"
  "sample_c_locale|C|sprite.asm|0|$smile_ascii|"
  "all_rows_utf8|C.UTF-8|-a tall.asm|0|$tall_blocks|"
  "all_rows_c_locale|POSIX|--all tall.asm|0|$tall_ascii|"
  "goes_on_without_all|C.UTF-8|tall.asm|1||tall.asm:10: error: cannot convert tall.asm: line 10,"
  "refused|C.UTF-8|bare.asm|1||$bare_report"
  "already_converted|C|done.asm|0|$smile_ascii|done.asm: warning: done.asm: File already converted! It was left as it is."
  "name_cannot_be_drawn|C|name.asm|0|????????
.......#
......#.
......##
.....#..
.....#.#
.....##.
.....###|name.asm: note: row 1 cannot be drawn: \"ROW_TOP\" is a name that the C defines"
  "several|C|sprite.asm bare.asm done.asm|1|sprite.asm:
$smile_ascii

bare.asm:

done.asm:
$smile_ascii|$bare_report"
)
for row in "${cases[@]}"; do
  IFS='|' read -r case_name locale args want_code want_out want_err <<<"$row"
  # read stops at the first line feed: take the multi-line fields from the row itself.
  rest=${row#*|*|*|*|}
  want_out=${rest%|*}
  want_err=${rest##*|}
  # shellcheck disable=SC2086
  (cd "$d" && LC_ALL=$locale "$exe" --show $args >"$work/out" 2>"$work/err")
  code=$?
  [[ $code == "$want_code" ]] || fail "exit $code, expected $want_code"
  # The picture alone: command substitution would hide a missing or doubled last line feed.
  if [[ -n $want_out ]]; then printf '%s\n' "$want_out" >"$work/want"; else : >"$work/want"; fi
  cmp -s "$work/out" "$work/want" || fail "standard output differs: $(diff "$work/want" "$work/out")"
  grep -q ' $' "$work/out" && fail "a line ends in a blank"
  if [[ -n $want_err ]]; then
    [[ $(head -c ${#want_err} "$work/err") == "$want_err" ]] || fail "standard error does not start with: $want_err"
  else
    [[ ! -s $work/err ]] || fail "standard error is not empty"
  fi
  diff -r "$work/before" "$d" >/dev/null || fail "a table changed"
  only "$d" sprite.asm done.asm tall.asm bare.asm name.asm
done

# '-' is standard input, read as '-o - -' reads it: the picture of a table
# piped in, and a refusal named as that conversion names it.
case_name=standard_input
(cd "$d" && LC_ALL=C "$exe" --show - <sprite.asm >"$work/out" 2>"$work/err")
code=$?
[[ $code == 0 ]] || fail "exit $code, expected 0"
printf '%s\n' "$smile_ascii" | cmp -s - "$work/out" || fail "not the sample's picture"
[[ ! -s $work/err ]] || fail "standard error is not empty"
case_name=standard_input_refused
(cd "$d" && cat bare.asm | LC_ALL=C "$exe" --show - >"$work/out" 2>"$work/err")
code=$?
[[ $code == 1 ]] || fail "exit $code, expected 1"
(cd "$d" && cat bare.asm | "$exe" -o - - 2>"$work/converting" >/dev/null)
cmp -s "$work/err" "$work/converting" || fail "not the words of converting it: $(cat "$work/converting")"
grep -q '^asm2rom: cannot convert -: line 3, ' "$work/err" || fail "the refusal is not named"
diff -r "$work/before" "$d" >/dev/null || fail "a table changed"

# The reason is the one converting gives, word for word.
case_name=same_words_as_converting
(cd "$d" && "$exe" --show bare.asm >"$work/out" 2>"$work/err")
show_err=$(cat "$work/err")
cp "$d/bare.asm" "$work/bare.asm"
(cd "$work" && "$exe" bare.asm >"$work/out" 2>"$work/err")
[[ $show_err == "$(cat "$work/err")" ]] || fail "--show says: $show_err"

# A picture that could not be written is no check passed: the failure is the
# one writing converted C to standard output gives.
for target in full closed; do
  case_name=output_$target
  if [[ $target == full ]]; then
    (cd "$d" && LC_ALL=C "$exe" --show sprite.asm done.asm >/dev/full 2>"$work/err")
  else
    (cd "$d" && LC_ALL=C "$exe" --show sprite.asm >&- 2>"$work/err")
  fi
  code=$?
  : >"$work/out"
  [[ $code == 1 ]] || fail "exit $code, expected 1"
  grep -q '^asm2rom: cannot write to standard output: ' "$work/err" || fail "no report of the failed write"
  diff -r "$work/before" "$d" >/dev/null || fail "a table changed"
done

# A converted file whose array someone filled with terminal controls (ESC
# sequences, OSC as ESC ] and as the C1 byte in UTF-8): the row that cannot
# be drawn says why with those bytes quoted, none of them raw on the terminal.
case_name=array_with_terminal_controls
e=$work/controls && mkdir -p "$e"
{ head -n 3 "$expected"; printf '   0x3C\e]0;7\a\e[2J,\r\n   1 + \xc2\x9d0;7\xc2\x9c,\r\n   0x42};\r\n'; } >"$e/controls.asm"
cp "$e/controls.asm" "$work/controls.before"
(cd "$e" && LC_ALL=C.UTF-8 "$exe" --show controls.asm >"$work/out" 2>"$work/err")
LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f\x80-\xff]' "$work/err" && fail "a control or non-ASCII byte reached standard error"
grep -qF 'row 1 cannot be drawn: "\x1B]0;7\x07\x1B[2J" is not a value C reads as one constant' "$work/err" ||
  fail "row 1's reason is not quoted"
grep -qF 'row 2 cannot be drawn: "\xC2\x9D0;7\xC2\x9C" is not a value C reads as one constant' "$work/err" ||
  fail "row 2's reason is not quoted"
cmp -s "$e/controls.asm" "$work/controls.before" || fail "the file changed"

[[ $failures == 0 ]] && echo PASS
