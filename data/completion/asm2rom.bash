# bash completion for asm2rom: its options, and the .asm tables (with the
# folders that lead to them) as FILE; any file after -o.

_asm2rom() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} i
  # "--qualifier=__c" comes as three words where "=" breaks words (bash's default).
  local option=
  if [[ $cur == = ]]; then
    option=$prev cur=
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  elif [[ $cur == --*=* ]]; then
    option=${cur%%=*} cur=${cur#*=}
  elif [[ $prev == -o || $prev == --output || $prev == -n || $prev == --name || $prev == --qualifier ||
    $prev == --source ]]; then
    option=$prev
  fi
  COMPREPLY=()
  case $option in
    -o | --output | --source)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      return
      ;;
    -n | --name) return ;;
    --qualifier)
      mapfile -t COMPREPLY < <(compgen -W '__code __flash PROGMEM rom' -- "$cur")
      return
      ;;
  esac
  local ended=
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && ended=1
  done
  if [[ -z $ended && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-o --output= --source= --c89 -a --all --show -n --name= --qualifier=
      --desktop -h --help --version --' -- "$cur")
    # An option that takes its value after "=" is completed without a blank after it.
    [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.[aA][sS][mM]' -- "$cur")
}
complete -F _asm2rom asm2rom
