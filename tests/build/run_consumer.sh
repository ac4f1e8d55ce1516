#!/usr/bin/env bash
# A project of a user's that finds the installed package: two tables made
# headers of one program, built, run and its bytes checked; a changed table
# makes its header again on the next build, and only its own; a firmware
# cross-built by sdcc finds the package too.
#   run_consumer.sh CMAKE BUILD_DIR CONSUMER_SOURCE
set -uo pipefail
cmake=$1 build=$2 source=$3
work=$(mktemp -d)
trap '[[ -n ${KEEP:-} ]] && echo "kept: $work" || rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($case_name): $*"; failures=$((failures + 1)); }
# The user's projects are built by their compilers alone: a launcher in the
# developer's environment (ccache) restores sdcc's object without the listing
# its linker reads, and the firmware would fail for a reason not ours.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER

case_name=install
# Installed in one place and moved to another: the package must find the
# program next to itself, not where it was installed.
"$cmake" --install "$build" --prefix "$work/staged" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
mv "$work/staged" "$work/prefix"
[[ -f $work/prefix/share/cmake/asm2rom/asm2rom-config.cmake ]] || fail "no asm2rom-config.cmake"
[[ -f $work/prefix/share/cmake/asm2rom/asm2rom-config-version.cmake ]] || fail "no asm2rom-config-version.cmake"

cp -R "$source" "$work/src"
# Configures and builds the project; sets log.
build_it() {
  "$cmake" -S "$work/src" -B "$work/out" -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log" 2>&1 &&
    "$cmake" --build "$work/out" >"$work/build.log" 2>&1
}

case_name=first_build
build_it || { cat "$work/configure.log" "$work/build.log"; fail "the project did not build"; }
grep -q "asm2rom_DIR:PATH=$work/prefix/share/cmake/asm2rom" "$work/out/CMakeCache.txt" || fail "not the installed package"
out=$("$work/out/show")
expected="smile_face 3C 42 A5 81 A5 99 42 3C
FROWN 3C 42 A5 81 99 A5 42 3C
TALL 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"
[[ $out == "$expected" ]] || fail "printed: $out"
# The defaults and the empty qualifier, as written into the headers.
grep -q $'^static const rom unsigned char smile_face \\[\\] = {\r$' "$work/out/smile-face.h" || fail "smile-face.h: $(sed -n 3p "$work/out/smile-face.h")"
grep -q $'^static const unsigned char FROWN \\[\\] = {\r$' "$work/out/gen/frown_table.h" || fail "frown_table.h: $(sed -n 3p "$work/out/gen/frown_table.h")"
cmp -s "$source/tables/frown.asm" "$work/src/tables/frown.asm" || fail "frown.asm changed"
cmp -s "$source/tables/smile-face.asm" "$work/src/tables/smile-face.asm" || fail "smile-face.asm changed"

case_name=nothing_changed
smile_before=$(stat -c %Y.%N "$work/out/smile-face.h")
"$cmake" --build "$work/out" >"$work/build.log" 2>&1 || fail "build"
grep -q 'Converting' "$work/build.log" && fail "a header was made again: $(grep Converting "$work/build.log")"

case_name=table_changed
# Content and time both new, as an editor leaves them (the times are finer
# than a second here, as make and CMake read them).
sed -i 's/db 0x99/db 0x18/' "$work/src/tables/frown.asm"
touch "$work/src/tables/frown.asm"
"$cmake" --build "$work/out" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
out=$("$work/out/show")
expected="smile_face 3C 42 A5 81 A5 99 42 3C
FROWN 3C 42 A5 81 18 A5 42 3C
TALL 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF"
[[ $out == "$expected" ]] || fail "printed: $out"
[[ $(stat -c %Y.%N "$work/out/smile-face.h") == "$smile_before" ]] || fail "smile-face.h was made again"

case_name=program_changed
# A newer program makes every header again.
touch "$work/prefix/bin/asm2rom"
"$cmake" --build "$work/out" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build"; }
[[ $(grep -c 'Converting' "$work/build.log") == 3 ]] || fail "$(grep -c 'Converting' "$work/build.log") headers made again, expected 3"

case_name=firmware
# Cross-compiled for the 8051 by sdcc, with the compiler's own qualifier.
"$cmake" -S "$source/../firmware" -B "$work/firmware" -DCMAKE_SYSTEM_NAME=Generic -DCMAKE_C_COMPILER=sdcc \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DTABLE="$work/src/tables/smile-face.asm" >"$work/configure.log" 2>&1 &&
  "$cmake" --build "$work/firmware" >"$work/build.log" 2>&1 || { cat "$work/configure.log" "$work/build.log"; fail "the firmware did not build"; }
[[ -s $work/firmware/firmware.ihx ]] || fail "no firmware.ihx"
grep -q $'^static const __code unsigned char SPRITE \\[\\] = {\r$' "$work/firmware/sprite.h" || fail "sprite.h: $(sed -n 3p "$work/firmware/sprite.h")"

# The bytes of a firmware's Intel HEX file, as one hexadecimal string.
hex_bytes() { sed -E 's/^:(..)(....)00(.*)..\r?$/\3/;t;d' "$1" | tr -d '\n'; }

for generator in Ninja "Unix Makefiles"; do
  case_name="edited table, $generator"
  # sdcc tells no generator what a source includes: an edited table must
  # still reach the firmware, and the build after that have nothing to do.
  rm -rf "$work/fw" && cp "$source/tables/smile-face.asm" "$work/fw-table.asm"
  "$cmake" -G "$generator" -S "$source/../firmware" -B "$work/fw" -DCMAKE_SYSTEM_NAME=Generic -DCMAKE_C_COMPILER=sdcc \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DTABLE="$work/fw-table.asm" >"$work/configure.log" 2>&1 &&
    "$cmake" --build "$work/fw" >"$work/build.log" 2>&1 || { cat "$work/configure.log" "$work/build.log"; fail "first build"; }
  [[ $(hex_bytes "$work/fw/firmware.ihx") == *3C42A581A599423C* ]] || fail "the table's bytes are not in the firmware"
  sed -i 's/db 0x99/db 0x18/' "$work/fw-table.asm"
  touch "$work/fw-table.asm"
  "$cmake" --build "$work/fw" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build after the edit"; }
  [[ $(hex_bytes "$work/fw/firmware.ihx") == *3C42A581A518423C* ]] || fail "the firmware kept the old bytes"
  if [[ $generator == Ninja ]]; then
    "$cmake" --build "$work/fw" >"$work/build.log" 2>&1 || fail "third build"
    grep -q 'no work to do' "$work/build.log" || fail "a third build still had work: $(cat "$work/build.log")"
  fi
done

case_name=root_only_toolchain
# A toolchain file that searches packages only under its own root, as cross
# toolchains do: the firmware's find_package (with NO_CMAKE_FIND_ROOT_PATH, as
# the README gives it) still finds the program, which runs on the build machine.
mkdir -p "$work/root-only/sysroot"
printf '%s\n' 'set(CMAKE_SYSTEM_NAME Generic)' 'set(CMAKE_C_COMPILER sdcc)' \
  "set(CMAKE_FIND_ROOT_PATH $work/root-only/sysroot)" 'set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)' \
  'set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)' >"$work/root-only/toolchain.cmake"
"$cmake" -S "$source/../firmware" -B "$work/root-only/out" -DCMAKE_TOOLCHAIN_FILE="$work/root-only/toolchain.cmake" \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DTABLE="$work/src/tables/smile-face.asm" >"$work/configure.log" 2>&1 &&
  "$cmake" --build "$work/root-only/out" >"$work/build.log" 2>&1 || { cat "$work/configure.log" "$work/build.log"; fail "not built"; }

case_name=shared_font
# A font whose array is defined in a source of its own (SOURCE): two C files
# include its header, and its bytes are in the program once; several tables in
# one header and source (asm2rom_add_tables).
font_bytes=183c66667e6666007c66667c66667c00
"$cmake" -S "$source/../forms" -B "$work/forms" -DCMAKE_PREFIX_PATH="$work/prefix" -DFONT="$source/../tables/font-8x8.asm" \
  -DSPRITE="$source/tables/smile-face.asm" >"$work/configure.log" 2>&1 &&
  "$cmake" --build "$work/forms" >"$work/build.log" 2>&1 || { cat "$work/configure.log" "$work/build.log"; fail "not built"; }
[[ $("$work/forms/shared") == "18 3C 66 66 7E 66 66 00 7C 66 66 7C 66 66 7C 00"$'\n'"00 7C 66 66 7C 66 66 7C 00 66 66 7E 66 66 3C 18" ]] ||
  fail "printed: $("$work/forms/shared")"
copies=$(od -An -v -tx1 "$work/forms/shared" | tr -d ' \n' | grep -o "$font_bytes" | wc -l)
[[ $copies == 1 ]] || fail "the font is in the program $copies times"
grep -q $'^extern const unsigned char FONT \\[FONT_LENGTH\\];\r$' "$work/forms/font.h" || fail "font.h: $(cat "$work/forms/font.h")"
[[ $("$work/forms/several") == "FONT 16 smile_face 8"$'\n'"3C 42 A5 81 A5 99 42 3C" ]] || fail "several printed: $("$work/forms/several")"
[[ -f $work/forms/gen/all.c && -f $work/forms/gen/all.h ]] || fail "no gen/all.c and gen/all.h"
# An edited table makes the source again and reaches the program.
cp "$source/../tables/font-8x8.asm" "$work/font.asm"
sed -i 's/db 0x18/db 0x81/' "$work/font.asm" && touch "$work/font.asm"
"$cmake" -S "$source/../forms" -B "$work/forms" -DFONT="$work/font.asm" >"$work/configure.log" 2>&1 &&
  "$cmake" --build "$work/forms" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "rebuilt"; }
[[ $("$work/forms/shared") == "81 3C"* ]] || fail "after the edit: $("$work/forms/shared")"

case_name=name_reserved_for_sdcc
# A table named data.asm: the build fails saying, in one line, to give NAME.
mkdir -p "$work/data"
cp "$source/tables/frown.asm" "$work/data/data.asm"
printf '%s\n' 'cmake_minimum_required(VERSION 3.16)' 'project(data C)' 'find_package(asm2rom 1 REQUIRED)' \
  "add_executable(show $work/src/show.c)" "asm2rom_add_table(show $work/data/data.asm)" >"$work/data/CMakeLists.txt"
"$cmake" -S "$work/data" -B "$work/data/out" -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log" 2>&1 ||
  fail "not configured: $(cat "$work/configure.log")"
"$cmake" --build "$work/data/out" >"$work/build.log" 2>&1 && fail "built"
[[ $(grep -c '^asm2rom: ' "$work/build.log") == 1 ]] &&
  grep -q "^asm2rom: 'data' cannot name the array: .*give another with --name (NAME in CMake)$" "$work/build.log" ||
  fail "$(cat "$work/build.log")"
grep -q '^Usage:' "$work/build.log" && fail "the usage text: $(cat "$work/build.log")"

case_name=two_tables_one_header
# Two tables into one header: refused when configured, naming the first.
mkdir -p "$work/dup"
printf '%s\n' 'cmake_minimum_required(VERSION 3.16)' 'project(dup C)' 'find_package(asm2rom 1 REQUIRED)' \
  "add_executable(show $work/src/show.c)" "asm2rom_add_table(show $work/src/tables/frown.asm OUTPUT same.h)" \
  "asm2rom_add_table(show $work/src/tables/smile-face.asm OUTPUT same.h)" >"$work/dup/CMakeLists.txt"
if "$cmake" -S "$work/dup" -B "$work/dup/out" -DCMAKE_PREFIX_PATH="$work/prefix" >"$work/configure.log" 2>&1; then
  fail "configured"
else
  # CMake wraps its messages: read them as one line.
  tr '\n' ' ' <"$work/configure.log" | tr -s ' ' | grep -q 'same.h is made from [^ ]*frown.asm already' ||
    fail "$(cat "$work/configure.log")"
fi

[[ $failures == 0 ]] && echo PASS
