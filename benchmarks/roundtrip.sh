#!/bin/sh
# Whole-process timings of the two programs on the largest inputs the stores
# allow (a 500-point observed point sheet, 8000 boundary points in 500
# lines), side by side in one run:
#
#   1. the full round trip, four runs of the programs (import the points,
#      import the boundary, export the points, export the boundary, each run
#      with its own answer file), against the floor: a C++ program that only
#      starts and exits, run four times by the same kind of script;
#   2. one import run of the 500-point sheet against cs2cs projecting the
#      same 500 points onto the same Transverse Mercator (Clarke 1866,
#      k0 0.9996, central meridian of the sheet, no false origin);
#   3. the peak memory (maximum resident set) of every run and of the floor.
#
# Wall times are hyperfine medians. Build first with the "bench" preset:
#   cmake --preset bench && cmake --build --preset bench
#   benchmarks/roundtrip.sh [BUILD_DIR [RUNS]]
# BUILD_DIR defaults to build/bench of this tree, RUNS (at least 20) to 30.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/bench}" && pwd)
runs=${2:-30}
if [ "$runs" -lt 20 ]; then
  echo "roundtrip.sh: at least 20 runs" >&2
  exit 2
fi

import=$build/ascimport/ascimport
export=$build/ascexport/ascexport
floor=$build/benchmarks/asc_floor
floorstatic=$build/benchmarks/asc_floor_static
makeinputs=$build/benchmarks/asc_makeinputs
for program in "$import" "$export" "$floor" "$floorstatic" "$makeinputs"; do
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

cat > roundtrip4.sh <<EOF
"$import" < import-points.answers > /dev/null
"$import" < import-lines.answers > /dev/null
"$export" < export-points.answers > /dev/null
"$export" < export-lines.answers > /dev/null
EOF
cat > floor4.sh <<EOF
"$floor" < import-points.answers > /dev/null
"$floor" < import-lines.answers > /dev/null
"$floor" < export-points.answers > /dev/null
"$floor" < export-lines.answers > /dev/null
EOF
sed "s|$floor|$floorstatic|" floor4.sh > floorstatic4.sh

# One round trip first: the outputs must be whole before anything is timed.
sh roundtrip4.sh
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

echo "== wall time: round trip (4 runs) against the floor (4 runs), $runs runs each"
hyperfine -N --warmup 5 --runs "$runs" --export-csv whole.csv \
  -n "round trip" "sh roundtrip4.sh" -n "floor x4" "sh floor4.sh" \
  -n "static floor x4" "sh floorstatic4.sh" \
  -n "round trip into new files" --prepare "rm -f POINTS.PTB LINES.LNB OUTP.PTA OUTL.LNA" "sh roundtrip4.sh" \
  > whole.log 2>&1 || { cat whole.log; exit 1; }
echo "== wall time: one import of the 500-point sheet against cs2cs, $runs runs each"
# hyperfine starts these through sh -c and takes off its measured cost of
# starting a shell, the same for all three.
hyperfine --warmup 5 --runs "$runs" --export-csv single.csv \
  -n "floor" "\"$floor\" < import-points.answers" \
  -n "ascimport 500 points" "\"$import\" < import-points.answers" \
  -n "cs2cs 500 points" "cs2cs $geo POINTS.GEO" > single.log 2>&1 || { cat single.log; exit 1; }

median() { awk -F, -v name="$2" '$1 == name { printf "%.3f", $4 * 1000 }' "$1"; }
round=$(median whole.csv "round trip")
fresh=$(median whole.csv "round trip into new files")
floor4=$(median whole.csv "floor x4")
floorstatic4=$(median whole.csv "static floor x4")
floor1=$(median single.csv "floor")
one=$(median single.csv "ascimport 500 points")
cs=$(median single.csv "cs2cs 500 points")

# Peak memory: the median of five runs of each (kilobytes), standard input
# from the file named first.
peak() {
  input=$1; shift
  for i in 1 2 3 4 5; do "$gnutime" -f %M -o peak.txt "$@" < "$input" > /dev/null; cat peak.txt; done |
    sort -n | sed -n 3p
}
peak_floor=$(peak import-points.answers "$floor")
peak_ip=$(peak import-points.answers "$import")
peak_il=$(peak import-lines.answers "$import")
peak_ep=$(peak export-points.answers "$export")
peak_el=$(peak export-lines.answers "$export")
peak_cs=$(peak /dev/null cs2cs $geo POINTS.GEO)

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)
echo
echo "machine: $(nproc) processors, ${cpu:-unknown CPU}, kernel $(uname -r)"
echo "cs2cs and ascimport agree on the 500 points within $worst_metres m"
echo
awk -v round="$round" -v fresh="$fresh" -v floor4="$floor4" -v floorstatic4="$floorstatic4" -v floor1="$floor1" -v one="$one" -v cs="$cs" \
    -v pf="$peak_floor" -v pip="$peak_ip" -v pil="$peak_il" -v pep="$peak_ep" -v pel="$peak_el" -v pcs="$peak_cs" '
  function verdict(ok) { return ok ? "within budget" : "OVER BUDGET" }
  BEGIN {
    printf "%-44s %10s\n", "wall time, median", "ms"
    printf "%-44s %10.3f\n", "round trip: 4 runs (sh script)", round
    printf "%-44s %10.3f\n", "round trip into new files (none replaced)", fresh
    printf "%-44s %10.3f\n", "floor: 4 runs (sh script)", floor4
    printf "%-44s %10.3f\n", "floor linked statically: 4 runs", floorstatic4
    printf "%-44s %10.3f\n", "floor: 1 run", floor1
    printf "%-44s %10.3f\n", "ascimport: 1 run, 500-point sheet", one
    printf "%-44s %10.3f\n", "cs2cs: 500 points", cs
    print ""
    ratio = round / floor4
    printf "round trip / floor          %6.2f x   (budget at most 1.30: %s)\n", ratio, verdict(ratio <= 1.30)
    ratio = cs / one
    printf "round trip into new files / floor %6.2f x\n", fresh / floor4
    printf "round trip / static floor   %6.2f x   (for comparison: linked as the programs are)\n", round / floorstatic4
    printf "cs2cs / ascimport           %6.2f x   (budget at least 15: %s)\n", ratio, verdict(ratio >= 15)
    printf "ascimport / floor (1 run)   %6.2f x\n", one / floor1
    print ""
    printf "%-44s %10s %10s\n", "peak memory (maximum resident set)", "KiB", "- floor"
    printf "%-44s %10d\n", "floor", pf
    printf "%-44s %10d %+10d\n", "ascimport, 500-point sheet", pip, pip - pf
    printf "%-44s %10d %+10d\n", "ascimport, 8000-point boundary file", pil, pil - pf
    printf "%-44s %10d %+10d\n", "ascexport, 500-point sheet", pep, pep - pf
    printf "%-44s %10d %+10d\n", "ascexport, 8000-point boundary file", pel, pel - pf
    printf "%-44s %10d %+10d\n", "cs2cs, 500 points", pcs, pcs - pf
    worst = pip; if (pil > worst) worst = pil; if (pep > worst) worst = pep; if (pel > worst) worst = pel
    printf "largest over the floor      %6d KiB (budget at most 1024 KiB: %s)\n", worst - pf, verdict(worst - pf <= 1024)
  }'
