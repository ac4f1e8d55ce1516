#!/usr/bin/env bash
# Cross-builds asm2rom.exe and its tests for Windows and runs them under Wine
# in a fresh prefix. Called by scripts/test.sh; runs on its own too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh windows

cmake --preset windows
cmake --build --preset windows -j"$(nproc)"

WINEPREFIX=$(mktemp -d)/prefix
export WINEPREFIX WINEDEBUG=-all
trap '/usr/lib/wine/wineserver64 -k 2>/dev/null || true; rm -rf "$(dirname "$WINEPREFIX")"' EXIT
make_prefix() {
  # No display while the prefix is made: nothing of it needs one.
  env -u DISPLAY /usr/lib/wine/wine64 wineboot -i &&
    # Wine draws the window frames itself, so an X window is a whole Windows window.
    /usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f
}
echo "Making a Wine prefix in $WINEPREFIX"
# Making a prefix failed once in many runs (exit 53) and passed when run
# again: Wine's own start, not what is tested. Say so, and try once more.
prefix_log=$(dirname "$WINEPREFIX")/prefix.log
status=0
make_prefix >"$prefix_log" 2>&1 || status=$?
if ((status)); then
  echo "Making the Wine prefix failed (exit $status); its output:"
  cat "$prefix_log"
  /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  rm -rf "$WINEPREFIX"
  echo "Making it once more"
  make_prefix >"$prefix_log" 2>&1 || { cat "$prefix_log"; exit 1; }
fi
# No persistent server (-p): its helper processes would keep ctest's output
# pipes open, and ctest would wait on them forever.
/usr/lib/wine/wineserver64 -w
ctest --preset windows
