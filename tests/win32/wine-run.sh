#!/usr/bin/env bash
# Runs a Windows test program under Wine, in the prefix the test script made
# (WINEPREFIX); ctest calls it for every Windows test.
set -euo pipefail
: "${WINEPREFIX:?run the Windows tests through scripts/test-windows.sh, which makes a Wine prefix}"
export WINEDEBUG=-all
exec /usr/lib/wine/wine64 "$@"
