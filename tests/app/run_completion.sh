#!/usr/bin/env bash
# Shell completion as a shell runs it: bash's completion function given the
# words of a command line, its COMPREPLY compared with the options --help
# lists and with the files in a folder; zsh's completion read by zsh, naming
# the same options.
#   run_completion.sh ASM2ROM BASH_COMPLETION ZSH_COMPLETION
set -uo pipefail
exe=$1 bash_completion=$2 zsh_completion=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL ($case_name): $*"; failures=$((failures + 1)); }

# The options of --help's option column ("  -o, --output=OUTPUT  ..."), each
# as completion offers it: a value after "=" shown by the "=" alone.
"$exe" --help | awk '/^  +-/ { sub(/^ +/, ""); sub(/  .*/, ""); n = split($0, s, ", "); for (i = 1; i <= n; i++) { sub(/=.*/, "=", s[i]); print s[i] } }' |
  sort >"$work/help"
[[ $(wc -l <"$work/help") -ge 12 ]] || { echo "FAIL: --help lists $(wc -l <"$work/help") options"; exit 1; }
grep -q '^--output=$' "$work/help" || { echo "FAIL: --help's column not read: $(cat "$work/help")"; exit 1; }

mkdir -p "$work/tables/sub" "$work/tables/with blank"
touch "$work/tables/"{a.asm,B.ASM,notes.txt,'x y.asm',-z.asm} "$work/tables/sub/s.asm"

# COMPREPLY for the words given (the last one is being completed), one a line, sorted.
complete_bash() {
  (cd "$work/tables" && bash --norc --noprofile -c '
    source "$1" || exit 1
    [[ $(complete -p asm2rom) == "complete -F _asm2rom asm2rom" ]] || { echo "not registered"; exit 1; }
    shift
    COMP_WORDS=("$@") COMP_CWORD=$(($# - 1)) COMP_LINE="$*" COMP_POINT=${#COMP_LINE}
    _asm2rom
    printf "%s\n" "${COMPREPLY[@]}"' bash "$bash_completion" asm2rom "$@" | sort)
}

# name | words after "asm2rom" | what is offered, one a line ("@help": --help's options)
while IFS='|' read -r case_name words want; do
  # shellcheck disable=SC2086
  eval "set -- $words"
  got=$(complete_bash "$@")
  if [[ $want == @help-long ]]; then
    want=$(grep '^--' "$work/help")
  elif [[ $want == @help ]]; then
    want=$(cat "$work/help")
  else
    want=$(tr ' ' '\n' <<<"$want" | tr '+' ' ' | sed '/^$/d' | sort)
  fi
  [[ $got == "$want" ]] || fail "offered:"$'\n'"$got"$'\n'"expected:"$'\n'"$want"
done <<'CASES'
long_options|--|@help-long
every_option|-|@help
long_prefix|--qu|--qualifier=
long_prefix_two|--s|--show --source=
tables_and_folders|''|B.ASM sub with+blank x+y.asm a.asm -z.asm
tables_by_prefix|x|x+y.asm
tables_in_a_folder|sub/|sub/s.asm
output_any_file|-o ''|B.ASM sub with+blank x+y.asm a.asm -z.asm notes.txt
output_long_any_file|--output n|notes.txt
output_after_equals|--output = n|notes.txt
qualifier_after_equals|--qualifier = __|__code __flash
qualifier_joined|--qualifier=__f|__flash
name_is_typed|-n ''|
after_double_dash_a_file|-- -|-z.asm
CASES

# zsh: an interactive zsh on a pseudo-terminal (zpty), its completion system
# started with the file in its fpath, lists the options at "asm2rom --<TAB>"
# and the tables at "asm2rom <TAB>".
# The listing zsh shows for the line typed ($2), read until $3 appears or 30 s pass.
zsh_listing() {
  (cd "$work/tables" && zsh -f -c '
    zmodload zsh/zpty zsh/datetime
    zpty z "zsh -f -i"
    zpty -w z "PS1=\"%% \"; fpath=($1 \$fpath); autoload -Uz compinit; compinit -u -D; print compinit-done"
    local out= line deadline=$((EPOCHSECONDS + 30))
    until [[ $out == *$'"'"'\ncompinit-done'"'"'* ]] || ((EPOCHSECONDS > deadline)); do if zpty -r -t z line; then out+=$line; else sleep 0.05; fi; done
    zpty -w -n z "$2"$'"'"'\t'"'"'
    out=
    until [[ $out == *"$3"* ]] || ((EPOCHSECONDS > deadline)); do if zpty -r -t z line; then out+=$line; else sleep 0.05; fi; done
    print -r -- "$out"
    zpty -d z' zsh "$(dirname "$zsh_completion")" "$1" "$2")
}
case_name=zsh
if ! command -v zsh >/dev/null; then
  echo "SKIPPED: zsh is not installed"
  zsh_skipped=1
else
  head -1 "$zsh_completion" | grep -qx '#compdef asm2rom' || fail "no #compdef line"
  [[ $(basename "$zsh_completion") == _asm2rom ]] || fail "zsh loads it only as _asm2rom"
  # Without the terminal's escapes, each offer at the start of its line.
  plain() { sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' | tr -d '\r'; }
  listing=$(zsh_listing 'asm2rom --' '--version' | plain)
  while read -r option; do
    [[ $option == -- || $option != --* ]] && continue
    grep -q -- "^${option%=} " <<<"$listing" || fail "zsh does not offer $option: $listing"
  done <"$work/help"
  case_name=zsh_tables
  listing=$(zsh_listing 'asm2rom ' 'x\ y.asm' | plain)
  for f in a.asm B.ASM 'x\ y.asm' sub/ -z.asm; do grep -qF -- "$f" <<<"$listing" || fail "zsh does not offer $f: $listing"; done
  grep -q notes.txt <<<"$listing" && fail "zsh offers notes.txt"
fi

((failures == 0)) || exit 1
[[ -n ${zsh_skipped:-} ]] && exit 77
echo PASS
