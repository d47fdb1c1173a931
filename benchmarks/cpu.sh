#!/bin/sh
# Processor time of the programs against their I/O floors, in paired,
# interleaved rounds (asc_pairs: fork and exec, user + system time of each
# child), on survey-like inputs (asc_makeinputs), and their instruction
# counts (callgrind, exact):
#
#   1. ascimport converting the full-size sheet and boundary in one dialogue
#      against asc_iofloor reading the same inputs and answers and writing
#      outputs of the same sizes through a temporary and a rename;
#   2. ascexport converting both back, against the same kind of floor;
#   3. asc import -j 1 on a generated archive (SHEETS sheets and a boundary
#      file beside every tenth) against asc_batchfloor -j 1 (the same files
#      read whole, outputs of the same sizes written through unnamed files);
#   4. the same with -j 8 against the floor on eight threads (wall time is
#      the figure here);
#   5. asc export -j 1 and -j 8 taking that archive's outputs back, against
#      the same floors on the export's files;
#   6. instructions of the runs of 1 and 2 (valgrind --tool=callgrind).
#
# Build first with the "bench" preset:
#   cmake --preset bench && cmake --build --preset bench
#   benchmarks/cpu.sh [BUILD_DIR [ROUNDS [SHEETS]]]   # default build/bench 200 300
# ASCIMPORT, ASCEXPORT and ASC name other builds of the programs (a tree
# before a change, for a comparison); FLOOR_SYNC=1 gives the dialogue floors
# the programs' flushes to the disk; ONLY=dialogue or
# ONLY=batch runs one half.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/bench}" && pwd)
rounds=${2:-200}
sheets=${3:-300}
import=${ASCIMPORT:-$build/ascimport/ascimport}
export=${ASCEXPORT:-$build/ascexport/ascexport}
asc=${ASC:-$build/asc/asc}
bench=$build/benchmarks
for program in "$import" "$export" "$asc" "$bench/asc_pairs" "$bench/asc_iofloor" "$bench/asc_batchfloor" \
  "$bench/asc_makeinputs" "$bench/asc_makearchive"; do
  [ -x "$program" ] || { echo "cpu.sh: $program is missing (build the bench preset)" >&2; exit 2; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/asc-cpu-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
"$bench/asc_makeinputs" . > /dev/null
"$import" < import.answers > /dev/null
"$export" < export.answers > /dev/null
size() { wc -c < "$1" | tr -d ' '; }
[ "$(tr -d '\032' < OUTP.PTA | wc -l)" -eq 501 ] && [ "$(tr -d '\032' < OUTL.LNA | wc -l)" -eq 8001 ] || {
  echo "cpu.sh: the round trip did not give the whole files back" >&2
  exit 1
}

# The floors as defined, and (FLOOR_SYNC=1) floors that also flush their
# outputs to the disk as the programs do: each dialogue output before its
# rename, the batch's file system once a thread at its end.
sync=
[ "${FLOOR_SYNC:-0}" = 1 ] && sync=-s
if [ "${ONLY:-all}" != batch ]; then
  echo "== ascimport (sheet and boundary, one run) against the I/O floor ${sync:+(outputs flushed)}"
  "$bench/asc_pairs" "$rounds" -i import.answers "$import" -- -i import.answers "$bench/asc_iofloor" $sync \
    -i POINTS.PTA -i LINES.LNA -o floor-POINTS.PTB "$(size POINTS.PTB)" -o floor-LINES.LNB "$(size LINES.LNB)"
  echo "== ascexport (both back, one run) against the I/O floor ${sync:+(outputs flushed)}"
  "$bench/asc_pairs" "$rounds" -i export.answers "$export" -- -i export.answers "$bench/asc_iofloor" $sync \
    -i POINTS.PTB -i LINES.LNB -o floor-OUTP.PTA "$(size OUTP.PTA)" -o floor-OUTL.LNA "$(size OUTL.LNA)"
fi

if [ "${ONLY:-all}" != dialogue ]; then
  "$bench/asc_makearchive" archive "$sheets"
  "$asc" import -q -j 1 -r -o out archive > /dev/null
  find out -type f | sort | while read -r f; do
    printf '%s %s %s\n' "${f#out/}" "fout/${f#out/}" "$(size "$f")"
  done | sed 's/\.PTB /.PTA /; s/\.LNB /.LNA /' > floor.list
  echo "batch: $(wc -l < floor.list | tr -d ' ') files"
  batchrounds=$((rounds / 4 > 10 ? rounds / 4 : 10))
  for jobs in 1 8; do
    echo "== asc import -j $jobs against the batch I/O floor on $jobs thread(s)"
    "$bench/asc_pairs" "$batchrounds" -p "rm -rf out" "$asc" import -q -j "$jobs" -r -o out archive -- \
      -p "rm -rf fout" "$bench/asc_batchfloor" $sync -j "$jobs" floor.list
  done
  # The way back: the imported tree exported, against a floor that reads
  # those inputs and writes outputs of the export's sizes.
  rm -rf out back
  "$asc" import -q -j 1 -r -o out archive > /dev/null
  "$asc" export -q -j 1 -r -o back out > /dev/null
  find back -type f | sort | while read -r f; do
    printf '%s %s %s\n' "${f#back/}" "fback/${f#back/}" "$(size "$f")"
  done | sed 's/\.PTA /.PTB /; s/\.LNA /.LNB /' > floor-export.list
  for jobs in 1 8; do
    echo "== asc export -j $jobs against the batch I/O floor on $jobs thread(s)"
    "$bench/asc_pairs" "$batchrounds" -p "rm -rf back" "$asc" export -q -j "$jobs" -r -o back out -- \
      -p "rm -rf fback" "$bench/asc_batchfloor" $sync -j "$jobs" floor-export.list
  done
fi

if [ "${ONLY:-all}" != batch ] && command -v valgrind > /dev/null; then
  for run in import export; do
    program=$import
    [ "$run" = export ] && program=$export
    valgrind --tool=callgrind --callgrind-out-file="$work/$run.cg" "$program" < "$run.answers" > /dev/null 2> "$run.log"
    echo "instructions, asc$run (one run, both files): $(awk '/^totals:/ { print $2 }' "$run.cg")"
  done
fi
