#!/usr/bin/env bash
# The desktop session of one end-to-end case, run inside its own session bus
# (dbus-run-session) as the session's user:
#   session.sh OUTDIR DRIVE_STEPS -- PROGRAM ARG...      (DRIVE_STEPS: one a line)
# Starts the accessibility bus, then the program (its standard error in
# OUTDIR/app.err, its pid in OUTDIR/pid), and drives it through AT-SPI with
# DRIVE_STEPS (words for atspi_drive.py, or for the driver E2E_DRIVER names;
# none: the case drives it otherwise).
# Writes the program's exit code, or "timeout", to OUTDIR/exit.
set -uo pipefail
out=$1 steps=$2
shift 3
here=$(cd "$(dirname "$0")" && pwd)

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$out/launcher.log" 2>&1 &
launcher=$!
a11y_bus_up() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q 'boolean true'
}
for _ in $(seq 250); do a11y_bus_up && break; sleep 0.02; done
a11y_bus_up || { echo "the accessibility bus did not start: $(cat "$out/launcher.log")" >"$out/app.err"; echo none >"$out/exit"; exit 1; }

"$@" 2>"$out/app.err" </dev/null &
app=$!
echo "$app" >"$out/pid"
drive_status=0
if [[ -n $steps ]]; then
  mapfile -t drive <<<"$steps"
  /usr/bin/python3 "${E2E_DRIVER:-$here/atspi_drive.py}" "$out" "${drive[@]}" 2>"$out/drive.err" || drive_status=$?
fi
[[ $drive_status == 0 ]] || kill "$app" 2>/dev/null
# Ends the program should it not end by itself within 20 s. The watchdog is
# a process group of its own, ended as one: told to stop before its sleep had
# started, a watchdog of one process left that sleep behind.
set -m
(
  sleep 20
  : >"$out/timed-out"
  kill "$app" 2>/dev/null
) >/dev/null 2>&1 &
watchdog=$!
set +m
wait "$app"
status=$?
kill -- -"$watchdog" 2>/dev/null
wait "$watchdog" 2>/dev/null
[[ -e $out/timed-out ]] && status=timeout
echo "$status" >"$out/exit"
kill "$launcher" 2>/dev/null
wait "$launcher" 2>/dev/null
exit 0
