#!/usr/bin/env bash
# Builds the packages: the Debian package of the Linux program, and with
# "windows" the portable ZIP of the Windows program.
#   scripts/package.sh [deb] [windows]      (default: deb)
# Prints the path of each package it made.
set -euo pipefail
cd "$(dirname "$0")/.."
[[ $# -gt 0 ]] || set -- deb

for part in "$@"; do
  case $part in
    deb)
      scripts/setup.sh build package >&2
      # Debian's own hardening flags, all of them.
      export DEB_BUILD_MAINT_OPTIONS=hardening=+all
      CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
        LDFLAGS="$(dpkg-buildflags --get LDFLAGS)" cmake --preset package --fresh >&2
      cmake --build --preset package -j"$(nproc)" >&2
      (cd build/package && cpack -G DEB >&2)
      ls "$PWD"/build/package/asm2rom_*.deb
      ;;
    windows)
      scripts/setup.sh windows >&2
      cmake --preset windows >&2
      cmake --build --preset windows -j"$(nproc)" --target asm2rom >&2
      (cd build/windows && cpack -G ZIP >&2)
      ls "$PWD"/build/windows/asm2rom-*-win64.zip
      ;;
    *) echo "package.sh: unknown part '$part' (deb, windows)" >&2; exit 2 ;;
  esac
done
