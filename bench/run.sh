#!/usr/bin/env bash
# Builds the optimised benchmarks and runs them. The two file benchmarks run
# alternately in one process, so their ratio is what to read, not the times.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target conversion_bench
build/bench/bench/conversion_bench --benchmark_repetitions="${REPS:-5}" \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true "$@"
