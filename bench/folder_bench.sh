#!/usr/bin/env bash
# The chooser's own folder listing (TFolderModel) against QFileSystemModel, each
# under a QTreeView on Qt's offscreen platform, alternating in every round:
#   bench/folder_bench.sh [ROUNDS]    (default 3; the million-file folder once)
# Folders of empty files in a tmpfs (removed at the end): 100,000 and
# 1,000,000 files, listed until settled (complete and idle), with peak memory;
# and a slow folder: 5,000 files where each stat takes 1 ms (strace delays
# every newfstatat and statx), to the first rows drawn and to settled.
# SIZES="100000" runs only the listed sizes; SLOW=0 leaves the slow folder out;
# TIMEOUT=S stops a run after S seconds (reported as timed out).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
sizes=${SIZES:-100000 1000000}
slow=${SLOW:-1}

cmake --preset bench -DASM2ROM_GUI=ON >/dev/null
cmake --build --preset bench -j2 --target folder_model_bench >/dev/null
bench=$PWD/build/bench/bench/folder_model_bench

work=$(mktemp -d /dev/shm/asm2rom-folder-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

make_files() {  # FOLDER COUNT
  mkdir -p "$1"
  python3 - "$1" "$2" <<'PY'
import os, sys
folder, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    os.close(os.open(f"{folder}/file{i}.asm", os.O_CREAT | os.O_WRONLY, 0o644))
PY
}

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }

run() {  # LABEL KIND FOLDER ROUNDS [PREFIX...]
  local label=$1 kind=$2 folder=$3 n=$4
  shift 4
  for ((i = 0; i < n; i++)); do
    if ! out=$("$@" timeout "${TIMEOUT:-0}" "$bench" "$kind" "$folder"); then
      echo "$label $kind: timed out or failed" >&2
      continue
    fi
    echo "$label $kind $out" >>"$work/results"
  done
}

: >"$work/results"
mkdir -p "$work/empty"
run base none "$work/empty" 1
for size in $sizes; do
  make_files "$work/f$size" "$size"
  n=$rounds
  [ "$size" -ge 1000000 ] && n=1
  for ((r = 0; r < n; r++)); do
    run "$size" ours "$work/f$size" 1
    run "$size" qfs "$work/f$size" 1
  done
  rm -rf "$work/f$size"
done
if [ "$slow" = 1 ]; then
  make_files "$work/slow" 5000
  delay=(strace -f -qq --seccomp-bpf -o /dev/null -e trace=newfstatat,statx
         -e inject=newfstatat,statx:delay_enter=1000)
  for ((r = 0; r < rounds; r++)); do
    run slow ours "$work/slow" 1 "${delay[@]}"
    run slow qfs "$work/slow" 1 "${delay[@]}"
  done
fi

echo "folder  model  first rows (ms)  settled (ms)  rows  peak RSS (MB)   [medians over the rounds]"
awk '{print $1, $2}' "$work/results" | sort -u | while read -r label kind; do
  pick() { awk -v l="$label" -v k="$kind" -v c="$1" '$1==l && $2==k {print $c}' "$work/results" | median; }
  printf '%-7s %-6s %8s %14s %10s %10.1f\n' "$label" "$kind" "$(pick 3)" "$(pick 4)" "$(pick 5)" \
    "$(awk -v kb="$(pick 6)" 'BEGIN {print kb / 1024}')"
done
