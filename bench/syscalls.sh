#!/usr/bin/env bash
# System calls per converted file: the program run over 1 and over 101 copies
# of a table under strace, the difference divided by 100, so that start-up
# (the loader, the toolkit's libraries) drops out.
#   bench/syscalls.sh [ASM2ROM]
set -euo pipefail
cd "$(dirname "$0")/.."
exe=${1:-build/bench/src/app/asm2rom}
command -v strace >/dev/null || { echo "syscalls.sh: strace is needed (scripts/setup.sh bench)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count() {  # count N: total system calls of one run over N tables
  rm -rf "$work/t" && mkdir "$work/t"
  local files=()
  for ((i = 0; i < $1; i++)); do cp samples/sprite.asm "$work/t/$i.asm"; files+=("$work/t/$i.asm"); done
  strace -f -c -o "$work/c" "$exe" -- "${files[@]}" >/dev/null 2>&1
  awk '$NF == "total" { print $(NF-2) + 0 }' "$work/c"
}
one=$(count 1)
many=$(count 101)
echo "system calls: $one for one table; $(( (many - one) / 100 )) for each further table"
cp samples/sprite.asm "$work/one.asm"
strace -f -o "$work/trace" "$exe" -- "$work/one.asm" >/dev/null 2>&1
# A call that takes the full name looks the whole path up again; one relative
# to an open folder does not.
echo "full-path look-ups of the table's folder: $(grep -F "\"$work" "$work/trace" | grep -vc execve)" \
  "(names in the opened folder: $(grep -cE '^[0-9]+ +[a-z0-9_]+\([0-9]+, "\.?one\.asm' "$work/trace"))"
