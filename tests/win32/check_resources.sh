#!/usr/bin/env bash
# What asm2rom.exe carries, read with icoutils as Explorer and the loader see
# it, and what the portable ZIP holds.
#   check_resources.sh ASM2ROM_EXE VERSION BUILD_DIR
set -uo pipefail
exe=$1 version=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The manifest: resource 1 of type 24.
wrestool -x --raw --type=24 --name=1 "$exe" >"$work/manifest" 2>/dev/null
[[ -s $work/manifest ]] || fail "no manifest as resource 1 of type 24"
for entry in 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' '>PerMonitorV2<' '>true/pm<' \
  '<activeCodePage[^>]*>UTF-8<' '<longPathAware[^>]*>true<' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
  'level="asInvoker"'; do
  grep -q -- "$entry" "$work/manifest" || fail "the manifest lacks $entry"
done

# The version resource, in UTF-16: compare its text with the NULs taken out.
wrestool -x --raw --type=16 "$exe" 2>/dev/null | tr -d '\000' >"$work/version"
for entry in "FileVersion$version" "ProductVersion$version" "ProductNameasm2rom" "OriginalFilenameasm2rom.exe" \
  "FileDescriptionRewrite assembler byte tables" "LegalCopyrightCopyright (c) 2026 the asm2rom authors"; do
  grep -q -F -- "$entry" "$work/version" || fail "the version resource lacks '$entry'"
done
# The fixed part holds the numbers too: major and minor in FILEVERSION.
major=${version%%.*} minor=${version#*.}
od -An -tx1 -v <(wrestool -x --raw --type=16 "$exe" 2>/dev/null) | tr -d ' \n' |
  grep -q "bd04effe00000100$(printf '%02x00%02x00' "$minor" "$major")" || fail "FILEVERSION is not $version"

# The icon: 16 to 256 pixels, the largest stored as PNG.
wrestool -x --type=14 --name=MAINICON "$exe" >"$work/main.ico" 2>/dev/null
sizes=$(icotool -l "$work/main.ico" | sed -E 's/.*--width=([0-9]+).*/\1/' | sort -n | tr '\n' ' ')
[[ $sizes == "16 24 32 48 64 256 " ]] || fail "icon sizes: $sizes"
icotool -x -w 256 -o "$work" "$work/main.ico" && [[ $(od -An -tx1 -N4 "$work"/*256x256*.png | tr -d ' ') == 89504e47 ]] ||
  fail "the 256-pixel image is not a PNG"

# The portable package: one folder named after the program and its version,
# holding the program, its README for Windows, the licence and the CMake package.
(cd "$build" && cpack -G ZIP >/dev/null) || fail "cpack -G ZIP"
zip=$build/asm2rom-$version-win64.zip
top=asm2rom-$version
listed=$(unzip -Z1 "$zip" 2>/dev/null | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')
[[ $listed == "$top/LICENSE.txt $top/README.txt $top/asm2rom.exe $top/cmake/asm2rom-config-version.cmake $top/cmake/asm2rom-config.cmake $top/cmake/asm2rom-targets-release.cmake $top/cmake/asm2rom-targets.cmake " ]] ||
  fail "the ZIP holds: $listed"
# A project given the unpacked folder finds the program in it.
mkdir -p "$work/unzipped" "$work/user"
unzip -q "$zip" -d "$work/unzipped" || fail "unzip"
[[ $(ls "$work/unzipped") == "$top" ]] || fail "unpacked, the ZIP is not one folder $top: $(ls "$work/unzipped")"
printf '%s\n' 'cmake_minimum_required(VERSION 3.16)' 'project(user NONE)' 'find_package(asm2rom 1 REQUIRED)' \
  'get_target_property(Where asm2rom::asm2rom IMPORTED_LOCATION_RELEASE)' 'message(STATUS "asm2rom at ${Where}")' \
  'if(NOT COMMAND asm2rom_add_table)' '  message(FATAL_ERROR "no asm2rom_add_table")' 'endif()' >"$work/user/CMakeLists.txt"
cmake -S "$work/user" -B "$work/user/out" -Dasm2rom_DIR="$work/unzipped/$top/cmake" >"$work/user.log" 2>&1 ||
  fail "the package was not found: $(cat "$work/user.log")"
grep -Eq "asm2rom at $work/unzipped/$top/(\./)?asm2rom.exe$" "$work/user.log" || fail "$(grep 'asm2rom at' "$work/user.log")"
readme=$work/unzipped/$top/README.txt
grep -q 'Select a file to convert' "$readme" && grep -q 'cmd' "$readme" || fail "README.txt is not the README for Windows"
# Notepad's line ends: every line ends in CR LF, the licence's too.
for f in README.txt LICENSE.txt; do
  f=$work/unzipped/$top/$f
  [[ $(grep -c $'\r$' "$f") == "$(wc -l <"$f")" && $(tail -c 2 "$f" | od -An -c | tr -d ' ') == '\r\n' ]] &&
    ! grep -q $'\r.' "$f" || fail "$(basename "$f") has lines that do not end in CR LF"
done
grep -q "$top" "$readme" || fail "README.txt does not name its folder $top"
grep -qE '@[A-Z_]+@' "$readme" && fail "README.txt holds an unfilled @...@: $(grep -E '@[A-Z_]+@' "$readme")"
# Every file README.txt names for the reader to open is in the ZIP (the user's own
# files, such as CMakeLists.txt and main.c, excepted).
for named in $(grep -oE '[A-Za-z0-9_.-]+\.(txt|md|exe|html|pdf)' "$readme" | sort -u); do
  [[ $named == CMakeLists.txt ]] && continue
  grep -q "/$named " <<<"$listed " || fail "README.txt names $named, which the ZIP does not hold"
done
# It covers every option the program's --help lists, and CMake's ALL.
timeout 120 bash "$(dirname "$0")/wine-run.sh" "$exe" --help 2>"$work/help.err" | tr -d '\r' >"$work/help"
options=$(awk '/^  +-/ { sub(/^ +/, ""); sub(/  .*/, ""); n = split($0, s, ", "); for (i = 1; i <= n; i++) { sub(/=.*/, "", s[i]); print s[i] } }' "$work/help")
[[ $(wc -l <<<"$options") -ge 12 ]] || fail "--help under Wine lists: $options $(cat "$work/help.err")"
for option in $options; do
  grep -qE -- "(^|[^a-z-])$option([^a-z-]|$)" "$readme" || fail "README.txt does not explain $option"
done
grep -q '\[ALL\]' "$readme" || fail "README.txt's asm2rom_add_table lacks ALL"
# It ships the executable as built, without symbols and unused sections, at most 0.6 MB.
unzip -p "$zip" "$top/asm2rom.exe" >"$work/shipped.exe"
cmp -s "$work/shipped.exe" "$exe" || fail "the ZIP's asm2rom.exe is not the one built"
x86_64-w64-mingw32-nm "$work/shipped.exe" 2>&1 | grep -q 'no symbols' || fail "the shipped asm2rom.exe has symbols"
shipped_size=$(stat -c %s "$work/shipped.exe")
((shipped_size <= 614400)) || fail "the shipped asm2rom.exe has $shipped_size bytes, more than 0.6 MB"

[[ $failures == 0 ]] && echo PASS
