#!/usr/bin/env bash
# Runs this tree's conversion benchmarks and the same benchmarks built on the
# conversion of another revision, alternately, and prints each one's best time
# and their ratio. The machine's noise hits both alike; the ratio is the figure.
#   bench/compare.sh [REVISION (default main)] [ROUNDS (default 5)] [FILTER]
set -euo pipefail
cd "$(dirname "$0")/.."
Revision=${1:-main}
Rounds=${2:-5}
Filter=${3:-NineMegabyteLines}
scripts/setup.sh bench
Other=$(mktemp -d /tmp/asm2rom-compare-XXXXXX)
trap 'rm -rf "$Other"' EXIT

cmake --preset bench >/dev/null
cmake --build --preset bench -j2 --target conversion_bench >/dev/null
# The other revision's conversion under this tree's benchmark source.
git archive "$Revision" | tar -x -C "$Other"
cp bench/ConversionBench.cpp "$Other/bench/"
cmake -S "$Other" -B "$Other/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DASM2ROM_GUI=OFF \
  -DASM2ROM_BENCH=ON -DBUILD_TESTING=OFF >/dev/null
cmake --build "$Other/build" -j2 --target conversion_bench >"$Other/build.log" 2>&1 || { cat "$Other/build.log"; exit 1; }

Run() {
  "$1" --benchmark_filter="$Filter" --benchmark_min_time=0.5 --benchmark_format=csv 2>/dev/null |
    awk -F, -v Who="$2" 'NR > 1 && $1 !~ /aggregate/ { gsub(/"/, "", $1); print Who, $1, $3 }'
}
for ((I = 0; I < Rounds; ++I)); do
  Run "$Other/build/bench/conversion_bench" old
  Run build/bench/bench/conversion_bench new
done | awk '
  { Key = $2; T = $3 + 0; if (!(($1, Key) in Best) || T < Best[$1, Key]) Best[$1, Key] = T; Names[Key] = 1 }
  END {
    printf "%-36s %14s %14s %8s\n", "benchmark (best real time of rounds)", "'"$Revision"'", "this tree", "ratio"
    for (K in Names) {
      Old = ((("old", K) in Best) ? Best["old", K] : 0); New = Best["new", K]
      printf "%-36s %14.3f %14.3f %8s\n", K, Old, New, Old ? sprintf("%.3f", New / Old) : "-"
    }
  }'
