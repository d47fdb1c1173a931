#!/bin/sh
# Whole-process timings of the two programs on the largest inputs the stores
# allow (a 500-point observed point sheet, 8000 boundary points in 500
# lines), side by side in one run:
#
#   (each program against its I/O floor is cpu.sh's: processor time, one
#   run per conversion, paired rounds)
#   1. one import run of the 500-point sheet against cs2cs projecting the
#      same 500 points onto the same Transverse Mercator (Clarke 1866,
#      k0 0.9996, central meridian of the sheet, no false origin);
#   2. the peak memory (maximum resident set) of one run of each program
#      (both files in one dialogue, as users run it) and of the floor.
#
# Build first with the "bench" preset:
#   cmake --preset bench && cmake --build --preset bench
#   benchmarks/roundtrip.sh [BUILD_DIR [ROUNDS [RUNS]]]
# BUILD_DIR defaults to build/bench of this tree; the cs2cs comparison makes
# ROUNDS x RUNS runs of each (11 x 20; RUNS at least 10).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/bench}" && pwd)
rounds=${2:-11}
runs=${3:-20}
if [ "$runs" -lt 10 ] || [ "$rounds" -lt 1 ]; then
  echo "roundtrip.sh: at least one round of 10 runs" >&2
  exit 2
fi

import=$build/ascimport/ascimport
export=$build/ascexport/ascexport
floor=$build/benchmarks/asc_floor
floorstatic=$build/benchmarks/asc_floor_static
makeinputs=$build/benchmarks/asc_makeinputs
withinput=$build/benchmarks/asc_withinput
for program in "$import" "$export" "$floor" "$floorstatic" "$makeinputs" "$withinput"; do
  [ -x "$program" ] || { echo "roundtrip.sh: $program is missing (build the bench preset)" >&2; exit 2; }
done
for tool in hyperfine cs2cs od awk; do
  command -v "$tool" >/dev/null || { echo "roundtrip.sh: $tool is missing" >&2; exit 2; }
done
gnutime=/usr/bin/time
"$gnutime" -f %M true >/dev/null 2>&1 || { echo "roundtrip.sh: GNU time is missing (apt-get install time)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/asc-roundtrip-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
meridian=$("$makeinputs" .)
geo="+proj=longlat +ellps=clrk66 +to +proj=tmerc +ellps=clrk66 +k_0=0.9996 +lon_0=-$meridian +x_0=0 +y_0=0"

# One round trip first, one run of each program as users run it: the
# outputs must be whole before anything is timed.
"$import" < import.answers > /dev/null
"$export" < export.answers > /dev/null
lines() { tr -d '\032' < "$1" | wc -l | tr -d ' '; }
[ "$(lines OUTP.PTA)" -eq 501 ] && [ "$(lines OUTL.LNA)" -eq 8001 ] || {
  echo "roundtrip.sh: the round trip did not give the whole files back" >&2
  exit 1
}

# cs2cs must compute what ascimport computes: X and Y of record 4 of the
# version-2 file against cs2cs, which works without the rounding to whole
# metres (so they differ by up to 1.5 m: 0.5 m or 1 m of rounding and 0.31 m
# of series).
cs2cs $geo -f %.3f POINTS.GEO > cs2cs.out
od -An -v -tu1 POINTS.PTB | awk '
  function f32(i,   bits, e, m, v) {
    bits = byte[i] + byte[i + 1] * 256 + byte[i + 2] * 65536 + byte[i + 3] * 16777216
    e = int(bits / 8388608) % 256; m = bits % 8388608
    v = (e == 0) ? m * 2 ^ -149 : (1 + m / 8388608) * 2 ^ (e - 127)
    return bits >= 2147483648 ? -v : v
  }
  { for (k = 1; k <= NF; k++) raw[n++] = $k }
  END {
    at = 1; r = 0                      # after the header byte
    while (raw[at] != 130) {           # records up to the end mark
      r++; len = 0
      do { L = raw[at]; k = (L == 129) ? 128 : L
           for (j = 0; j < k; j++) if (r == 4) byte[len++] = raw[at + 1 + j]
           at += k + 2 } while (L == 129)
      if (r == 4) points = len / 12
    }
    for (p = 0; p < points; p++) print f32(12 * p), f32(12 * p + 4)
  }' > ascimport.xy
agreement=$(awk 'NR == FNR { x[FNR] = $1; y[FNR] = $2; next }
  { d = $1 - x[FNR]; if (d < 0) d = -d; if (d > worst) worst = d
    d = $2 - y[FNR]; if (d < 0) d = -d; if (d > worst) worst = d; n++ }
  END { printf "%d %.3f", n, worst }' ascimport.xy cs2cs.out)
set -- $agreement
[ "$1" -eq 500 ] || { echo "roundtrip.sh: cs2cs and ascimport do not give 500 points each" >&2; exit 1; }
worst_metres=$2

size() { wc -c < "$1" | tr -d ' '; }
run() { printf '%s %s %s' "$withinput" "$1" "$2"; }
echo "== wall time: one import of the 500-point sheet against cs2cs, $((rounds * runs)) runs each"
hyperfine -N --warmup 5 --runs "$((rounds * runs))" --export-csv single.csv \
  -n "launcher" "$(run import-points.answers "$floorstatic")" \
  -n "ascimport 500 points" "$(run import-points.answers "$import")" \
  -n "cs2cs 500 points" "cs2cs $geo POINTS.GEO" > single.log 2>&1 || { cat single.log; exit 1; }

median() { awk -F, -v name="$2" '$1 == name { printf "%.3f", $4 * 1000 }' "$1"; }
launcher=$(median single.csv "launcher")
one=$(median single.csv "ascimport 500 points")
cs=$(median single.csv "cs2cs 500 points")

# Peak memory: the median of five runs of each (kilobytes), standard input
# from the file named first.
peak() {
  input=$1; shift
  for i in 1 2 3 4 5; do "$gnutime" -f %M -o peak.txt "$@" < "$input" > /dev/null; cat peak.txt; done |
    sort -n | sed -n 3p
}
peak_floor=$(peak import-points.answers "$floorstatic")
peak_i=$(peak import.answers "$import")
peak_e=$(peak export.answers "$export")
peak_cs=$(peak /dev/null cs2cs $geo POINTS.GEO)

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo
echo "machine: $(nproc) processors, ${cpu:-unknown CPU}, kernel $(uname -r)"
echo "cs2cs and ascimport agree on the 500 points within $worst_metres m"
echo
awk -v launcher="$launcher" -v one="$one" -v cs="$cs" \
    -v pf="$peak_floor" -v pi="$peak_i" -v pe="$peak_e" -v pcs="$peak_cs" '
  function verdict(ok) { return ok ? "within" : "NOT MET" }
  BEGIN {
    printf "%-50s %9s\n", "wall time, median (ms)", "program"
    printf "%-50s %9.3f\n", "launcher alone (starts a static program that exits)", launcher
    printf "%-50s %9.3f\n", "ascimport: 1 run, 500-point sheet", one
    printf "%-50s %9.3f\n", "cs2cs: 500 points", cs
    print ""
    ratio = one / cs
    printf "ascimport / cs2cs      %5.3f    (500 points; goal at most 0.1: %s)\n", ratio, verdict(ratio <= 0.1)
    print ""
    printf "%-44s %10s %10s\n", "peak memory (maximum resident set)", "KiB", "- floor"
    printf "%-44s %10d\n", "floor (starts and exits)", pf
    printf "%-44s %10d %+10d\n", "ascimport, sheet and boundary, one run", pi, pi - pf
    printf "%-44s %10d %+10d\n", "ascexport, both back, one run", pe, pe - pf
    printf "%-44s %10d %+10d\n", "cs2cs, 500 points", pcs, pcs - pf
  }'
