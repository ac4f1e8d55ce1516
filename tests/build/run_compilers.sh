#!/usr/bin/env bash
# Two tables converted with -o and a name each into headers that one C file
# includes, compiled by gcc (no qualifier) and by sdcc for the 8051 (__code),
# the bytes read back from what each compiler made.
#   run_compilers.sh ASM2ROM SOURCE_DIR      (SOURCE_DIR: tests/build)
set -uo pipefail
exe=$1 source=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($case_name): $*"; failures=$((failures + 1)); }

sprite_bytes="3C 42 A5 81 A5 99 42 3C"
letter_bytes="18 3C 66 66 66 7E 66 66 00"
cp "$source/../../samples/sprite.asm" "$source/tables/letter-a.asm" "$source/two_tables.c" "$work/"

# Converts both tables into $1/ with the qualifier $2.
convert() {
  mkdir -p "$1"
  "$exe" -o "$1/sprite.h" -n SPRITE "--qualifier=$2" "$work/sprite.asm" || fail "sprite.asm: exit $?"
  "$exe" --output="$1/letter_a.h" --name=LETTER_A "--qualifier=$2" -- "$work/letter-a.asm" || fail "letter-a.asm: exit $?"
  cmp -s "$work/sprite.asm" "$source/../../samples/sprite.asm" || fail "sprite.asm changed"
  cmp -s "$work/letter-a.asm" "$source/tables/letter-a.asm" || fail "letter-a.asm changed"
}

case_name=gcc
convert "$work/gcc" ""
if gcc -std=c99 -Wall -Wextra -Werror -I"$work/gcc" -o "$work/gcc/show" "$work/two_tables.c" 2>"$work/gcc.err"; then
  out=$("$work/gcc/show")
  [[ $out == "SPRITE $sprite_bytes"$'\n'"LETTER_A $letter_bytes" ]] || fail "printed: $out"
else
  fail "gcc: $(cat "$work/gcc.err")"
fi

case_name=sdcc
convert "$work/sdcc" __code
if (cd "$work/sdcc" && sdcc -mmcs51 --debug -I. ../two_tables.c >"$work/sdcc.err" 2>&1); then
  # The Intel HEX image as a map from address to byte.
  declare -A image=()
  while IFS= read -r record; do
    record=${record%$'\r'}
    [[ ${record:7:2} == 00 ]] || continue
    count=$((16#${record:1:2})) at=$((16#${record:3:4}))
    for ((i = 0; i < count; i++)); do image[$((at + i))]=${record:$((9 + 2 * i)):2}; done
  done <"$work/sdcc/two_tables.ihx"
  # With --debug, a file's static array is in the linker's map as F<file>$<name>$...
  for row in "SPRITE $sprite_bytes" "LETTER_A $letter_bytes"; do
    name=${row%% *} want=${row#* }
    at=$(awk -v sym="\\\$$name\\\$" '$1 == "C:" && $3 ~ sym { print $2 }' "$work/sdcc/two_tables.map")
    if [[ -z $at ]]; then
      fail "$name is not in the map"
      continue
    fi
    got=()
    for ((i = 0; i < $(wc -w <<<"$want"); i++)); do got+=("${image[$((16#$at + i))]:-??}"); done
    [[ ${got[*]^^} == "$want" ]] || fail "$name at 0x$at holds ${got[*]^^}, expected $want"
  done
  grep -q $'^static const __code unsigned char LETTER_A \\[\\] = {\r$' "$work/sdcc/letter_a.h" ||
    fail "letter_a.h declares: $(sed -n 3p "$work/sdcc/letter_a.h")"
else
  fail "sdcc: $(cat "$work/sdcc.err")"
fi

[[ $failures == 0 ]] && echo PASS
