#!/usr/bin/env bash
# asm2rom.exe under Wine given names that Windows reads otherwise than they
# are written: a case twin beside the table, a trailing dot kept by the long
# form, a target ending in a separator, a path past MAX_PATH. No display:
# every case runs from a console, as from a build.
#   run_names_wine.sh ASM2ROM_EXE SAMPLE EXPECTED
# Needs WINEPREFIX: a prefix made by scripts/test-windows.sh. Wine's file
# system ignores case over a Linux folder that does not, so the twins are
# made from this side.
set -uo pipefail
exe=$1 sample=$2 expected=$3
: "${WINEPREFIX:?needs a Wine prefix}"
export WINEDEBUG=-all
wine=/usr/lib/wine/wine64

work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
cp "$exe" "$work/asm2rom.exe"
winpath() { local p=${1//\//\\}; echo "Z:$p"; }
failures=0
report() {
  if [[ -n $2 ]]; then
    echo "FAIL ($1): $2"
    echo "--- standard error:"; cat "$work/err"
    failures=$((failures + 1))
  else
    echo "PASS ($1)"
  fi
}
# Runs asm2rom.exe in folder $1 with the rest as its arguments; sets status.
run() {
  local d=$1
  shift
  (cd "$d" && timeout 60 "$wine" "$work/asm2rom.exe" "$@" >"$work/out" 2>"$work/err")
  status=$?
}
# A fresh folder $work/$1.
fresh() { rm -rf "${work:?}/$1" && mkdir -p "$work/$1" && echo "$work/$1"; }
# What is in folder $1 but its listed files $2..., one name a line.
others() {
  local d=$1
  shift
  local keep=() name
  for name in "$@"; do keep+=(! -name "$name"); done
  find "$d" -mindepth 1 "${keep[@]}" -printf '%f\n'
}
# Where the report says the table's content was left, and what it holds.
left_in() { tr -d '\r' <"$work/err" | sed -n 's/.*[Ii]ts content is in \(.*\)\.$/\1/p' | tr -d "'\"" | head -1; }

# t.asm beside its case twin T.asm: converting t.asm, in place or as the
# output, converts it or leaves it under its name; T.asm is never touched,
# and t.asm's content is never left under a name of ours without a word.
for form in in_place output; do
  case_name="case twin, $form"
  d=$(fresh twin)
  printf '; the twin\r\n' >"$d/T.asm"
  cp "$d/T.asm" "$work/twin.before"
  if [[ $form == in_place ]]; then
    cp "$sample" "$d/t.asm"
  else
    cp "$sample" "$d/table.asm"
    printf '/* an older output */\r\n' >"$d/t.asm"
  fi
  cp "$d/t.asm" "$work/t.before"
  if [[ $form == in_place ]]; then run "$d" t.asm; else run "$d" -o t.asm table.asm; fi
  problem=
  cmp -s "$d/T.asm" "$work/twin.before" || problem="T.asm changed"
  if [[ $status == 0 ]]; then
    cmp -s "$d/t.asm" "$expected" || problem=${problem:-"exit 0 but t.asm is not the converted table"}
    [[ -z $(others "$d" t.asm T.asm table.asm) ]] || problem=${problem:-"left behind: $(others "$d" t.asm T.asm table.asm)"}
  elif [[ $status == 1 ]]; then
    if [[ -e $d/t.asm ]]; then
      cmp -s "$d/t.asm" "$work/t.before" || problem=${problem:-"exit 1 but t.asm changed"}
      [[ -z $(others "$d" t.asm T.asm table.asm) ]] || problem=${problem:-"left behind: $(others "$d" t.asm T.asm table.asm)"}
    else
      # Gone from its name: the report says where its content is, and it is there.
      where=$(left_in)
      [[ -n $where && -f $d/$where ]] || problem=${problem:-"t.asm is gone and the report does not say where its content is"}
      [[ -z $problem ]] && ! cmp -s "$d/$where" "$work/t.before" && problem="$where does not hold t.asm's content"
      [[ -z $problem && $(others "$d" T.asm table.asm "$where") ]] &&
        problem="left behind: $(others "$d" T.asm table.asm "$where")"
    fi
  else
    problem=${problem:-"exit $status"}
  fi
  report "$case_name" "$problem"
done

# The long form is taken literally: "t.asm." is the file converted, and the
# t.asm beside it, which the short form would have meant, is left as it is.
case_name="\\\\?\\ name ending in a dot"
d=$(fresh dot)
cp "$sample" "$d/t.asm."
cp "$sample" "$d/t.asm"
run "$d" "\\\\?\\$(winpath "$d/t.asm.")"
problem=
[[ $status == 0 ]] || problem="exit $status"
cmp -s "$d/t.asm." "$expected" || problem=${problem:-"t.asm. was not converted"}
cmp -s "$d/t.asm" "$sample" || problem=${problem:-"t.asm, a file not named, changed"}
[[ -z $(others "$d" t.asm t.asm.) ]] || problem=${problem:-"left behind: $(others "$d" t.asm t.asm.)"}
report "$case_name" "$problem"

# A target ending in a separator names a folder: refused when there is none
# (no file is made under the name before the separator), refused as a folder
# where there is one; the report names the output as it was given.
while read -r target want; do
  case_name="-o $target"
  d=$(fresh separator)
  cp "$sample" "$d/table.asm"
  printf '/* o.h */\r\n' >"$d/o.h"
  mkdir "$d/sub"
  run "$d" -o "$target" table.asm
  problem=
  [[ $status == 1 ]] || problem="exit $status, expected 1"
  grep -qF -- "$target" "$work/err" || problem=${problem:-"the report does not name $target"}
  [[ -n $want ]] && ! grep -qF -- "$want" "$work/err" && problem=${problem:-"the reason is not '$want'"}
  cmp -s "$d/table.asm" "$sample" || problem=${problem:-"the table changed"}
  printf '/* o.h */\r\n' | cmp -s - "$d/o.h" || problem=${problem:-"o.h changed"}
  [[ -z $(others "$d" table.asm o.h sub) ]] || problem=${problem:-"written: $(others "$d" table.asm o.h sub)"}
  [[ -z $(ls -A "$d/sub") ]] || problem=${problem:-"written into sub: $(ls -A "$d/sub")"}
  report "$case_name" "$problem"
done <<'TARGETS'
build\
o.h\
x.h.\
sub\ it is a folder
TARGETS

# A path longer than MAX_PATH (260): converted in place and as an output.
case_name="path past MAX_PATH"
d=$(fresh long)
deep=$d
while ((${#deep} < 300)); do deep+=/folder-of-a-long-path; done
mkdir -p "$deep"
cp "$sample" "$deep/t.asm"
run "$d" "$(winpath "$deep/t.asm")"
problem=
[[ $status == 0 ]] || problem="in place: exit $status"
cmp -s "$deep/t.asm" "$expected" || problem=${problem:-"t.asm (${#deep} characters in its folder's name) was not converted"}
cp "$sample" "$d/table.asm"
run "$d" -o "$(winpath "$deep/out.h")" table.asm
[[ $status == 0 ]] || problem=${problem:-"-o: exit $status"}
# The header holds the table's array as converting in place gives it (lines 3 to 11).
[[ $(tr -d '\r' <"$deep/out.h" 2>/dev/null | grep -A8 '^static const rom unsigned char IMAGE') == \
  "$(tr -d '\r' <"$expected" | sed -n '3,11p')" ]] || problem=${problem:-"out.h was not written"}
[[ -z $(others "$deep" t.asm out.h) ]] || problem=${problem:-"left behind: $(others "$deep" t.asm out.h)"}
report "$case_name" "$problem"

# A refusal of the output names the output, and says what was not done to it.
case_name="-o a read-only output"
d=$(fresh readonly)
cp "$sample" "$d/table.asm"
printf '/* ro.h */\r\n' >"$d/ro.h"
chmod 444 "$d/ro.h"
run "$d" -o ro.h table.asm
problem=
[[ $status == 1 ]] || problem="exit $status, expected 1"
grep -q 'cannot replace ro.h: it is read-only' "$work/err" || problem=${problem:-"not reported as the output's"}
report "$case_name" "$problem"

"${wine%64}server64" -k 2>/dev/null || true
[[ $failures == 0 ]]
