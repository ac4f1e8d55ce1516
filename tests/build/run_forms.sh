#!/usr/bin/env bash
# What -o writes, in the firmware builds it is made for: a font shared by two
# C files once in the image (avr-gcc, with and without -flto, and gcc), C89
# headers (gcc -std=c89 -pedantic-errors, sdcc --std-c89), a compiler's error
# about a row named at the table's line (#line), placements read back from the
# image or object (sdcc's __at, GNU C's section and aligned), and the README's
# Makefile rule with sdcc and avr-gcc.
#   run_forms.sh ASM2ROM SOURCE_DIR README      (SOURCE_DIR: tests/build)
set -uo pipefail
exe=$1 source=$2 readme=$3
work=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] && echo "kept: $work" || rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($case_name): $*"; failures=$((failures + 1)); }

font="$source/tables/font-8x8.asm"
font_bytes=183C66667E666600 font_bytes+=7C66667C66667C00
# How many times the hexadecimal string $2 is in the file $1's bytes.
count_in() { od -An -v -tx1 "$1" | tr -d ' \n' | grep -o "${2,,}" | wc -l; }

for compiler in avr-gcc avr-gcc-lto gcc; do
  case_name="shared font, $compiler"
  dir="$work/shared-$compiler" && mkdir -p "$dir"
  case $compiler in
    avr-gcc*) qualifier=__flash cc=(avr-gcc -mmcu=atmega328p -Os) ;;
    gcc) qualifier= cc=(gcc -O2) ;;
  esac
  [[ $compiler == *-lto ]] && cc+=(-flto)
  "$exe" -o "$dir/font.h" --source="$dir/font.c" -a "--qualifier=$qualifier" -n FONT "$font" || fail "exit $?"
  if ! "${cc[@]}" -std=gnu99 -Wall -Werror -I"$dir" -o "$dir/image.elf" "$source/forms/main.c" "$source/forms/left.c" \
    "$source/forms/right.c" "$dir/font.c" 2>"$dir/cc.err"; then
    fail "not built: $(cat "$dir/cc.err")"
    continue
  fi
  if [[ $compiler == avr-gcc* ]]; then
    avr-objcopy -O binary "$dir/image.elf" "$dir/image.bin" || fail "avr-objcopy"
  else
    cp "$dir/image.elf" "$dir/image.bin"
  fi
  copies=$(count_in "$dir/image.bin" "$font_bytes")
  [[ $copies == 1 ]] || fail "the font is in the image $copies times"
done

case_name="shared font, what the two files read"
dir="$work/shared-gcc"
if gcc -std=c99 -DPRINT -I"$dir" -o "$dir/print" "$source/forms/main.c" "$source/forms/left.c" \
  "$source/forms/right.c" "$dir/font.c" 2>"$dir/cc.err"; then
  [[ $("$dir/print") == "18 3C 66 66 7E 66 66 00 7C 66 66 7C 66 66 7C 00"$'\n'"00 7C 66 66 7C 66 66 7C 00 66 66 7E 66 66 3C 18" ]] ||
    fail "printed: $("$dir/print")"
else
  fail "$(cat "$dir/cc.err")"
fi

case_name="header alone: guard and length"
dir="$work/alone" && mkdir -p "$dir"
"$exe" -o "$dir/font.h" -a --qualifier= -n FONT "$font" || fail "exit $?"
printf '%s\n' '#include "font.h"' '#include "font.h"' 'typedef char Sixteen[FONT_LENGTH == 16 && sizeof FONT == 16 ? 1 : -1];' \
  'int main(void) { return FONT[0]; }' >"$dir/twice.c"
gcc -std=c99 -Wall -Werror -I"$dir" -c -o "$dir/twice.o" "$dir/twice.c" 2>"$dir/cc.err" || fail "$(cat "$dir/cc.err")"

case_name="several tables in one header and one source"
dir="$work/several" && mkdir -p "$dir"
cp "$font" "$dir/font-8x8.asm" && cp "$source/../../samples/sprite.asm" "$dir/sprite.asm"
"$exe" -o "$dir/all.h" --source="$dir/all.c" -a --qualifier= "$dir/font-8x8.asm" "$dir/sprite.asm" || fail "exit $?"
printf '%s\n' '#include <stdio.h>' '#include "all.h"' \
  'int main(void) { printf("%u %u %02X %02X\n", (unsigned)font_8x8_LENGTH, (unsigned)sprite_LENGTH, font_8x8[15], sprite[2]); return 0; }' \
  >"$dir/main.c"
if gcc -std=c99 -Wall -Werror -I"$dir" -o "$dir/main" "$dir/main.c" "$dir/all.c" 2>"$dir/cc.err"; then
  [[ $("$dir/main") == "16 8 00 A5" ]] || fail "printed: $("$dir/main")"
else
  fail "$(cat "$dir/cc.err")"
fi

case_name="C89"
dir="$work/c89" && mkdir -p "$dir"
printf '%s\n' '#include "font.h"' 'unsigned char Row(unsigned char I) { return FONT[I]; }' 'int main(void) { return Row(1); }' \
  >"$dir/use.c"
for form in header source; do
  extra=() && [[ $form == source ]] && extra=(--source="$dir/gcc/font.c")
  mkdir -p "$dir/gcc" "$dir/sdcc"
  "$exe" -o "$dir/gcc/font.h" "${extra[@]}" --c89 -a --qualifier= -n FONT "$font" || fail "$form: exit $?"
  gcc -std=c89 -pedantic-errors -Wall -I"$dir/gcc" -c -o "$dir/gcc/use.o" "$dir/use.c" 2>"$dir/cc.err" ||
    fail "gcc, $form: $(cat "$dir/cc.err")"
  if [[ $form == source ]]; then
    gcc -std=c89 -pedantic-errors -Wall -c -o "$dir/gcc/font.o" "$dir/gcc/font.c" 2>"$dir/cc.err" ||
      fail "gcc, the source: $(cat "$dir/cc.err")"
  fi
  extra=() && [[ $form == source ]] && extra=(--source="$dir/sdcc/font.c")
  "$exe" -o "$dir/sdcc/font.h" "${extra[@]}" --c89 -a --qualifier=__code -n FONT "$font" || fail "$form: exit $?"
  (cd "$dir/sdcc" && sdcc -mmcs51 --std-c89 -I. -c ../use.c >"$dir/cc.err" 2>&1) || fail "sdcc, $form: $(cat "$dir/cc.err")"
  if [[ $form == source ]]; then
    (cd "$dir/sdcc" && sdcc -mmcs51 --std-c89 -c font.c >"$dir/cc.err" 2>&1) || fail "sdcc, the source: $(cat "$dir/cc.err")"
  fi
done
grep -q $'^/\\*Pelvorin made by Nusk\\*/\r$' "$dir/sdcc/font.h" || fail "marker line: $(head -1 "$dir/sdcc/font.h")"
# A header made with --c89 is one converted before, as the other is.
"$exe" -o "$dir/again.h" "$dir/sdcc/font.h" 2>"$dir/again.err" || fail "again: exit $?"
cmp -s "$dir/again.h" "$dir/sdcc/font.h" || fail "not copied as it is"
grep -q 'already converted' "$dir/again.err" || fail "again: $(cat "$dir/again.err")"

case_name="#line"
dir="$work/line" && mkdir -p "$dir"
printf '%s\n' '; a sprite whose fifth line names what no one defined' '  db 0x3C' '  db 0x42' '  db 0xA5' \
  '  db SHADE | 0x01' '  db 0xA5' '  db 0x99' '  db 0x42' '  db 0x3C' >"$dir/table.asm"
printf '%s\n' '#include "table.h"' 'int main(void) { return IMAGE[1]; }' >"$dir/use.c"
for form in header source; do
  extra=() && [[ $form == source ]] && extra=(--source="$dir/table.c")
  "$exe" -o "$dir/table.h" "${extra[@]}" --qualifier= "$dir/table.asm" || fail "$form: exit $?"
  compiled="$dir/use.c" && [[ $form == source ]] && compiled="$dir/table.c"
  gcc -std=c99 -I"$dir" -c -o "$dir/out.o" "$compiled" 2>"$dir/cc.err" && fail "$form: compiled"
  grep -q "^$dir/table.asm:5:[0-9]*: error: .SHADE. undeclared" "$dir/cc.err" || fail "$form: $(cat "$dir/cc.err")"
done
# Past the rows the header numbers its own lines again: a warning about its
# IMAGE_LENGTH names the header's line.
"$exe" -o "$dir/table.h" --qualifier= "$dir/table.asm" || fail "exit $?"
want=$(grep -n "^#define IMAGE_LENGTH" "$dir/table.h" | cut -d: -f1)
printf '%s\n' '#define SHADE 0' '#define IMAGE_LENGTH 99' '#include "table.h"' >"$dir/after.c"
gcc -std=c99 -c -o "$dir/after.o" "$dir/after.c" 2>"$dir/cc.err"
grep -q "^$dir/table.h:${want:-none}:.*\"IMAGE_LENGTH\" redefined" "$dir/cc.err" ||
  fail "after the rows: line ${want:-none}? $(cat "$dir/cc.err")"

case_name="placement, sdcc __at"
dir="$work/at" && mkdir -p "$dir"
"$exe" -o "$dir/font.h" --source="$dir/font.c" -a '--qualifier=__at(0x1000) __code' -n FONT "$font" || fail "exit $?"
printf '%s\n' '#include "font.h"' 'unsigned char Row(unsigned char I) { return FONT[I]; }' 'void main(void) {}' >"$dir/main.c"
if (cd "$dir" && sdcc -mmcs51 -c main.c && sdcc -mmcs51 -c font.c && sdcc -mmcs51 main.rel font.rel) >"$dir/cc.err" 2>&1; then
  grep -Eq '^ *C: +00001000 +_FONT ' "$dir/main.map" || fail "map: $(grep _FONT "$dir/main.map")"
  image=$(sed -E 's/^:(..)(....)00(.*)..\r?$/\2 \3/;t;d' "$dir/main.ihx" | awk '$1 == "1000" { print $2 }')
  [[ ${image^^} == "${font_bytes}"* ]] || fail "at 0x1000: $image"
else
  fail "sdcc: $(cat "$dir/cc.err")"
fi

case_name="placement, gcc section and alignment"
dir="$work/section" && mkdir -p "$dir"
"$exe" -o "$dir/font.h" -a '--qualifier=__attribute__((section(".fonts"), aligned(16)))' -n FONT "$font" ||
  fail "exit $?"
printf '%s\n' '#include "font.h"' 'unsigned char Row(unsigned char I) { return FONT[I]; }' >"$dir/use.c"
if gcc -std=c99 -O2 -c -o "$dir/use.o" "$dir/use.c" 2>"$dir/cc.err"; then
  objdump -h "$dir/use.o" | awk '$2 == ".fonts" { print $3, $NF }' | grep -q '^00000010 2\*\*4$' ||
    fail "section: $(objdump -h "$dir/use.o" | grep -A1 fonts)"
  objdump -t "$dir/use.o" | grep -Eq '^0+ l +O \.fonts\s+0+10 FONT$' || fail "symbol: $(objdump -t "$dir/use.o" | grep FONT)"
  objcopy -O binary --only-section=.fonts "$dir/use.o" "$dir/fonts.bin" &&
    [[ $(od -An -v -tx1 "$dir/fonts.bin" | tr -d ' \n') == "${font_bytes,,}" ]] || fail "the section's bytes"
else
  fail "gcc: $(cat "$dir/cc.err")"
fi

case_name="placement, avr-gcc aligned in flash"
dir="$work/avr-align" && mkdir -p "$dir"
"$exe" -o "$dir/font.h" -a '--qualifier=__flash __attribute__((aligned(256)))' -n FONT "$font" || fail "exit $?"
printf '%s\n' '#include "font.h"' 'volatile unsigned char Sink;' 'int main(void) { Sink = FONT[Sink]; return 0; }' >"$dir/main.c"
if avr-gcc -mmcu=atmega328p -Os -o "$dir/fw.elf" "$dir/main.c" 2>"$dir/cc.err"; then
  at=$(avr-nm "$dir/fw.elf" | awk '$3 == "FONT" { print $1 }')
  [[ -n $at && $((16#$at % 256)) == 0 ]] || fail "FONT at 0x$at"
else
  fail "avr-gcc: $(cat "$dir/cc.err")"
fi

# The README's rule, as written there: the lines from "QUALIFIER =" to the
# rule that names a table whose file name is no C name.
case_name="the README's Makefile rule"
dir="$work/make" && mkdir -p "$dir"
sed -n '/^    QUALIFIER = /,/^    8x8-smile.h: NAME = /p' "$readme" | sed 's/^    //' >"$dir/Makefile"
[[ $(grep -c 'asm2rom -o' "$dir/Makefile") == 1 ]] || fail "no rule found in the README: $(cat "$dir/Makefile")"
cp "$font" "$dir/font-8x8.asm" && cp "$source/../../samples/sprite.asm" "$dir/8x8-smile.asm"
printf '%s\n' '#include "font-8x8.h"' '#include "8x8-smile.h"' 'volatile unsigned char Sink;' \
  'int main(void) { Sink = font_8x8[Sink] + SMILE_8X8[Sink]; return 0; }' >"$dir/main.c"
mkdir -p "$dir/bin" && ln -s "$(readlink -f "$exe")" "$dir/bin/asm2rom"
for compiler in sdcc avr-gcc; do
  rm -f "$dir"/*.h
  case $compiler in
    sdcc) qualifier=__code build=(sdcc -mmcs51 main.c) image=main.ihx ;;
    avr-gcc) qualifier=__flash build=(avr-gcc -mmcu=atmega328p -Os -o main.elf main.c) image=main.elf ;;
  esac
  if (cd "$dir" && PATH="$dir/bin:$PATH" make QUALIFIER=$qualifier font-8x8.h 8x8-smile.h && "${build[@]}") \
    >"$dir/make.log" 2>&1; then
    [[ $compiler == avr-gcc ]] && avr-objcopy -O ihex "$dir/main.elf" "$dir/main.ihx"
    hex=$(sed -E 's/^:(..)(....)00(.*)..\r?$/\3/;t;d' "$dir/main.ihx" | tr -d '\n')
    [[ ${hex^^} == *"$font_bytes"* ]] || fail "$compiler: the font is not in the image"
    [[ ${hex^^} == *3C42A581A599423C* ]] || fail "$compiler: the sprite is not in the image"
  else
    fail "$compiler: $(cat "$dir/make.log")"
  fi
done

case_name="names that cannot name an array"
for table in 8x8-wink data; do
  cp "$source/../../samples/sprite.asm" "$dir/$table.asm"
  (cd "$dir" && PATH="$dir/bin:$PATH" make "$table.h") >/dev/null 2>"$dir/name.err" && fail "$table: made"
  # make's own line about the failed recipe aside, asm2rom says one line.
  grep -v '^make: \*\*\*' "$dir/name.err" >"$dir/ours.err"
  [[ $(wc -l <"$dir/ours.err") == 1 ]] || fail "$table: $(cat "$dir/ours.err")"
  grep -q "cannot name the array: .*--name (NAME in CMake)" "$dir/ours.err" || fail "$table: $(cat "$dir/ours.err")"
  [[ ! -e $dir/$table.h ]] || fail "$table.h made"
done
# Several tables named after their files: the file that cannot is named.
"$exe" -o "$dir/all.h" "$dir/font-8x8.asm" "$dir/8x8-wink.asm" 2>"$dir/name.err" && fail "several: made"
[[ $(wc -l <"$dir/name.err") == 1 ]] && grep -q "8x8-wink.asm: error: .*--name" "$dir/name.err" ||
  fail "several: $(cat "$dir/name.err")"

[[ $failures == 0 ]] && echo PASS
