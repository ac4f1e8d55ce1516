# Shared by the demo, the end-to-end tests and the benchmarks: a private
# virtual X server or headless Wayland compositor, and driving asm2rom's
# windows as a person would. Source it; every wait is bounded.

XDRIVE_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# The desktop session's user: nobody when we are root (sway refuses to run as
# root, and a file's permission bits count only for others), else ourselves.
# Prefix a command with "${XDRIVE_AS_USER[@]}" to run it as that user.
if [[ $(id -u) == 0 ]]; then
  XDRIVE_AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  XDRIVE_USER=65534:65534
else
  XDRIVE_AS_USER=()
  XDRIVE_USER=
fi

# Gives files and folders to the session's user.
xdrive_give() { [[ -z $XDRIVE_USER ]] || chown -R "$XDRIVE_USER" "$@"; }

# Waits up to $2 s for the path $1 to exist.
xdrive_wait_path() {
  local i
  for i in $(seq $(( ${2:-5} * 50 ))); do [[ -e $1 ]] && return 0; sleep 0.02; done
  return 1
}

# Starts headless sway as the session's user, with a runtime folder of its own
# and the lines $1 added to its configuration; exports WAYLAND_DISPLAY,
# XDG_RUNTIME_DIR and SWAYSOCK. Sets XDRIVE_SWAY_PID.
xdrive_start_wayland() {
  XDRIVE_RUNTIME_DIR=$(mktemp -d)
  chmod 700 "$XDRIVE_RUNTIME_DIR"
  printf 'xwayland disable\n%s\n' "${1:-}" >"$XDRIVE_RUNTIME_DIR/sway.config"
  xdrive_give "$XDRIVE_RUNTIME_DIR"
  env -i PATH=/usr/bin:/bin HOME="$XDRIVE_RUNTIME_DIR" XDG_RUNTIME_DIR="$XDRIVE_RUNTIME_DIR" \
    WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
    "${XDRIVE_AS_USER[@]}" sway -c "$XDRIVE_RUNTIME_DIR/sway.config" >"$XDRIVE_RUNTIME_DIR/sway.log" 2>&1 &
  XDRIVE_SWAY_PID=$!
  local i sock display
  for i in $(seq 250); do
    sock=$(compgen -G "$XDRIVE_RUNTIME_DIR/sway-ipc.*.sock" | head -1 || true)
    display=$(compgen -G "$XDRIVE_RUNTIME_DIR/wayland-[0-9]" | head -1 || true)
    [[ -S $sock && -S $display ]] && break
    kill -0 "$XDRIVE_SWAY_PID" 2>/dev/null || break
    sleep 0.02
  done
  if [[ ! -S $sock || ! -S $display ]]; then
    echo "sway did not start:" >&2
    cat "$XDRIVE_RUNTIME_DIR/sway.log" >&2
    return 1
  fi
  export WAYLAND_DISPLAY=${display##*/} XDG_RUNTIME_DIR=$XDRIVE_RUNTIME_DIR SWAYSOCK=$sock
  unset DISPLAY
}

# Logs the compositor's window events to $1 (tests/e2e/sway_windows.py) and
# waits until it listens. Sets XDRIVE_WINDOWS_PID.
xdrive_start_window_log() {
  /usr/bin/python3 "$XDRIVE_HERE/../tests/e2e/sway_windows.py" "$SWAYSOCK" >"$1" 2>&1 &
  XDRIVE_WINDOWS_PID=$!
  local i
  for i in $(seq 250); do grep -q '^ready$' "$1" 2>/dev/null && return 0; sleep 0.02; done
  echo "the compositor's window events cannot be read: $(cat "$1")" >&2
  return 1
}

# Ends what xdrive_start_wayland and xdrive_start_window_log started (also under set -e).
xdrive_stop_wayland() {
  local pid
  for pid in ${XDRIVE_WINDOWS_PID:-} ${XDRIVE_SWAY_PID:-}; do
    kill "$pid" 2>/dev/null && { wait "$pid" 2>/dev/null || true; }
  done
  XDRIVE_WINDOWS_PID= XDRIVE_SWAY_PID=
  if [[ -n ${XDRIVE_RUNTIME_DIR:-} ]]; then
    rm -rf "$XDRIVE_RUNTIME_DIR"
    unset XDG_RUNTIME_DIR XDRIVE_RUNTIME_DIR WAYLAND_DISPLAY SWAYSOCK
  fi
  return 0
}

# Starts Xvfb on a free display and exports DISPLAY. Sets XVFB_PID. The
# screen is XDRIVE_SCREEN (WIDTHxHEIGHTxDEPTH), 2560x1440x24 when unset.
xdrive_start_x() {
  local dpyfile
  dpyfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${XDRIVE_SCREEN:-2560x1440x24}" -nolisten tcp 3>"$dpyfile" >/dev/null 2>&1 &
  XVFB_PID=$!
  local i
  for i in $(seq 100); do
    [[ -s $dpyfile ]] && break
    kill -0 "$XVFB_PID" 2>/dev/null || { echo "Xvfb did not start" >&2; return 1; }
    sleep 0.05
  done
  [[ -s $dpyfile ]] || { echo "Xvfb gave no display in 5 s" >&2; return 1; }
  export DISPLAY=":$(cat "$dpyfile")"
  rm -f "$dpyfile"
  export NO_AT_BRIDGE=1
  if [[ -z ${XDG_RUNTIME_DIR:-} ]]; then
    XDRIVE_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR=$XDRIVE_RUNTIME_DIR
  fi
}

# Starts the X event logger $1 writing to $2 and waits until it listens. Sets XDRIVE_LOGGER_PID.
xdrive_start_logger() {
  "$1" >"$2" &
  XDRIVE_LOGGER_PID=$!
  local i
  for i in $(seq 100); do grep -q '^ready$' "$2" 2>/dev/null && return 0; sleep 0.05; done
  echo "the X event logger did not start" >&2
  return 1
}

# Ends the logger; its log is then complete.
xdrive_stop_logger() {
  if [[ -n ${XDRIVE_LOGGER_PID:-} ]] && kill "$XDRIVE_LOGGER_PID" 2>/dev/null; then
    wait "$XDRIVE_LOGGER_PID" 2>/dev/null || true
  fi
  XDRIVE_LOGGER_PID=
  return 0
}

xdrive_stop_x() {
  xdrive_stop_logger
  [[ -n ${XVFB_PID:-} ]] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
  if [[ -n ${XDRIVE_RUNTIME_DIR:-} ]]; then
    rm -rf "$XDRIVE_RUNTIME_DIR"
    unset XDG_RUNTIME_DIR XDRIVE_RUNTIME_DIR
  fi
  return 0
}

# Prints the id of the visible window whose title is exactly $1, waiting up to $2 s.
# xdotool gives up at once on an X error, as when a window it looks at is
# destroyed meanwhile (a dialog closing as the next window comes): it is asked
# again until the time is up.
xdrive_wait_window() {
  local deadline=$((SECONDS + ${2:-20})) found
  while ((SECONDS < deadline)); do
    found=$(timeout $((deadline - SECONDS + 1)) xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [[ -n $found ]] && { echo "$found"; return 0; }
    sleep 0.1
  done
}

# Waits up to $2 s for process $1 (a child of this shell) to end and sets
# XDRIVE_EXIT to its exit code, or to "timeout" after killing it.
xdrive_wait_exit() {
  local i
  for i in $(seq $(( ${2:-20} * 20 ))); do
    if ! kill -0 "$1" 2>/dev/null; then
      wait "$1"
      XDRIVE_EXIT=$?
      return 0
    fi
    sleep 0.05
  done
  kill "$1" 2>/dev/null
  wait "$1" 2>/dev/null
  XDRIVE_EXIT=timeout
}

# Checks that what a driven session on display $1 (x11 or wayland) needs is
# installed: the session and accessibility buses, pyatspi, and the display
# server with its tools. Says what is missing and returns 1.
xdrive_need_session_tools() {
  local needs=(dbus-run-session dbus-send /usr/libexec/at-spi-bus-launcher xdotool Xvfb) tool
  [[ $1 == wayland ]] && needs=(dbus-run-session dbus-send /usr/libexec/at-spi-bus-launcher sway swaymsg)
  for tool in "${needs[@]}"; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/setup.sh test installs it)"; return 1; }
  done
  /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "FAIL: python3-pyatspi is not installed"; return 1; }
}
