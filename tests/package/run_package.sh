#!/usr/bin/env bash
# The program as installed: the install rules into a DESTDIR, the .deb with
# lintian, and (as root, on a machine of the test's own) the package installed
# for real, used from a terminal and from its chooser by an ordinary user,
# and removed again.
#   tests/package/run_package.sh          (builds the package itself)
# Exit 0: all passed; 1: something failed; 77: the rest passed, but the part
# installed for real was skipped (the reason on a line starting "SKIPPED:").
set -uo pipefail
cd "$(dirname "$0")/../.."
source scripts/xdrive.sh
id=org.asm2rom.asm2rom
failures=0
skipped=
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
work=$(mktemp -d)
app_pid=
cleanup() {
  [[ -n $app_pid ]] && kill "$app_pid" 2>/dev/null
  xdrive_stop_x
  rm -rf "$work"
}
trap cleanup EXIT

deb=$(scripts/package.sh deb 2>"$work/build.log") || { echo "FAIL: the package did not build"; cat "$work/build.log"; exit 1; }
echo "package: $deb"

# -- The install rules, into a DESTDIR --
dest=$work/dest
DESTDIR=$dest cmake --install build/package >/dev/null || fail "cmake --install failed"
for f in usr/bin/asm2rom usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
  usr/share/man/man1/asm2rom.1.gz usr/share/doc/asm2rom/README.md usr/share/doc/asm2rom/copyright \
  usr/share/doc/asm2rom/changelog.gz usr/share/icons/hicolor/scalable/apps/$id.svg \
  usr/share/cmake/asm2rom/asm2rom-config.cmake usr/share/cmake/asm2rom/asm2rom-config-version.cmake \
  usr/share/cmake/asm2rom/asm2rom-targets.cmake usr/share/cmake/asm2rom/asm2rom-targets-release.cmake \
  usr/share/bash-completion/completions/asm2rom usr/share/zsh/vendor-completions/_asm2rom; do
  [[ -s $dest/$f ]] || fail "$f is not installed"
done
for size in 16 24 32 48 64 128 256; do
  png=$dest/usr/share/icons/hicolor/${size}x${size}/apps/$id.png
  # A PNG's signature, then its IHDR chunk with width and height as big-endian words.
  [[ $(od -An -tx1 -N8 "$png" | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "$png is not a PNG"
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [[ "$w $h" == "$size $size" ]] || fail "$png is ${w}x$h"
done
desktop-file-validate "$dest/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
grep -q '^MimeType' "$dest/usr/share/applications/$id.desktop" && fail "the desktop entry registers a MimeType"
appstreamcli validate --no-net "$dest/usr/share/metainfo/$id.metainfo.xml" >/dev/null || fail "appstreamcli validate"
gzip -t "$dest/usr/share/man/man1/asm2rom.1.gz" || fail "the man page is not gzip"
# The CMake package, used where the install put it (it finds the program
# beside itself), by a firmware cross-built with sdcc.
if ! cmake -S tests/build/firmware -B "$work/firmware" -DCMAKE_SYSTEM_NAME=Generic -DCMAKE_C_COMPILER=sdcc \
  -DCMAKE_PREFIX_PATH="$dest/usr" -DTABLE="$PWD/samples/sprite.asm" >"$work/firmware.log" 2>&1 ||
  ! cmake --build "$work/firmware" >>"$work/firmware.log" 2>&1; then
  fail "the CMake package does not serve a firmware build: $(cat "$work/firmware.log")"
fi
grep -q "asm2rom_DIR:PATH=$dest/usr/share/cmake/asm2rom" "$work/firmware/CMakeCache.txt" || fail "not the installed package"

# -- The package --
lintian_out=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -v 'running with root privileges')
grep -q '^E:' <<<"$lintian_out" && fail "lintian: $lintian_out"
# The command line installs without Qt: the desktop part's libraries are recommended.
dpkg-deb -f "$deb" Depends | grep -qi qt && fail "Depends names Qt: $(dpkg-deb -f "$deb" Depends)"
dpkg-deb -f "$deb" Depends | grep -q '^libc6 ' || fail "Depends: $(dpkg-deb -f "$deb" Depends)"
recommends=$(dpkg-deb -f "$deb" Recommends)
for p in libqt6widgets6 libqt6gui6 libqt6core6 qt6-wayland qt6-translations-l10n; do
  grep -qE "(^|, )$p( |,|\$)" <<<"$recommends" || fail "Recommends lacks $p: $recommends"
done
[[ $(dpkg-deb -f "$deb" Maintainer) == *"<$("$dest/usr/bin/asm2rom" --help | sed -n 's/^Report faults to <\(.*\)>\.$/\1/p')>" ]] ||
  fail "--help sends faults elsewhere than the Maintainer: $(dpkg-deb -f "$deb" Maintainer)"
[[ $(dpkg-deb -f "$deb" Section) == devel ]] || fail "Section"
dpkg-deb -c "$deb" >"$work/contents"
for f in asm2rom-config.cmake asm2rom-config-version.cmake asm2rom-targets.cmake asm2rom-targets-release.cmake; do
  grep -q " \./usr/share/cmake/asm2rom/$f\$" "$work/contents" || fail "the package lacks $f"
done

# -- Installed without its recommendations --
# What apt-get install --no-install-recommends puts on a machine: the package
# and what it depends on, in turn, and nothing else. This machine has Qt
# installed for the other tests, so a root of the test's own holds exactly
# that: the package unpacked, and the files of each package it depends on
# (and of theirs) as installed here. In it, a table converts; the chooser and
# the box, whose libraries are missing, say in one line which package brings
# them, and exit 1.
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# The packages a Depends field names, one a line: of alternatives, the installed one.
depended() {
  tr ',' '\n' <<<"$1" | while IFS= read -r alternatives; do
    for p in ${alternatives//|/ }; do
      p=${p%%:*}
      [[ $p == \(* || $p == *\) || -z $p ]] && continue
      installed "$p" && { echo "$p"; break; }
    done
  done
}
if [[ $(id -u) != 0 ]]; then
  skipped="a root of the test's own needs root (CI runs this as root)"
else
  root=$work/root
  umask 022
  mkdir -p "$root/tmp" "$root/proc"
  # The system's merged /usr, as links.
  for l in bin sbin lib lib64; do [[ -L /$l ]] && mkdir -p "$root/$(readlink "/$l")" && ln -s "$(readlink "/$l")" "$root/$l"; done
  dpkg-deb -x "$deb" "$root"
  declare -A seen=()
  todo=$(depended "$(dpkg-deb -f "$deb" Depends), $(dpkg-deb -f "$deb" Pre-Depends)")
  while [[ -n $todo ]]; do
    next=
    for p in $todo; do
      [[ -n ${seen[$p]:-} ]] && continue
      seen[$p]=1
      dpkg -L "$p" | while IFS= read -r f; do
        [[ -f $f || -L $f ]] && [[ ! -d $f ]] && cp -a --parents "$f" "$root" 2>/dev/null
      done
      next+=" $(depended "$(dpkg-query -W -f='${Depends}, ${Pre-Depends}' "$p")")"
    done
    todo=$next
  done
  echo "without recommendations: ${!seen[*]}"
  [[ -z $(find "$root" -name 'libQt6*' -print -quit) ]] || fail "Qt is in the root: the package depends on it"
  # The program in the root, with /proc of its own; $display names a display.
  in_root() {
    env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin ${display:+DISPLAY=$display} unshare --mount --pid --fork --mount-proc="$root/proc" \
      chroot "$root" /usr/bin/asm2rom "$@"
  }
  cp samples/sprite.asm "$root/tmp/t.asm"
  display= in_root -- /tmp/t.asm >"$work/out" 2>"$work/err"
  code=$?
  [[ $code == 0 ]] || fail "a table without recommendations: exit $code: $(cat "$work/err")"
  cmp -s "$root/tmp/t.asm" tests/e2e/sprite.expected || fail "the table was not converted without recommendations"
  want="^asm2rom: the chooser and its boxes need the desktop's libraries, and lib[^ ]* is not installed: install the package libqt6widgets6\$"
  display=:99 in_root >"$work/out" 2>"$work/err" </dev/null
  code=$?
  [[ $code == 1 && $(wc -l <"$work/err") == 1 ]] && grep -q "$want" "$work/err" ||
    fail "the chooser without Qt: exit $code: $(cat "$work/err")"
  sed 's/db 0x81/db 60/' samples/sprite.asm >"$root/tmp/bad.asm"
  display=:99 in_root --desktop /tmp/bad.asm >"$work/out" 2>"$work/err"
  code=$?
  [[ $code == 1 && $(wc -l <"$work/err") == 2 ]] && sed -n 2p "$work/err" | grep -q "$want" ||
    fail "the box without Qt: exit $code: $(cat "$work/err")"
  grep -q '^/tmp/bad.asm:5: error: ' "$work/err" || fail "the refusal is not reported: $(cat "$work/err")"
fi

# -- Installed for real --
if [[ $(id -u) != 0 ]]; then
  skipped="installing the package needs root (CI runs this as root)"
elif dpkg-query -W -f='${Status}' asm2rom 2>/dev/null | grep -q 'install ok installed'; then
  skipped="asm2rom is installed on this machine already; the test leaves it alone"
else
  export DEBIAN_FRONTEND=noninteractive
  apt-get install -y -qq --no-install-recommends "$deb" >/dev/null || fail "apt-get install"
  # Its first line; the copyright and licence follow.
  [[ $(/usr/bin/asm2rom --version | head -1) == "asm2rom $(dpkg-deb -f "$deb" Version)" ]] ||
    fail "--version: $(/usr/bin/asm2rom --version 2>&1)"
  cp samples/sprite.asm "$work/arg.asm"
  env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/asm2rom "$work/arg.asm" || fail "converting an argument"
  cmp -s "$work/arg.asm" tests/e2e/sprite.expected || fail "the argument was not converted"
  # A project finds the package among the system's own, with no prefix given.
  cp -R tests/build/consumer "$work/consumer"
  if cmake -S "$work/consumer" -B "$work/consumer/out" >"$work/consumer.log" 2>&1 &&
    cmake --build "$work/consumer/out" >>"$work/consumer.log" 2>&1; then
    [[ $("$work/consumer/out/show") == "smile_face 3C 42 A5 81 A5 99 42 3C"$'\n'"FROWN 3C 42 A5 81 99 A5 42 3C"$'\n'"TALL 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF" ]] ||
      fail "the project's tables: $("$work/consumer/out/show")"
  else
    fail "a project using the installed CMake package: $(cat "$work/consumer.log")"
  fi

  # An ordinary user: /usr/bin is not theirs to write, so the chooser starts at
  # home, the only place where the bare name finds the file. Driven through
  # AT-SPI in a session of its own, each step waiting on the chooser's events.
  home=$work/home session=$work/session
  mkdir -p "$home" "$session" "$work/run"
  cp samples/sprite.asm "$home/mine.asm"
  chown -R 65534:65534 "$home" "$session" "$work/run"
  chmod 700 "$work/run"
  chmod 755 "$work"
  xdrive_start_x || fail "no X server"
  setpriv --reuid=65534 --regid=65534 --clear-groups env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 \
    DISPLAY="$DISPLAY" XDG_RUNTIME_DIR="$work/run" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 \
    dbus-run-session -- bash "$PWD/tests/e2e/session.sh" "$session" choose:mine.asm -- /usr/bin/asm2rom &
  app_pid=$!
  xdrive_wait_exit "$app_pid" 60
  app_pid=
  [[ $XDRIVE_EXIT == 0 && $(cat "$session/exit" 2>/dev/null) == 0 ]] ||
    fail "the chooser at home: exit $(cat "$session/exit" 2>/dev/null) ($XDRIVE_EXIT): $(cat "$session/drive.err" "$session/app.err" 2>/dev/null)"
  cmp -s "$home/mine.asm" tests/e2e/sprite.expected || fail "the file at home was not converted"

  files=$(dpkg -L asm2rom | while read -r f; do [[ -f $f ]] && echo "$f"; done)
  apt-get remove -y -qq asm2rom >/dev/null || fail "apt-get remove"
  for f in $files; do
    [[ -e $f ]] && fail "left after removal: $f"
  done
  dpkg-query -W asm2rom >/dev/null 2>&1 && fail "dpkg still knows the package"
fi

((failures == 0)) || exit 1
if [[ -n $skipped ]]; then
  echo "SKIPPED: $skipped"
  exit 77
fi
echo PASS
