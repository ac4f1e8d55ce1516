#!/usr/bin/env bash
# Installs the Debian packages that the named parts need, and only those missing.
#   scripts/setup.sh build|demo|test|bench|package|windows ...
set -euo pipefail

declare -A NEED=(
  [build]="cmake make g++ qt6-base-dev qt6-l10n-tools libicu-dev libgl-dev libxcb1-dev librsvg2-bin icoutils"
  [demo]="shared-mime-info xvfb dbus-daemon dbus-bin at-spi2-core python3-pyatspi"
  [package]="dpkg-dev file librsvg2-bin lintian desktop-file-utils appstream"
  [test]="cmake make gcc g++ bsdutils vim bash-completion zsh clang libclang-rt-14-dev libgtest-dev qt6-base-dev qt6-l10n-tools
          shared-mime-info libgl-dev libxcb1-dev xvfb xdotool libx11-dev
          librsvg2-bin icoutils acl attr e2fsprogs dosfstools fusefat exfatprogs exfat-fuse fuse3 gputils sdcc gcc-avr avr-libc binutils-avr
          ninja-build sway qt6-wayland dbus-daemon dbus-bin at-spi2-core python3-pyatspi qt6-translations-l10n dbus-x11 wtype"
  [bench]="cmake make g++ libbenchmark-dev qt6-base-dev qt6-l10n-tools shared-mime-info libgl-dev libxcb1-dev xvfb xdotool libx11-dev zenity time
           librsvg2-bin icoutils qt6-gtk-platformtheme sway qt6-wayland evilwm strace"
  [windows]="cmake make g++ googletest g++-mingw-w64-x86-64-posix wine64 xvfb xdotool libx11-dev librsvg2-bin
             icoutils unzip xclip"
)

# The end-to-end tests: sway (headless Wayland), a session bus and the accessibility
# bus (dbus-run-session, at-spi2-core) with pyatspi to drive the program as a
# screen reader does, Qt's translations for the chooser in German and French,
# shared-mime-info, whose file-type descriptions (in the user's language) the
# chooser's Type column shows, as Qt's does; qt6-l10n-tools (lupdate, lrelease)
# for the program's own catalogs (src/app/translations); dbus-x11, with which libdbus could start a bus by itself (the test that
# the program never lets it is real only where it is installed), and wtype for the
# chooser's keyboard cases under Wayland.
# gcc-avr, avr-libc and binutils-avr: the headers -o writes, in an AVR firmware's
# image (a font shared by two C files there once, placements, the README's make rule).
# Wine's X11 driver loads several X libraries that its package only recommends.
recommends=--no-install-recommends
packages=()
for part in "$@"; do
  [[ $part == windows ]] && recommends=
  [[ -n "${NEED[$part]:-}" ]] || { echo "setup.sh: unknown part '$part'" >&2; exit 2; }
  for p in ${NEED[$part]}; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      packages+=("$p")
    fi
  done
done
[[ ${#packages[@]} -eq 0 ]] && exit 0

mapfile -t packages < <(printf '%s\n' "${packages[@]}" | sort -u)
echo "Installing: ${packages[*]}"
SUDO=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "setup.sh: need root or sudo to install ${packages[*]}" >&2; exit 1; }
  SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq $recommends "${packages[@]}"
