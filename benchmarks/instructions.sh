#!/bin/sh
# Instruction counts (valgrind --tool=callgrind), which do not depend on the
# machine's noise. Each of the four runs of the round trip (import the
# points, import the boundary, export the points, export the boundary) runs
# on a small and on a full-size input; the difference, divided by the number
# of lines between them, is what one data line adds to a run:
#
#   points:   100 and 500 points                       (difference: 400 lines)
#   boundary: 1600 points in 100 lines and 8000 in 500 (difference: 6400 lines)
#
# A data line's figure holds everything the line costs: reading or writing
# it through the transfer engine, the projection of its point, and its bytes
# in the version-2 file. The projections alone are the inclusive counts of
# projectToMapAll and mapToPackedAll (the loops over a sheet's points), by
# the same difference; the transfer alone is the rest. The start-up of a
# run is the count of a run that converts nothing, beside that of the floor
# (a C++ program that only starts and exits).
#
# Each program's count on the full-size sheet is one run that converts both
# files in one dialogue, as users run it (ascimport: the points and the
# boundary; ascexport: both back), printed beside the goal of at most 2
# million. The per-line figures keep one file a run: a difference of two
# runs of the same kind, whose start-up cancels out.
#
# Build first with the "bench" preset:
#   cmake --preset bench && cmake --build --preset bench
#   benchmarks/instructions.sh [BUILD_DIR]
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/bench}" && pwd)
import=$build/ascimport/ascimport
export=$build/ascexport/ascexport
floor=$build/benchmarks/asc_floor
makeinputs=$build/benchmarks/asc_makeinputs
for program in "$import" "$export" "$floor" "$makeinputs"; do
  [ -x "$program" ] || { echo "instructions.sh: $program is missing (build the bench preset)" >&2; exit 2; }
done
for tool in valgrind callgrind_annotate; do
  command -v "$tool" >/dev/null || { echo "instructions.sh: $tool is missing" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/asc-instructions-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/small" "$work/large"
"$makeinputs" "$work/small" 100 1600 100 > /dev/null
"$makeinputs" "$work/large" 500 8000 500 > /dev/null
printf '\n\n' > "$work/nothing.answers"

# callgrind DIR NAME PROGRAM ANSWERS: runs PROGRAM in DIR under callgrind.
callgrind() {
  (cd "$1" && valgrind --tool=callgrind --callgrind-out-file="$work/$2.cg" "$3" < "$4" > /dev/null 2> "$work/$2.log") || {
    cat "$work/$2.log" >&2
    exit 1
  }
}
total() { awk '/^totals:/ { print $2 }' "$work/$1.cg"; }
# Inclusive count of the function whose name starts with $2.
inclusive() {
  callgrind_annotate --inclusive=yes --threshold=100 "$work/$1.cg" 2>/dev/null |
    awk -v name="$2(" 'index($0, name) { gsub(",", "", $1); print $1; found = 1; exit } END { if (!found) print 0 }'
}

for size in small large; do
  callgrind "$work/$size" "$size-import-points" "$import" import-points.answers
  callgrind "$work/$size" "$size-import-lines" "$import" import-lines.answers
  callgrind "$work/$size" "$size-export-points" "$export" export-points.answers
  callgrind "$work/$size" "$size-export-lines" "$export" export-lines.answers
done
callgrind "$work/large" import "$import" import.answers
callgrind "$work/large" export "$export" export.answers
callgrind "$work" floor "$floor" nothing.answers
callgrind "$work" import-nothing "$import" nothing.answers
callgrind "$work" export-nothing "$export" nothing.answers

per() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.0f", (b - a) / n }'; }
ip=$(per "$(total small-import-points)" "$(total large-import-points)" 400)
il=$(per "$(total small-import-lines)" "$(total large-import-lines)" 6400)
ep=$(per "$(total small-export-points)" "$(total large-export-points)" 400)
el=$(per "$(total small-export-lines)" "$(total large-export-lines)" 6400)
forward=$(per "$(inclusive small-import-points projectToMapAll)" "$(inclusive large-import-points projectToMapAll)" 400)
inverse=$(per "$(inclusive small-export-points mapToPackedAll)" "$(inclusive large-export-points mapToPackedAll)" 400)

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo "machine: $(nproc) processors, ${cpu:-unknown CPU}, kernel $(uname -r); $(valgrind --version)"
echo
printf '%-58s %12s\n' "instructions (Ir)" "per unit"
printf '%-58s %12s\n' "projected point, forward (projectToMapAll)" "$forward"
printf '%-58s %12s\n' "projected point, inverse (mapToPackedAll)" "$inverse"
printf '%-58s %12s\n' "point data line read by ascimport (with its projection)" "$ip"
printf '%-58s %12s\n' "  of which the transfer and the version-2 record" "$((ip - forward))"
printf '%-58s %12s\n' "point data line written by ascexport (with its projection)" "$ep"
printf '%-58s %12s\n' "  of which the version-2 record and the transfer" "$((ep - inverse))"
printf '%-58s %12s\n' "boundary data line read by ascimport" "$il"
printf '%-58s %12s\n' "boundary data line written by ascexport" "$el"
echo
printf '%-58s %12s\n' "whole runs (Ir)" "total"
printf '%-58s %12s\n' "floor: starts and exits" "$(total floor)"
printf '%-58s %12s\n' "ascimport converting nothing" "$(total import-nothing)"
printf '%-58s %12s\n' "ascexport converting nothing" "$(total export-nothing)"
for run in import-points import-lines export-points export-lines; do
  printf '%-58s %12s\n' "full size: $run" "$(total large-$run)"
done
echo
printf '%-44s %12s %12s\n' "per program, full-size sheet, one run (Ir)" "total" "goal"
for program in import export; do
  count=$(total "$program")
  verdict=$( [ "$count" -le 2000000 ] && echo "within" || echo "NOT MET" )
  printf '%-44s %12s %12s  %s\n' "asc$program: points and boundary" "$count" "2000000" "$verdict"
done
