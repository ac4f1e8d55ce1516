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
echo "Making a Wine prefix in $WINEPREFIX"
# No display while the prefix is made: nothing of it needs one.
env -u DISPLAY /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
# Wine draws the window frames itself, so an X window is a whole Windows window.
/usr/lib/wine/wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1
# No persistent server (-p): its helper processes would keep ctest's output
# pipes open, and ctest would wait on them forever.
/usr/lib/wine/wineserver64 -w
ctest --preset windows
