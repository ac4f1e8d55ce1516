#!/usr/bin/env bash
# The real program given files on its command line, with no display at all:
#   run_cli.sh ASM2ROM SAMPLE EXPECTED
set -uo pipefail
exe=$1 sample=$2 expected=$3
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($case_name): $*"; echo "--- stderr:"; cat "$work/err"; failures=$((failures + 1)); }
# Runs the program in folder $1 with the remaining arguments; sets code, out, err.
run() {
  local dir=$1
  shift
  (cd "$dir" && "$exe" "$@" >"$work/out" 2>"$work/err")
  code=$?
}
# shellcheck source=../folder_holds.sh
source "$(dirname "$0")/../folder_holds.sh"

case_name=several_files
d=$work/several && mkdir -p "$d/sub"
for f in "rel.asm" "sub/abs.asm" "with blank.asm" "-x.asm"; do cp "$sample" "$d/$f"; done
run "$d" rel.asm "$d/sub/abs.asm" "with blank.asm" -- -x.asm
[[ $code == 0 ]] || fail "exit $code, expected 0"
for f in "rel.asm" "sub/abs.asm" "with blank.asm" "-x.asm"; do cmp -s "$d/$f" "$expected" || fail "$f not converted"; done
[[ ! -s $work/err ]] || fail "a converted file is reported"
only "$d" rel.asm sub "with blank.asm" -x.asm
only "$d/sub" abs.asm

case_name=failures_reported_in_order
d=$work/failures && mkdir -p "$d"
cp "$sample" "$d/ro.asm" && chmod 444 "$d/ro.asm"
cp "$sample" "$d/good.asm"
run "$d" ro.asm missing.asm good.asm
[[ $code == 1 ]] || fail "exit $code, expected 1"
cmp -s "$d/good.asm" "$expected" || fail "good.asm not converted"
cmp -s "$d/ro.asm" "$sample" || fail "ro.asm changed"
[[ $(sed -n 1p "$work/err") == "ro.asm: error: cannot convert ro.asm: it is read-only. The file was left untouched." ]] ||
  fail "first report"
[[ $(sed -n 2p "$work/err") == "missing.asm: error: cannot open missing.asm: No such file or directory. The file was left untouched." ]] ||
  fail "second report"
[[ $(wc -l <"$work/err") == 2 ]] || fail "expected two reports"
only "$d" ro.asm good.asm

# Values nested or chained past any table (100,000 parentheses, 100,000 "-(",
# 200,000 "+0" on line 4): refused by their line and the limit, never a
# crash, in place, with -o, to standard output and with --show; the table
# untouched and nothing left beside it.
d=$work/deep && mkdir -p "$d"
deep_table() {
  printf '; t\n  db 1\n  db 2\n  db %s\n  db 3\n  db 4\n  db 5\n  db 6\n  db 7\n' "$1"
}
python3 -c 'print("(" * 100000 + "1" + ")" * 100000, end="")' >"$work/v.parens"
python3 -c 'print("-(" * 100000 + "1" + ")" * 100000, end="")' >"$work/v.negations"
python3 -c 'print("0" + "+0" * 200000, end="")' >"$work/v.chain"
for kind in parens negations chain; do
  deep_table "$(cat "$work/v.$kind")" >"$d/$kind.asm"
  cp "$d/$kind.asm" "$work/$kind.before"
done
for kind in parens negations chain; do
  for args in "" "-o out.h" "-o -" "--show"; do
    case_name="deep_value_refused ($kind${args:+, $args})"
    # shellcheck disable=SC2086
    run "$d" $args "$kind.asm"
    [[ $code == 1 ]] || fail "exit $code, expected 1"
    grep -q "^$kind.asm:4: error: cannot convert $kind.asm: line 4, .*deeper than the 256 levels" "$work/err" ||
      fail "the line and the limit are not named: $(head -c 300 "$work/err")"
    [[ $args == "-o -" || $args == --show ]] && [[ -s $work/out ]] && fail "something was written to standard output"
    cmp -s "$d/$kind.asm" "$work/$kind.before" || fail "the table changed"
    only "$d" parens.asm negations.asm chain.asm
  done
done
rm -rf "$d"

# Names are data: escapes, carriage returns and line feeds in them must neither
# reach the terminal nor make one report look like several.
case_name=names_with_control_characters
d=$work/names && mkdir -p "$d"
names=($'title\e]0;owned\a.asm' $'clear\e[2J.asm' $'cr\rasm2rom: x.asm: forged.asm' $'lf\nasm2rom: y.asm: forged.asm' ' blank.asm')
run "$d" "${names[@]}"
[[ $code == 1 ]] || fail "exit $code, expected 1"
[[ $(wc -l <"$work/err") == 5 ]] || fail "expected five report lines, got $(wc -l <"$work/err")"
LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$work/err" && fail "a control character reached standard error"
[[ $(sed -n 4p "$work/err") == "'lf'\$'\\n''asm2rom: y.asm: forged.asm': error: cannot open 'lf'\$'\\n''asm2rom: y.asm: forged.asm': No such file or directory. The file was left untouched." ]] ||
  fail "line feed not quoted as the shell would: $(sed -n 4p "$work/err")"
[[ $(sed -n 5p "$work/err") == "' blank.asm': error: cannot open ' blank.asm': No such file or directory. The file was left untouched." ]] ||
  fail "leading blank not quoted"
only "$d"

# '-' in place: standard input has no file to write back to. One line that
# names -o, no usage after it, nothing read or written.
case_name=standard_input_in_place
d=$work/stdin && mkdir -p "$d"
cp "$sample" "$d/t.asm"
(cd "$d" && "$exe" - <t.asm >"$work/out" 2>"$work/err")
code=$?
[[ $code == 2 ]] || fail "exit $code, expected 2"
[[ $(wc -l <"$work/err") == 1 ]] || fail "not one line"
grep -q "^asm2rom: .*standard input.* -o OUTPUT" "$work/err" || fail "-o is not named"
[[ ! -s $work/out ]] || fail "something was written to standard output"
only "$d" t.asm
cmp -s "$d/t.asm" "$sample" || fail "the table changed"

# GNU's conventions: --help and --version whose text cannot be written (a
# full disk) exit 1 and say so; --version carries the licence's copyright line.
for option in --help --version -h --vers; do
  case_name="full_disk$option"
  "$exe" "$option" >/dev/full 2>"$work/err"
  code=$?
  [[ $code == 1 ]] || fail "exit $code, expected 1"
  [[ $(cat "$work/err") == "asm2rom: cannot write to standard output: No space left on device." ]] || fail "not said"
done
case_name=version_copyright
"$exe" --version >"$work/out" 2>"$work/err"
[[ $(sed -n 2p "$work/out") == "$(grep -m1 '^Copyright' "$(dirname "$0")/../../LICENSE")" ]] ||
  fail "the copyright line: $(sed -n 2p "$work/out")"
grep -q '^License MIT' "$work/out" || fail "no licence line"

case_name=already_converted
d=$work/done && mkdir -p "$d"
cp "$expected" "$d/done.asm"
run "$d" done.asm
[[ $code == 0 ]] || fail "exit $code, expected 0"
cmp -s "$d/done.asm" "$expected" || fail "done.asm changed"
grep -q '^done.asm: warning: done.asm: File already converted!' "$work/err" || fail "not reported"
only "$d" done.asm

# Fewer descriptors than a full batch needs (three a file): every table is
# converted, none fails "Too many open files". Also where most of them are
# taken already (inherited), which the limit does not tell: the batch commits
# what it holds when it runs out, and goes on.
for inherited in 0 100; do
  case_name="descriptor_limit ($inherited inherited)"
  d=$work/many$inherited && mkdir -p "$d"
  names=()
  for i in $(seq -w 200); do cp "$sample" "$d/t$i.asm" && names+=("t$i.asm"); done
  (ulimit -n 128 && for ((fd = 10; fd < 10 + inherited; fd++)); do eval "exec $fd</dev/null"; done &&
    run "$d" "${names[@]}" && echo "$code" >"$work/code")
  code=$(cat "$work/code")
  [[ $code == 0 ]] || fail "exit $code, expected 0"
  grep -q 'Too many open files' "$work/err" && fail "out of descriptors"
  converted=0
  for f in "${names[@]}"; do cmp -s "$d/$f" "$expected" && converted=$((converted + 1)); done
  [[ $converted == 200 ]] || fail "$converted of 200 converted"
done

# A SIGTERM that arrives while a batch is replaced ends the run once the
# replace is done, and only after every file of the batch is reported.
case_name=terminated_mid_batch
if command -v strace >/dev/null; then
  d=$work/term && mkdir -p "$d"
  cp "$sample" "$d/a.asm" && cp "$sample" "$d/c.asm" && printf 'one line\n' >"$d/b.asm"
  (cd "$d" && strace -f -qq -o /dev/null -e trace=fsync,fdatasync -e inject=fsync,fdatasync:signal=TERM:when=1 \
    "$exe" a.asm b.asm c.asm >"$work/out" 2>"$work/err")
  code=$?
  [[ $code == 143 ]] || fail "exit $code, expected 143 (SIGTERM)"
  grep -q '^b.asm: error: cannot convert b.asm: it holds 1 line' "$work/err" || fail "the batch's failure is not reported"
  for f in a.asm c.asm; do cmp -s "$d/$f" "$expected" || cmp -s "$d/$f" "$sample" || fail "$f is neither old nor new"; done
  only "$d" a.asm b.asm c.asm
else
  echo "SKIP ($case_name): strace is not installed"
fi

# A file-size limit on standard output: a report and exit 1, not a kill.
case_name=file_size_limit_on_standard_output
d=$work/fsize && mkdir -p "$d" && cp "$sample" "$d/table.asm"
# The limit is the program's alone: its standard error is a pipe, read by cat
# (in a pipeline, so that all it read is in the file before the file is read).
(cd "$d" && bash -c 'ulimit -f 0 && exec "$0" -o - table.asm 2>&1 >"$1"' "$exe" "$work/out") | cat >"$work/err"
code=${PIPESTATUS[0]}
[[ $code == 1 ]] || fail "exit $code, expected 1"
grep -q '^asm2rom: cannot write to standard output: File too large\.$' "$work/err" || fail "no report"

case_name=unknown_option
run "$work" --frobnicate x.asm
[[ $code == 2 ]] || fail "exit $code, expected 2"
grep -q "unknown option '--frobnicate'" "$work/err" && grep -q '^Usage: asm2rom' "$work/err" || fail "no usage"

case_name=help_and_version
run "$work" --help
[[ $code == 0 ]] && grep -q '^Usage: asm2rom' "$work/out" && grep -q 'Exit status' "$work/out" || fail "--help"
run "$work" --version
[[ $code == 0 && $(cat "$work/out") =~ ^asm2rom\ [0-9]+\.[0-9]+ ]] || fail "--version: $(cat "$work/out")"

# A display that leads nowhere: a message and exit 0, as without any display.
free=99
while [[ -e /tmp/.X11-unix/X$free ]]; do free=$((free + 1)); done
runtime=$(mktemp -d)
for form in "DISPLAY=:$free" "WAYLAND_DISPLAY=wayland-$free XDG_RUNTIME_DIR=$runtime" "QT_QPA_PLATFORM=xcb"; do
  case_name="display_leads_nowhere ($form)"
  start=$SECONDS
  (cd "$work" && env $form timeout 20 "$exe" >"$work/out" 2>"$work/err")
  code=$?
  [[ $code == 0 ]] || fail "exit $code, expected 0"
  grep -q '^asm2rom: No display to show the program on' "$work/err" || fail "no message"
  (( SECONDS - start <= 5 )) || fail "took $((SECONDS - start)) s"
done

# A display whose server accepts and never answers (frozen, or not a display
# server at all): the same message within a bound, not a hang. Also for a
# build's failing file, whose report would go to a box on that display.
mute=$runtime/mute-listener.py
cat >"$mute" <<'PY'
import socket, sys, time
server = socket.socket(socket.AF_UNIX)
server.bind(sys.argv[1])
server.listen(8)
held = []
while True:
    held.append(server.accept()[0])
PY
xsock=/tmp/.X11-unix/X$free
mkdir -p /tmp/.X11-unix
python3 "$mute" "$runtime/wayland-mute" & wl_listener=$!
python3 "$mute" "$xsock" & x_listener=$!
for _ in $(seq 100); do [[ -S $runtime/wayland-mute && -S $xsock ]] && break; sleep 0.05; done
printf 'one line\n' >"$work/short.asm"
for form in "WAYLAND_DISPLAY=wayland-mute XDG_RUNTIME_DIR=$runtime" "DISPLAY=:$free"; do
  for args in "" "short.asm"; do
    case_name="display_does_not_answer ($form${args:+, a failing file})"
    start=$SECONDS
    (cd "$work" && env $form timeout 30 "$exe" $args >"$work/out" 2>"$work/err")
    code=$?
    want=0
    [[ -n $args ]] && want=1
    [[ $code == "$want" ]] || fail "exit $code, expected $want"
    [[ -n $args ]] || grep -q '^asm2rom: No display to show the program on: .* does not answer' "$work/err" ||
      fail "no message: $(cat "$work/err")"
    (( SECONDS - start <= 8 )) || fail "took $((SECONDS - start)) s"
  done
done
kill "$wl_listener" "$x_listener" 2>/dev/null
wait "$wl_listener" "$x_listener" 2>/dev/null
rm -f "$xsock"
rm -rf "$runtime"

[[ $failures == 0 ]] && echo PASS
