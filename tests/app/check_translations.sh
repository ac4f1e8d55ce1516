#!/usr/bin/env bash
# Every catalog of the program holds every text of its sources, each one
# translated: lupdate, run on a copy, must change nothing, and no text may be
# left unfinished or empty.
#   check_translations.sh LUPDATE SOURCE_DIR CATALOG.ts... -- LUPDATE_OPTIONS...
set -euo pipefail
lupdate=$1 src=$2
shift 2
catalogs=()
while [[ $1 != -- ]]; do catalogs+=("$1"); shift; done
shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for ts in "${catalogs[@]}"; do
  name=$(basename "$ts")
  copy=$work/$name
  cp "$ts" "$copy"
  "$lupdate" "$@" "$src/src/app" "$src/src/vcl" -ts "$copy" >/dev/null
  if ! cmp -s "$ts" "$copy"; then
    echo "FAIL: $name does not hold the texts of the sources as they are now" \
      "(cmake --build --preset dev --target translations):"
    diff "$ts" "$copy" || true
    status=1
  fi
  if grep -n 'type="unfinished"\|<translation></translation>' "$copy"; then
    echo "FAIL: $name has texts not translated (above)"
    status=1
  fi
done
[[ $status == 0 ]] && echo "PASS: ${#catalogs[@]} catalog(s) complete"
exit $status
