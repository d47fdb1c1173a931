#!/bin/sh
# Plotting a full-size sheet (500 points and 8000 boundary points in 500
# lines, the largest the stores allow) against importing it, side by side in
# one run:
#
#   import        ascimport converting the sheet and the boundary file in
#                 one dialogue (the answers from a file);
#   plot text     the picture, with labels, of the same two text files (read
#                 and projected as the importer does, then drawn);
#   plot v2       the picture, with labels, of the version-2 files the
#                 import wrote;
#   asc import    (for comparison, when asc is built) asc import of the two
#                 text files, replacing the same outputs, one job.
#
# Each is one script run by sh, so the shell's cost is the same in all.
# Wall times are hyperfine medians; the plots should take at most twice the
# import's time, and the picture must stay under 200 KB. The plots use
# `asc plot` when asc is built, else the test driver plot_tool.
#   cmake --preset bench && cmake --build --preset bench
#   benchmarks/plot.sh [BUILD_DIR [RUNS]]
# BUILD_DIR defaults to build/bench of this tree, RUNS (at least 20) to 40.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/bench}" && pwd)
runs=${2:-40}
[ "$runs" -ge 20 ] || { echo "plot.sh: at least 20 runs" >&2; exit 2; }
import=$build/ascimport/ascimport
makeinputs=$build/benchmarks/asc_makeinputs
if [ -x "$build/asc/asc" ]; then
  plot="$build/asc/asc plot"
else
  plot="$build/tests/plot/plot_tool svg"
fi
for program in "$import" "$makeinputs" ${plot% *}; do
  [ -x "$program" ] || { echo "plot.sh: $program is missing (build the bench preset)" >&2; exit 2; }
done
command -v hyperfine >/dev/null || { echo "plot.sh: hyperfine is missing" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/asc-plot-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"
"$makeinputs" . > /dev/null
printf 'POINTS\nN\nPOINTS\nNONE\nLINES\nLINES\n\n' > import.answers
printf '"%s" < import.answers > /dev/null\n' "$import" > import.sh
printf '%s POINTS.PTA LINES.LNA --labels -o text.svg 2> /dev/null\n' "$plot" > plottext.sh
printf '%s POINTS.PTB LINES.LNB --labels -o v2.svg 2> /dev/null\n' "$plot" > plotv2.sh
sh import.sh && sh plottext.sh && sh plotv2.sh
names="import;plot text;plot v2"
set -- -n "import" "sh import.sh" -n "plot text" "sh plottext.sh" -n "plot v2" "sh plotv2.sh"
if [ -x "$build/asc/asc" ]; then
  printf '"%s" import -q -f -j 1 POINTS.PTA LINES.LNA > /dev/null\n' "$build/asc/asc" > ascimport.sh
  sh ascimport.sh
  names="$names;asc import"
  set -- "$@" -n "asc import" "sh ascimport.sh"
fi

hyperfine -N --warmup 5 --runs "$runs" --export-csv times.csv "$@" > times.log 2>&1 || { cat times.log; exit 1; }

median() { awk -F, -v name="$1" '$1 == name { printf "%.2f", $4 * 1000 }' times.csv; }
base=$(median "import")
status=0
echo "plotter: $plot"
printf '%-10s %10s %10s %12s\n' "run" "median ms" "x import" "picture"
IFS=';'
for name in $names; do
  ms=$(median "$name")
  ratio=$(awk -v a="$ms" -v b="$base" 'BEGIN { printf "%.2f", a / b }')
  size=
  case $name in
    "plot text") size="$(wc -c < text.svg) bytes" ;;
    "plot v2") size="$(wc -c < v2.svg) bytes" ;;
  esac
  printf '%-10s %10s %10s %12s\n' "$name" "$ms" "$ratio" "$size"
  case $name in plot*) ;; *) continue ;; esac
  if awk -v r="$ratio" 'BEGIN { exit !(r > 2) }'; then
    echo "  more than twice the import's time"; status=1
  fi
done
unset IFS
for svg in text.svg v2.svg; do
  [ "$(wc -c < $svg)" -lt 200000 ] || { echo "$svg: 200 KB or more"; status=1; }
done
cmp -s text.svg v2.svg || echo "note: the two pictures differ (file names in the title block)"
exit $status
