#!/usr/bin/env bash
# Sets up, builds and starts asm2rom.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh build
cmake --preset dev -DBUILD_TESTING=OFF
cmake --build --preset dev -j"$(nproc)"

exe=build/dev/src/app/asm2rom
if [[ ! -x $exe ]]; then
  echo "Built the conversion library; the program itself is not part of this build yet."
  exit 0
fi
exec "$exe"
