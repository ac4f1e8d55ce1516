#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test package

echo "== Build and test (GCC) =="
cmake --preset dev
cmake --build --preset dev -j"$(nproc)"
ctest --preset dev

echo "== The program as installed: install rules, the .deb, installed and removed =="
tests/package/run_package.sh

echo "== Conversion tests under sanitizers, and the fuzzer (clang) =="
cmake --preset fuzz -DASM2ROM_FUZZ_SECONDS="${ASM2ROM_FUZZ_SECONDS:-60}"
cmake --build --preset fuzz -j"$(nproc)"
ctest --preset fuzz

echo "== Windows build under Wine =="
scripts/test-windows.sh
