#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite, and ends with a summary of
# what ran, passed and was skipped. A failure ends the run at once.
set -euo pipefail
cd "$(dirname "$0")/.."

logs=$(mktemp -d)
summary=()
print_summary() {
  local line
  echo "== Summary =="
  for line in "${summary[@]}"; do echo "$line"; done
  echo "in all: $(took 0)"
  rm -rf "$logs"
}
trap print_summary EXIT
# took START: the seconds since START, as "95 s" or "2 min 5 s".
took() {
  local s=$((SECONDS - $1))
  if ((s < 60)); then echo "$s s"; else echo "$((s / 60)) min $((s % 60)) s"; fi
}

# step TITLE COMMAND...: runs COMMAND, its output shown and kept for the summary
# with the time it took.
# Exit 77 means the command passed with a part skipped (the skip names its reason
# on a line starting "SKIPPED:"); ctest names its skipped tests "(Skipped)".
step() {
  local title=$1 status=0 out skipped counted started=$SECONDS
  shift
  echo "== $title =="
  out=$logs/${#summary[@]}.log
  "$@" 2>&1 | tee "$out" || status=$?
  title="$title [$(took $started)]"
  if ((status != 0 && status != 77)); then
    summary+=("FAILED   $title (exit $status)")
    exit "$status"
  fi
  skipped=$( (sed -n 's/^SKIPPED: //p' "$out"; sed -En 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\)$/\1/p' "$out") |
    sed 's/^/           skipped: /')
  # ctest's own count: "100% tests passed, 0 tests failed out of N".
  counted=$(sed -En 's/^[0-9]+% tests passed, 0 tests failed out of ([0-9]+)$/\1 tests/p' "$out" | paste -sd+ -)
  [[ -z $counted ]] || title="$title ($counted)"
  if [[ -n $skipped ]]; then
    summary+=("passed   $title, with skips:" "$skipped")
  elif ((status == 77)); then
    summary+=("passed   $title, with a part skipped (see its output)")
  else
    summary+=("passed   $title")
  fi
}

# Each chained with &&: errexit does not hold inside a command whose status is tested.
gcc_build() { cmake --preset dev && cmake --build --preset dev -j"$(nproc)"; }
fuzz_suite() {
  cmake --preset fuzz -DASM2ROM_FUZZ_SECONDS="${ASM2ROM_FUZZ_SECONDS:-60}" &&
    cmake --build --preset fuzz -j"$(nproc)" && ctest --preset fuzz
}

step "Setup (Debian packages)" scripts/setup.sh test package
step "Build (GCC)" gcc_build
step "Test (GCC)" ctest --preset dev
step "The program as installed: install rules, the .deb, installed and removed" ctest --preset package
step "Conversion tests under sanitizers, and the fuzzer (clang)" fuzz_suite
step "Windows build under Wine" scripts/test-windows.sh
