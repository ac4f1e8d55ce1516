#!/usr/bin/env bash
# Tables as their authors write them, through the real tools. gpasm and gplink
# (PIC18, in a CODE_PACK section so that db pads nothing) give the bytes the
# assembler lays down; the program converts the file; gcc (-Drom=), sdcc
# (8051, -Drom=__code, the bytes read back from its Intel HEX output) and
# avr-gcc (an int of 16 bits and a signed char; the bytes read back from its
# object) compile the C. Each table must come out as its row says: converted with the
# assembler's bytes, or refused with its line named and the file unchanged.
#   run_roundtrip.sh ASM2ROM
set -uo pipefail
ASM2ROM=$1
for Tool in gpasm gplink gcc sdcc avr-gcc avr-objcopy; do
  command -v "$Tool" >/dev/null || { echo "roundtrip: $Tool is not installed (scripts/setup.sh test)"; exit 77; }
done
Work=$(mktemp -d /tmp/asm2rom-roundtrip-XXXXXX)
trap 'rm -rf "$Work"' EXIT

# One symbol that the tables use, defined for the assembler and for C alike.
AsmSymbols='ROW_TOP equ 0x3C'
CSymbols='#define ROW_TOP 0x3C'

# The data bytes of an Intel HEX file as "address byte" lines (a decimal
# address, a hexadecimal byte).
HexBytes() {
  awk 'function Num(h,   v, i) { v = 0; for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789ABCDEF", toupper(substr(h, i, 1))) - 1; return v }
  {
    sub(/\r$/, "")
    n = Num(substr($0, 2, 2)); a = Num(substr($0, 4, 4)); t = substr($0, 8, 2)
    if (t == "04") base = Num(substr($0, 10, 4)) * 65536
    if (t == "00") for (i = 0; i < n; i++) printf "%d %s\n", base + a + i, toupper(substr($0, 10 + 2 * i, 2))
  }' "$1"
}

# COUNT bytes from ADDRESS (hex) of a HEX file, run together.
BytesAt() {
  HexBytes "$1" | awk -v From="$(( 16#$2 ))" -v Count="$3" '
    { Mem[$1 + 0] = $2 }
    END { for (i = From; i < From + Count; i++) printf "%s", (i in Mem) ? Mem[i] : "??"; print "" }'
}

# Address (hex) of a symbol in an sdcc map file.
MapAddress() { awk -v Name="$2" '$1 == "C:" && $3 == Name { print $2 }' "$1"; }

Assemble() {  # folder -> prints the bytes the table lays down
  (cd "$1" && printf '\tlist p=18f452\n%s\nIMAGE code_pack 0x1000\n#include "t.asm"\n\tend\n' "$AsmSymbols" >wrap.asm &&
    gpasm -p18f452 -c wrap.asm >gpasm.log 2>&1 && gplink -o t.hex wrap.o >gplink.log 2>&1) || return 1
  HexBytes "$1/t.hex" | sort -n -k1,1 | awk '$1 >= 4096 && $1 < 2097152 { printf "%s", $2 } END { print "" }'
}

CompileGcc() {  # folder with the converted t.c -> prints IMAGE's bytes
  printf '#include <stdio.h>\n%s\n#include "t.c"\nint main(void) {\n  for (unsigned i = 0; i < sizeof IMAGE; ++i) printf("%%02X", IMAGE[i]);\n  printf("\\n");\n  return 0;\n}\n' \
    "$CSymbols" >"$1/gcc.c"
  gcc -std=c99 -Wall -Wextra -Werror -Drom= -o "$1/gcc.out" "$1/gcc.c" 2>"$1/gcc.log" && "$1/gcc.out"
}

CompileSdcc() {  # folder with the converted t.c -> prints IMAGE's bytes from the HEX output
  printf '%s\n#include "t.c"\n__code const unsigned int IMAGE_SIZE = sizeof IMAGE;\nconst unsigned char __code * __code const IMAGE_AT = IMAGE;\nvoid main(void) {}\n' \
    "$CSymbols" >"$1/sdcc.c"
  (cd "$1" && sdcc -mmcs51 -Drom=__code sdcc.c >sdcc.log 2>&1) || return 1
  local Size At Little
  Size=$(BytesAt "$1/sdcc.ihx" "$(MapAddress "$1/sdcc.map" _IMAGE_SIZE)" 2)
  At=$(BytesAt "$1/sdcc.ihx" "$(MapAddress "$1/sdcc.map" _IMAGE_AT)" 2)
  Little() { echo "${1:2:2}${1:0:2}"; }
  BytesAt "$1/sdcc.ihx" "$(Little "$At")" "$(( 16#$(Little "$Size") ))"
}

CompileAvr() {  # folder with the converted t.c -> prints IMAGE's bytes from the object
  printf '%s\n#include "t.c"\nconst unsigned char *image_at(void) { return IMAGE; }\n' "$CSymbols" >"$1/avr.c"
  avr-gcc -mmcu=atmega328p -std=c99 -Wall -Wextra -Werror -Drom= -c -o "$1/avr.o" "$1/avr.c" 2>"$1/avr.log" &&
    avr-objcopy -O binary -j .rodata "$1/avr.o" "$1/avr.bin" && od -An -v -tx1 "$1/avr.bin" | tr -d ' \n' | tr a-f A-F &&
    echo
}

Failures=0
Count=0
# Table NAME EXPECT TEXT: EXPECT is "bytes" (converted with the assembler's
# bytes) or "line N" (refused, naming line N).
Table() {
  local Name=$1 Expect=$2 Text=$3
  local Dir="$Work/$Name" Fail=""
  Count=$((Count + 1))
  mkdir -p "$Dir/file" "$Dir/asm" "$Dir/c"
  printf '%s' "$Text" >"$Dir/file/t.asm"
  cp "$Dir/file/t.asm" "$Dir/original.asm"
  cp "$Dir/file/t.asm" "$Dir/asm/t.asm"
  local Want
  Want=$(Assemble "$Dir/asm") || Want=""
  "$ASM2ROM" ${TableOptions:-} -- "$Dir/file/t.asm" 2>"$Dir/stderr" >/dev/null
  local Status=$?
  local Said
  Said=$(head -c 600 "$Dir/stderr")
  if [[ $Expect == bytes ]]; then
    if [[ -z $Want ]]; then
      Fail="the assembler failed: $(head -3 "$Dir/asm/gpasm.log" "$Dir/asm/gplink.log" 2>/dev/null | tr '\n' ' ')"
    elif [[ $Status -ne 0 ]]; then
      Fail="not converted (exit $Status): $Said"
    else
      cp "$Dir/file/t.asm" "$Dir/c/t.c"
      local Gcc Sdcc Avr
      Gcc=$(CompileGcc "$Dir/c") || Gcc="gcc failed: $(head -c 300 "$Dir/c/gcc.log" | tr '\n' ' ')"
      Sdcc=$(CompileSdcc "$Dir/c") || Sdcc="sdcc failed: $(head -c 300 "$Dir/c/sdcc.log" | tr '\n' ' ')"
      Avr=$(CompileAvr "$Dir/c") || Avr="avr-gcc failed: $(head -c 300 "$Dir/c/avr.log" | tr '\n' ' ')"
      [[ $Gcc == "$Want" ]] || Fail="gcc gives $Gcc, the assembler $Want"
      [[ $Sdcc == "$Want" ]] || Fail="${Fail:+$Fail; }sdcc gives $Sdcc, the assembler $Want"
      [[ $Avr == "$Want" ]] || Fail="${Fail:+$Fail; }avr-gcc gives $Avr, the assembler $Want"
    fi
  else
    if [[ $Status -ne 1 ]]; then
      Fail="not refused (exit $Status)${Want:+; the assembler lays down $Want}"
    elif ! grep -q ": $Expect, " "$Dir/stderr" || ! grep -q "t.asm:${Expect#line }: " "$Dir/stderr"; then
      Fail="the message does not name $Expect as FILE:LINE: and in words: $Said"
    elif ! cmp -s "$Dir/original.asm" "$Dir/file/t.asm"; then
      Fail="the file was changed"
    elif [[ $(ls -A "$Dir/file") != t.asm ]]; then
      Fail="files were left behind: $(ls -A "$Dir/file" | tr '\n' ' ')"
    fi
  fi
  if [[ -n $Fail ]]; then
    echo "FAIL $Name: $Fail"
    Failures=$((Failures + 1))
  else
    echo "ok   $Name ($Expect${Want:+, $Want})"
  fi
}

# Rows FORMAT VALUE...: one line a value, in RowsText (FORMAT as printf's).
Rows() {
  local Format=$1 Line
  shift
  RowsText=""
  for Value in "$@"; do
    printf -v Line "$Format" "$Value"
    RowsText+=$Line
  done
}
Smile=(0x3C 0x42 0xA5 0x81 0xA5 0x99 0x42 0x3C)

# Tables that convert right today, and must stay so.
Rows '  db %s\r\n' "${Smile[@]}"
Table layout bytes "; 8x8 sprite: a smiling face"$'\r\n'"$RowsText"
Rows '  db %s, 0x00\n' "${Smile[@]}"
Table layout_two_values_lf bytes $'; two bytes a row\n'"$RowsText"
Rows '  DB %s  \r\n' "${Smile[@]}"
Table layout_upper_case_trailing_blanks bytes $'; sprite\r\n'"$RowsText"
Table layout_symbols_expressions bytes $'; sprite\n  db ROW_TOP\n  db (1<<6)|0x02\n  db \'H\', \'i\'\n  db 0x80|0x01\n  db ~0x5A & 0xFF\n  db 3 + 4 * 2\n  db 0x42\n  db 7\n'
Rows '  de %s\n' "${Smile[@]}"
Table layout_de bytes $'; sprite\n'"$RowsText"
Rows '  db 0x0%s\n' 3C 42 A5 81 A5 99 42 3C
Table layout_hex_with_leading_zeros bytes $'; sprite\n'"$RowsText"

# Tables written as authors write them, which the old rule mangled.
Rows '  db %s ; row\n' 0x42 0xA5 0x81 0xA5 0x99 0x42
Table comment_after_data bytes $'; sprite\n  db 0x3C ; top row\n'"$RowsText"$'  db 0x3C ; bottom */ row\n'
Rows '\tdb %s\n' "${Smile[@]}"
Table tab_indent bytes $'; sprite\n'"$RowsText"
Rows ' db %s\n' "${Smile[@]}"
Table one_blank_indent bytes $'; sprite\n'"$RowsText"
Rows '   db %s\n' "${Smile[@]}"
Table three_blank_indent bytes $'; sprite\n'"$RowsText"
Rows '    db\t%s\t\n' "${Smile[@]}"
Table four_blank_indent_tabs bytes $'; sprite\n'"$RowsText"
Rows '  db %s\n' 0x81 0xA5 0x99 0x42 0x3C
Table labels bytes $'; sprite\nsmile db 0x3C\nrow1: db 0x42\nrow2:\tDB 0xA5\n'"$RowsText"
Rows $'\tdb b\'%s\'\n' 00111100 01000010 10100101 10000001 10100101 10011001 01000010 00111100
Table binary_notation bytes $'; sprite\n'"$RowsText"
Table hex_notations bytes $'; sprite\n  db H\'3C\'\n  db h\'42\'\n  db 0A5h\n  db 81H\n  db 0a5h\n  db 99h\n  db H\'042\'\n  db 3Ch\n'
Rows '  db .%s\n' 60 66 165 129 165 153 66 60
Table decimal_dot bytes $'; sprite\n'"$RowsText"
Table decimal_octal_characters bytes $'; sprite\n  db D\'60\'\n  db d\'66\'\n  db O\'245\'\n  db o\'201\'\n  db A\'A\', a\'z\'\n  db \'(\', \';\'\n  db .66 ; B\n  db 1, 2, 3\n'
Table mixed_realistic bytes $'; smiley for the status screen\r\nsmiley:\tdb\tb\'00111100\'\t; top\r\n\tdb\tH\'42\'\r\n\tdb\t0xA5 ; eyes\r\n  db 0x81\r\n  db 0xA5\r\n\tdb\t.153 ; mouth /* open */\r\n\tDB\t42h\r\n\tdb\tROW_TOP ; bottom\r\n'

# Tables that cannot be converted with certainty: refused, the file unchanged.
Rows '  db %s\n' 0x42 0xA5 0x81 0xA5 0x99 0x42
Table bare_decimal 'line 3' $'; sprite\n  db 0x3C\n  db 60\n'"$RowsText"
Rows '  db %s\n' 0x3C 0x42 0xA5 0x81 0xA5 0x99 0x42 010
Table bare_leading_zero 'line 9' $'; sprite\n'"$RowsText"
Table empty_data_line_among_eight_rows bytes $'; sprite\n  db 0x3C\n  db 0x42\n  db 0xA5\n\n  db 0x81\n  db 0xA5\n  db 0x99\n  db 0x42\n  db 0x3C\n'
Rows '  db 0b%s\n' 00111100 01000010 10100101 10000001 10100101 10011001 01000010 00111100
Table c_binary_is_hex_to_the_assembler 'line 2' $'; sprite\n'"$RowsText"
Rows '  db %s\n' 0x42 0xA5 0x81 0xA5 0x99 0x42 0x3C
Table string bytes $'; greeting\n  db "Hi"\n'"$RowsText"
# Strings as gpasm lays them down: octal escapes of one to three digits
# (\012 is one byte), \x escapes and raw bytes of 0x80 and above (UTF-8 gives
# its bytes), each a byte that every compiler reads alike.
Rows '  db %s\n' 0xA5 0x81 0xA5 0x99 0x42 0x3C
Table string_octal_escapes bytes $'; escapes\n  db "\\012\\1\\377\\0"\n  db "\\101A\\0123\\08\\18\\1234"\n'"$RowsText"
Table string_bytes_past_ascii bytes $'; bytes past ASCII\n  db "\\xb0\\xFF\\x80\\x7f"\n  db "\xc3\xbc=\xe2\x82\xac", "\xff\x80"\n'"$RowsText"
Rows '  db %s\n' 0x42 0xA5 0x81 0xA5 0x99 0x42 0x3C
Table string_octal_escape_past_a_byte 'line 2' $'; escapes\n  db "\\400"\n'"$RowsText"
Rows '  db %s\n' 0x81 0xA5 0x99 0x42 0x3C
Table word_directive 'line 4' $'; sprite\n  db 0x3C\n  db 0x42\n  dw 0xA5\n'"$RowsText"
Rows '  dt %s\n' "${Smile[@]}"
Table retlw_table 'line 2' $'; sprite\n'"$RowsText"
Rows '  db %s\n' 0x42 0xA5 0x81 0xA5 0x99 0x42 0x3C
Table too_large 'line 2' $'; sprite\n  db 0x13C\n'"$RowsText"

# A table cut in half: two sprites in one file are refused, in place and
# with -o, and converted whole with --all; what gpasm lays down nothing for
# may follow a table.
Rows '  db %s\n' "${Smile[@]}"
TwoSprites=$'; two sprites\n'"$RowsText"$'\n; frown\n'"$RowsText"
Table two_sprites 'line 12' "$TwoSprites"
TableOptions=--all Table two_sprites_all bytes "$TwoSprites"
Rows '  db %s, 0x00\n' 0x01 0x03 0x07 0x0F 0x1F 0x3F 0x7F 0xFF 0xFF 0x7F 0x3F 0x1F 0x0F 0x07 0x03 0x01
TableOptions=-a Table sprite_16x16_all bytes $'; 16x16 sprite\n'"$RowsText"
Rows '  db %s\n' "${Smile[@]}"
Table blank_comment_end_after_table bytes $'; sprite\n'"$RowsText"$'\n\t\n; that was the sprite\n\tEND\n'
Rows '  db %s\n' "${Smile[@]}"
Table label_line_and_blank_among_rows bytes $'; sprite\nsmile:\n'"${RowsText%%  db 0xA5*}"$'\n; middle\n  db 0xA5'"${RowsText#*  db 0xA5}"
Dir=$Work/two_sprites_output
mkdir -p "$Dir"
printf '%s' "$TwoSprites" >"$Dir/t.asm"
"$ASM2ROM" -o "$Dir/t.h" -- "$Dir/t.asm" 2>"$Dir/stderr"
Status=$?
Count=$((Count + 1))
if [[ $Status -ne 1 || -e $Dir/t.h ]] || ! grep -q 't.asm:12: .*--all' "$Dir/stderr"; then
  echo "FAIL two_sprites_output: -o wrote a header or did not name line 12 and --all: $(head -c 300 "$Dir/stderr")"
  Failures=$((Failures + 1))
else
  echo "ok   two_sprites_output (refused, no header)"
fi

# Generated tables (a fixed seed): each converted one gives gpasm's bytes under
# both compilers; each refused one names a line that gpasm rejects or warns
# about, or that the generator marks as one the program may refuse. The
# tables are assembled together, each in a section of its own, and the
# converted ones compiled together, once by each compiler.
GeneratedTables=${ROUNDTRIP_TABLES:-120}
GenStarted=$SECONDS
Gen=$Work/generated
mkdir -p "$Gen/asm"
python3 "$(dirname "$0")/generate_tables.py" "$Gen" "$GeneratedTables" 23
AssembleAll() {  # INDEX... -> Gen/asm: gpasm.log, t.hex, t.map
  { printf '\tlist p=18f452\n%s\n' "$AsmSymbols"
    for I in "$@"; do printf 'T%d code_pack\n#include "%s/%d.asm"\n' "$I" "$Gen" "$I"; done
    printf '\tend\n'; } >"$Gen/asm/wrap.asm"
  (cd "$Gen/asm" && gpasm -p18f452 -c wrap.asm >gpasm.log 2>&1 && gplink -m -o t.hex wrap.o >gplink.log 2>&1)
}
AssembleAll $(seq 1 "$GeneratedTables")
cp "$Gen/asm/gpasm.log" "$Gen/gpasm.log"
declare -A Rejected WantOf
for I in $(sed -n 's|^.*/\([0-9]*\)\.asm:[0-9]*:Error.*|\1|p' "$Gen/gpasm.log" | sort -u); do Rejected[$I]=1; done
Accepted=()
for ((I = 1; I <= GeneratedTables; I++)); do [[ -n ${Rejected[$I]:-} ]] || Accepted+=("$I"); done
GenFailures=0 GenRefused=0
GenFail() { echo "FAIL generated table $1: $2"; echo "----"; cat "$Gen/$1.asm"; echo "----"; GenFailures=$((GenFailures + 1)); }
if AssembleAll "${Accepted[@]}"; then
  HexBytes "$Gen/asm/t.hex" >"$Gen/asm/bytes"
  while read -r I Bytes; do WantOf[$I]=$Bytes; done < <(awk '
    function Num(h,   v, i) { v = 0; for (i = 3; i <= length(h); i++) v = v * 16 + index("0123456789ABCDEF", toupper(substr(h, i, 1))) - 1; return v }
    FNR == NR { Mem[$1 + 0] = $2; next }
    $1 ~ /^T[0-9]+$/ && $2 == "code" {
      From = Num($3); Size = Num($5); Text = ""
      for (i = From; i < From + Size; i++) Text = Text ((i in Mem) ? Mem[i] : "??")
      print substr($1, 2), Text
    }' "$Gen/asm/bytes" "$Gen/asm/t.map")
else
  echo "FAIL generated tables: gpasm rejects the tables it accepted one by one: $(grep -m3 Error "$Gen/asm/gpasm.log" "$Gen/asm/gplink.log" | tr '\n' ' ')"
  GenFailures=$((GenFailures + 1))
fi
Converted=()
for ((I = 1; I <= GeneratedTables; I++)); do
  Want=${WantOf[$I]:-}
  "$ASM2ROM" -o "$Gen/$I.c" -n "T$I" -- "$Gen/$I.asm" 2>"$Gen/$I.stderr"
  Status=$?
  if [[ $Status -eq 0 ]]; then
    if [[ -z $Want ]]; then
      GenFail "$I" "converted, but gpasm rejects it: $(grep -m2 "/$I.asm:.*Error" "$Gen/gpasm.log" | tr '\n' ' ')"
    else
      Converted+=("$I")
    fi
  elif [[ $Status -eq 1 ]]; then
    GenRefused=$((GenRefused + 1))
    Said=$(<"$Gen/$I.stderr")
    Line=""
    [[ $Said =~ /$I\.asm:([0-9]+):\  ]] && Line=${BASH_REMATCH[1]}
    if [[ -z $Line ]]; then
      GenFail "$I" "refused without naming a line: ${Said:0:300}"
    elif [[ -n $Want ]] && ! grep -q "/$I.asm:$Line:" "$Gen/gpasm.log" && ! grep -q "^$Line " "$Gen/$I.tags"; then
      GenFail "$I" "refused line $Line, which gpasm reads without a word: ${Said:0:400}"
    fi
  else
    GenFail "$I" "exit $Status: $(head -c 300 "$Gen/$I.stderr")"
  fi
done

# CompileAll FOLDER INDEX...: FOLDER/gcc.out, FOLDER/sdcc.out and FOLDER/avr.out, "N BYTES" lines.
CompileAll() {
  local Folder=$1 I Size At
  shift
  mkdir -p "$Folder"
  { printf '#include <stdio.h>\n%s\n' "$CSymbols"
    for I in "$@"; do printf '#include "%s/%d.c"\n' "$Gen" "$I"; done
    printf 'int main(void) {\n'
    for I in "$@"; do
      printf '  printf("%d ");\n  for (unsigned i = 0; i < sizeof T%d; ++i) printf("%%02X", T%d[i]);\n  printf("\\n");\n' "$I" "$I" "$I"
    done
    printf '  return 0;\n}\n'; } >"$Folder/gcc.c"
  # Conversions that change a value by wrapping warn as gpasm warns; any other warning fails.
  gcc -std=c99 -Wall -Wextra -Werror -Wno-overflow -Drom= -o "$Folder/gcc.bin" "$Folder/gcc.c" 2>"$Folder/gcc.log" &&
    "$Folder/gcc.bin" >"$Folder/gcc.out" || return 1
  { printf '%s\n' "$CSymbols"
    for I in "$@"; do
      printf '#include "%s/%d.c"\n__code const unsigned int T%d_SIZE = sizeof T%d;\nconst unsigned char __code * __code const T%d_AT = T%d;\n' \
        "$Gen" "$I" "$I" "$I" "$I" "$I"
    done
    printf 'void main(void) {}\n'; } >"$Folder/sdcc.c"
  (cd "$Folder" && sdcc -mmcs51 -Drom=__code sdcc.c >sdcc.log 2>&1) || return 1
  HexBytes "$Folder/sdcc.ihx" >"$Folder/sdcc.bytes"
  # Each array's size and address (little-endian words at T<N>_SIZE and
  # T<N>_AT), then its bytes.
  awk '
    function Num(h,   v, i) { v = 0; for (i = 1; i <= length(h); i++) v = v * 16 + index("0123456789ABCDEF", toupper(substr(h, i, 1))) - 1; return v }
    function Word(a) { return Num(Mem[a + 1] Mem[a]) }
    FNR == NR { Mem[$1 + 0] = $2; next }
    $1 == "C:" && $3 ~ /^_T[0-9]+_(SIZE|AT)$/ { split($3, P, "_"); Where[substr(P[2], 2), P[3]] = Num($2); Names[substr(P[2], 2)] = 1 }
    END {
      for (N in Names) {
        From = Word(Where[N, "AT"]); Size = Word(Where[N, "SIZE"]); Text = ""
        for (i = From; i < From + Size; i++) Text = Text ((i in Mem) ? Mem[i] : "??")
        print N, Text
      }
    }' "$Folder/sdcc.bytes" "$Folder/sdcc.map" >"$Folder/sdcc.out"
  # avr-gcc: each array in a section of its own, read back from the object.
  { printf '%s\n' "$CSymbols"
    for I in "$@"; do printf '#include "%s/%d.c"\nconst unsigned char *T%d_at(void) { return T%d; }\n' "$Gen" "$I" "$I" "$I"; done
  } >"$Folder/avr.c"
  avr-gcc -mmcu=atmega328p -std=c99 -Wall -Wextra -Werror -Wno-overflow -Drom= -fdata-sections -c -o "$Folder/avr.o" \
    "$Folder/avr.c" 2>"$Folder/avr.log" || return 1
  for I in "$@"; do
    avr-objcopy -O binary -j ".rodata.T$I" "$Folder/avr.o" "$Folder/avr$I.bin" || return 1
    printf '%d %s\n' "$I" "$(od -An -v -tx1 "$Folder/avr$I.bin" | tr -d ' \n' | tr a-f A-F)"
  done >"$Folder/avr.out"
}
if [[ ${#Converted[@]} -gt 0 ]] && ! CompileAll "$Gen/all" "${Converted[@]}"; then
  # One table spoils the batch: find it.
  for I in "${Converted[@]}"; do
    CompileAll "$Gen/one$I" "$I" ||
      GenFail "$I" "does not compile: $(head -c 300 "$Gen/one$I/gcc.log" "$Gen/one$I/sdcc.log" "$Gen/one$I/avr.log" 2>/dev/null | tr '\n' ' ')"
  done
  Converted=()
fi
declare -A GccOf SdccOf AvrOf
if [[ ${#Converted[@]} -gt 0 ]]; then
  while read -r I Bytes; do GccOf[$I]=$Bytes; done <"$Gen/all/gcc.out"
  while read -r I Bytes; do SdccOf[$I]=$Bytes; done <"$Gen/all/sdcc.out"
  while read -r I Bytes; do AvrOf[$I]=$Bytes; done <"$Gen/all/avr.out"
fi
for I in "${Converted[@]}"; do
  Gcc=${GccOf[$I]:-} Sdcc=${SdccOf[$I]:-} Avr=${AvrOf[$I]:-}
  [[ $Avr == "${WantOf[$I]}" ]] || GenFail "$I" "avr-gcc gives $Avr, gpasm ${WantOf[$I]}"
  [[ $Gcc == "${WantOf[$I]}" ]] || GenFail "$I" "gcc gives $Gcc, gpasm ${WantOf[$I]}; C: $(tr -d '\r' <"$Gen/$I.c" | tail -n +3 | tr '\n' ' ')"
  [[ $Sdcc == "${WantOf[$I]}" ]] || GenFail "$I" "sdcc gives $Sdcc, gpasm ${WantOf[$I]}"
done
echo "roundtrip: generated $GeneratedTables tables, ${#Converted[@]} converted, $GenRefused refused, $GenFailures not as required ($((SECONDS - GenStarted)) s)"
Failures=$((Failures + GenFailures))

echo "roundtrip: $((Count - Failures)) of $Count tables as expected"
[[ $Failures -eq 0 ]]
