#!/usr/bin/env bash
# Peak memory and time of every form over long tables (--all): the sample's
# eight rows repeated to 1 and 10 million rows (11 bytes a row), against the
# nine-line sample itself. Each run's peak resident memory and times come from
# GNU time; the figure to read is the peak above the nine-line table's, and
# the time per byte beside another build's (OTHER=), rounds interleaved.
#   bench/memory.sh [ROUNDS (default 3)] [ROWS (default "1000000 10000000")]
#   ASM2ROM=program (default: the bench build)  OTHER=another build to compare
set -euo pipefail
cd "$(dirname "$0")/.."
Rounds=${1:-3}
RowCounts=${2:-1000000 10000000}
if [[ -z ${ASM2ROM:-} ]]; then
  scripts/setup.sh bench
  cmake --preset bench >/dev/null
  cmake --build --preset bench -j2 --target asm2rom >/dev/null
  ASM2ROM=build/bench/src/app/asm2rom
fi
[[ -x /usr/bin/time ]] || { echo "memory.sh: GNU time is needed (scripts/setup.sh bench)" >&2; exit 1; }
Work=$(mktemp -d /tmp/asm2rom-memory-XXXXXX)
trap 'rm -rf "$Work"' EXIT

# A table of ROWS rows: the sample's first line, then its rows over and over.
Table() {
  { head -n 1 samples/sprite.asm
    tail -n +2 samples/sprite.asm | awk -v rows="$1" '{ Row[NR] = $0 } END { for (i = 0; i < rows; i++) print Row[i % NR + 1] }'
  } >"$2"
}
Table 8 "$Work/t8.asm"
for Rows in $RowCounts; do Table "$Rows" "$Work/t$Rows.asm"; done

# Run WHO EXE FORM ROWS: one run; prints WHO FORM ROWS BYTES PEAK_KB ELAPSED CPU.
Run() {
  local Who=$1 Exe=$2 Form=$3 Rows=$4 In=$Work/t$4.asm Out=$Work/out
  rm -f "$Out" "$Work/copy.asm"
  local Args
  case $Form in
    in_place) cp "$In" "$Work/copy.asm"; Args=(-a "$Work/copy.asm") ;;
    output) Args=(-a -o "$Out" "$In") ;;
    stdout) Args=(-a -o - "$In") ;;
    stdin_stdout) Args=(-a -o - -) ;;
    show) Args=(--show -a "$In") ;;
  esac
  if [[ $Form == stdin_stdout ]]; then
    /usr/bin/time -f '%M %e %U %S' -o "$Work/time" "$Exe" "${Args[@]}" <"$In" >"$Out" 2>/dev/null
  else
    LC_ALL=C /usr/bin/time -f '%M %e %U %S' -o "$Work/time" "$Exe" "${Args[@]}" >"$Out" 2>/dev/null
  fi
  read -r Peak Elapsed User System <"$Work/time"
  echo "$Who $Form $Rows $(stat -c %s "$In") $Peak $Elapsed $(awk -v U="$User" -v S="$System" 'BEGIN { print U + S }')"
}

Forms="in_place output stdout stdin_stdout show"
for ((Round = 0; Round < Rounds; ++Round)); do
  for Rows in 8 $RowCounts; do
    for Form in $Forms; do
      Run this "$ASM2ROM" "$Form" "$Rows"
      if [[ -n ${OTHER:-} ]]; then Run other "$OTHER" "$Form" "$Rows"; fi
    done
  done
done | awk -v Forms="$Forms" -v RowCounts="$RowCounts" '
  { K = $1 SUBSEP $2 SUBSEP $3; Bytes[$3] = $4
    if (!(K in Peak) || $5 > Peak[K]) Peak[K] = $5
    if (!(K in Wall) || $6 < Wall[K]) Wall[K] = $6
    if (!(K in Cpu) || $7 < Cpu[K]) Cpu[K] = $7
    Who[$1] = 1 }
  END {
    n = split(Forms, F, " "); m = split(RowCounts, R, " ")
    printf "%-13s %-6s %10s %12s %12s %9s %9s", "form", "build", "rows", "peak (MB)", "over 9 lines", "s, wall", "s, CPU"
    printf "%s\n", ("other" in Who) ? "   CPU/other  wall/other" : ""
    for (i = 1; i <= n; i++) for (w = 1; w <= 2; w++) {
      W = w == 1 ? "this" : "other"; if (!(W in Who)) continue
      Base = Peak[W, F[i], 8]
      for (j = 0; j <= m; j++) {
        Rows = j == 0 ? 8 : R[j]; K = W SUBSEP F[i] SUBSEP Rows
        printf "%-13s %-6s %10s %12.1f %12.1f %9.2f %9.2f", F[i], W, Rows, Peak[K] / 1024, (Peak[K] - Base) / 1024, Wall[K], Cpu[K]
        O = "other" SUBSEP F[i] SUBSEP Rows
        if (W == "this" && ("other" in Who) && Rows != 8)
          printf "   %9.2f  %10.2f", Cpu[O] ? Cpu[K] / Cpu[O] : 0, Wall[O] ? Wall[K] / Wall[O] : 0
        printf "\n"
      }
    }
  }'
