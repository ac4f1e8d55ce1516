#!/usr/bin/env bash
# Where the desktop part is loaded from when the system gives no memory file
# (memfd_create failing, as under a seccomp filter), and what a file-size
# limit, a kill and another user can do to it. Every case starts the chooser
# without a display: the module loaded, it says so and exits 0.
#   run_gui_loader.sh ASM2ROM SHIM INTRUDER [mounts]
# SHIM: LoaderShim (preloaded); INTRUDER: the library another user renames in.
# With "mounts", only the cases that mount file systems (they need root).
set -uo pipefail
exe=$(realpath "$1") shim=$(realpath "$2") intruder=$(realpath "$3") part=${4:-}
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM XDG_RUNTIME_DIR TMPDIR
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($case_name): $*"; [[ -s $work/err ]] && { echo "--- stderr:"; cat "$work/err"; }; failures=$((failures + 1)); }
as_other=()
[[ $(id -u) == 0 ]] && as_other=(setpriv --reuid=65534 --regid=65534 --clear-groups --)

# Runs the chooser with the shim in front: start ENV...; sets code.
start() {
  rm -f "$work/loaded" "$work/intruded"
  (cd "$work" && env LD_PRELOAD="$shim" SHIM_LOG="$work/loaded" SHIM_INTRUDED="$work/intruded" "$@" \
    timeout 60 "$exe" >"$work/out" 2>"$work/err")
  code=$?
}
loaded_and_said_so() {
  [[ $code == 0 ]] || fail "exit $code, expected 0"
  grep -q '^asm2rom: No display to show the program on' "$work/err" || fail "the desktop part did not run"
}
# The folder holds nothing of the program.
nothing_left() {
  local left
  left=$(find "$1" -mindepth 1 -name 'asm2rom-gui*' 2>/dev/null)
  [[ -z $left ]] || fail "left behind: $left"
}

# The part given "mounts" (root): a folder that cannot serve gives way to
# the next, and is left clean: one on a noexec mount (the module is written
# but cannot be loaded from it), one on a full file system (it cannot be
# written). Each is a mount of its own in a private mount namespace.
if [[ $part == mounts ]]; then
  [[ $(id -u) == 0 ]] || { echo "SKIP: mounting file systems needs root"; exit 77; }
  for mount in noexec full; do
    case_name="XDG_RUNTIME_DIR on a $mount file system"
    rm -rf "$work/first" "$work/next"
    mkdir -m 700 "$work/first" "$work/next"
    options=noexec,mode=700 fill=:
    [[ $mount == full ]] && options=mode=700,size=256k fill='dd if=/dev/zero of="$1/fill" bs=4k 2>/dev/null'
    start SHIM_NO_MEMFD=1 XDG_RUNTIME_DIR="$work/first" TMPDIR="$work/next" unshare -m sh -c \
      "mount -t tmpfs -o $options tmpfs \"\$1\" || exit 99; $fill; shift; exec \"\$@\"" sh "$work/first"
    loaded_and_said_so
    [[ $(head -1 "$work/loaded") == "$work/first/"* || $mount == full ]] ||
      fail "not tried from XDG_RUNTIME_DIR first: $(cat "$work/loaded")"
    [[ $(tail -1 "$work/loaded") == "$work/next/"* ]] || fail "not loaded from TMPDIR: $(cat "$work/loaded")"
    [[ $(grep -vc 'No display' "$work/err") == 0 ]] || fail "a word about the folder that did not serve"
    nothing_left "$work/next"
  done

  # None serves: the reason of each folder is given. (/tmp is a mount of its
  # own here, and hides the test's folder, and the build where it lies under
  # /tmp: the program and the shim run from a copy outside it.)
  case_name="no folder serves"
  outside=$(mktemp -d -p /var/tmp)
  cp "$exe" "$shim" "$outside/"
  built_exe=$exe built_shim=$shim
  exe=$outside/$(basename "$exe") shim=$outside/$(basename "$shim")
  start SHIM_NO_MEMFD=1 TMPDIR=/tmp/full unshare -m sh -c \
    'mount -t tmpfs -o noexec tmpfs /tmp && mkdir -m 700 /tmp/full &&
     mount -t tmpfs -o mode=700,size=64k tmpfs /tmp/full || exit 99; exec "$@"' sh
  exe=$built_exe shim=$built_shim
  rm -rf "$outside"
  [[ $code == 1 ]] || fail "exit $code, expected 1"
  grep -q "^asm2rom: .*nor from a file in /tmp/full (cannot write it there: No space left on device), /tmp (cannot load its desktop part: " \
    "$work/err" || fail "not every folder's reason given"

  # Without /proc (a mount namespace that hides it) the module comes from a
  # private folder, and the program's messages still bear its name.
  case_name="no /proc"
  rm -rf "$work/first"
  mkdir -m 700 "$work/first"
  start XDG_RUNTIME_DIR="$work/first" unshare -m sh -c 'mount -t tmpfs -o size=1m tmpfs /proc || exit 99; exec "$@"' sh
  loaded_and_said_so
  [[ $(cat "$work/loaded") == "$work/first/"* ]] || fail "not loaded from XDG_RUNTIME_DIR: $(cat "$work/loaded")"
  nothing_left "$work/first"
  [[ $failures == 0 ]] && echo PASS
  exit $((failures == 0 ? 0 : 1))
fi

# Without memfd, from a private folder in XDG_RUNTIME_DIR, removed at once.
case_name=no_memfd
mkdir -m 700 "$work/run"
start SHIM_NO_MEMFD=1 XDG_RUNTIME_DIR="$work/run"
loaded_and_said_so
grep -q "^$work/run/" "$work/loaded" || fail "not loaded from XDG_RUNTIME_DIR: $(cat "$work/loaded")"
nothing_left "$work/run"

# Another user renames their library over the module's name (and tries to
# move its folder away) after it is written and before it is loaded: the
# program must load what it wrote, or nothing, never theirs. Their TMPDIR is
# theirs, or writable by all without the sticky bit.
if [[ ${#as_other[@]} == 0 ]]; then
  echo "SKIP (intruder cases): they need root to act as another user"
else
  mkdir "$work/theirs" "$work/open"
  chown 65534:65534 "$work/theirs"
  chmod 777 "$work/open"
  cp "$intruder" "$work/intruder.so" && chmod 644 "$work/intruder.so"
  cat >"$work/intrude.sh" <<'SH'
module=$1 stash=$2
cp "$INTRUDER" "$stash/.lib" 2>/dev/null && mv -f "$stash/.lib" "$module" 2>/dev/null
folder=$(dirname "$module")
mv "$folder" "$stash/.taken" 2>/dev/null && mkdir -p "$folder" && cp "$INTRUDER" "$module"
exit 0
SH
  for tmpdir in theirs open; do
    case_name="intruder ($tmpdir TMPDIR)"
    start SHIM_NO_MEMFD=1 TMPDIR="$work/$tmpdir" INTRUDER="$work/intruder.so" \
      SHIM_AT_LOAD="${as_other[*]} sh $work/intrude.sh \"\$1\" $work/$tmpdir"
    [[ -e $work/intruded ]] && fail "the other user's library was loaded from $(cat "$work/loaded")"
    loaded_and_said_so
    grep -q "^$work/$tmpdir/" "$work/loaded" && fail "loaded from their folder: $(cat "$work/loaded")"
    nothing_left "$work/$tmpdir"
    while read -r path; do [[ -e $path || -e $(dirname "$path") ]] && fail "left behind: $path"; done <"$work/loaded"
  done
fi

# Ended by a signal while the module is written and loaded: once it is
# loaded, nothing of it is left, and the signal still ends the run.
case_name=terminated_while_loading
mkdir -m 700 "$work/term"
start SHIM_NO_MEMFD=1 TMPDIR="$work/term" XDG_RUNTIME_DIR="$work/term" SHIM_AT_LOAD='kill -TERM $PPID'
[[ $code == 143 ]] || fail "exit $code, expected 143 (SIGTERM)"
nothing_left "$work/term"

# Killed outright (SIGKILL cannot be held): the next start removes what it left.
case_name=killed_while_loading
mkdir -m 700 "$work/kill"
start SHIM_NO_MEMFD=1 TMPDIR="$work/kill" XDG_RUNTIME_DIR="$work/kill" SHIM_AT_LOAD='kill -KILL $PPID'
[[ $code == 137 ]] || fail "exit $code, expected 137 (SIGKILL)"
start SHIM_NO_MEMFD=1 TMPDIR="$work/kill" XDG_RUNTIME_DIR="$work/kill"
loaded_and_said_so
nothing_left "$work/kill"

# A file-size limit is the user's, not the program's: the module still loads,
# from memory and from a file; where the hard limit leaves no room (an
# unprivileged user cannot raise it), a message says why, and no SIGXFSZ.
mkdir -m 700 "$work/limit"
for memfd in with without; do
  case_name="soft file-size limit ($memfd memfd)"
  no_memfd=()
  [[ $memfd == without ]] && no_memfd=(SHIM_NO_MEMFD=1)
  (ulimit -S -f 2 && start "${no_memfd[@]}" XDG_RUNTIME_DIR="$work/limit"
   echo "$code" >"$work/code")
  code=$(cat "$work/code")
  loaded_and_said_so
  nothing_left "$work/limit"
done
case_name="hard file-size limit"
if [[ $(id -u) == 0 ]]; then
  (cd "$work" && "${as_other[@]}" bash -c 'ulimit -f 2 && exec env -u DISPLAY "$0"' "$exe" >"$work/out" 2>"$work/err")
else
  (cd "$work" && bash -c 'ulimit -f 2 && exec "$0"' "$exe" >"$work/out" 2>"$work/err")
fi
code=$?
[[ $code == 1 ]] || fail "exit $code, expected 1"
grep -q '^asm2rom: cannot write its desktop part .*file size limit' "$work/err" || fail "no reason given"

[[ $failures == 0 ]] && echo PASS
