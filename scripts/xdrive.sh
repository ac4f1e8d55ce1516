# Shared by the demo, the end-to-end tests and the benchmarks: a private
# virtual X server, and driving asm2rom's windows as a person would.
# Source it; every wait is bounded.

# Starts Xvfb on a free display and exports DISPLAY. Sets XVFB_PID.
xdrive_start_x() {
  local dpyfile
  dpyfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 2560x1440x24 -nolisten tcp 3>"$dpyfile" >/dev/null 2>&1 &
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
  [[ -n ${XDRIVE_LOGGER_PID:-} ]] && kill "$XDRIVE_LOGGER_PID" 2>/dev/null && wait "$XDRIVE_LOGGER_PID" 2>/dev/null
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
xdrive_wait_window() {
  timeout "${2:-20}" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -1
}

# Focuses window $1 and types the path $2 into it, then Return.
# Types path $2 into chooser window $1 as a person does: the folder, Return
# to open it, then the file's name and Return. (Qt's chooser cuts a full path
# typed in one go down to its bare name while it completes the folder part,
# and then opens the folder instead of taking the file.)
# xdotool types a character without a key of its own by remapping a spare key;
# typed fast, the program sees some of those keys before their new meaning.
xdrive_type_path() {
  local delay=2 folder name
  LC_ALL=C grep -q '[^ -~]' <<<"$2" && delay=60
  folder=$(dirname -- "$2")
  name=$(basename -- "$2")
  xdotool windowfocus --sync "$1"
  xdrive_settle
  xdotool type --delay "$delay" -- "$folder/"
  xdrive_settle
  xdotool key Return
  xdrive_settle
  xdotool type --delay "$delay" -- "$name"
  xdrive_settle
  xdotool key Return
}

# Lets the chooser take in what it was given, as a person's pauses do.
xdrive_settle() { sleep 0.3; }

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
