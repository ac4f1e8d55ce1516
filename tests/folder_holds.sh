# Sourced by the command-line test scripts, which define fail().
# only DIR NAME...: the folder holds exactly the names given.
only() {
  local dir=$1
  shift
  local want have
  want=$(printf '%s\n' "$@" | sort)
  have=$(ls -A "$dir" | sort)
  [[ $want == "$have" ]] || fail "folder holds: $(echo $have)"
}
