#!/bin/sh
# The batch benchmarks of asc on a generated archive of full-size sheets
# (500 points each, an 8000-point boundary file beside every tenth):
#   1. asc import -j 1 against ascimport run once per file with piped answers
#      (the same outputs, checked byte for byte);
#   2. asc import -j N for N = 1, 2, 4, 8, 16;
#   3. peak resident memory of asc import -j 8 on SHEETS and on 10 x SHEETS.
# Every run writes into an empty output tree, after a sync, so that no run
# pays for the file system's deferred work of the one before. The machines
# this runs on are shared: the speed of one processor drifts by a factor of
# two from second to second, and a run of -j 1 takes the speed of the one it
# lands on. So 1 and 2 go in ROUNDS rounds, the commands one after the other
# in each (RUNS runs each, their median); each round gives a ratio, and the
# figures are the medians over the rounds, the lowest and highest ratio the
# noise.
#   benchmarks/batch.sh [BUILD_DIR [SHEETS [ROUNDS [RUNS]]]]   (default build/bench 2000 21 1)
set -eu
build=$(cd "${1:-build/bench}" && pwd)
sheets=${2:-2000}
rounds=${3:-21}
runs=${4:-1}
asc=$build/asc/asc
import=$build/ascimport/ascimport
make=$build/benchmarks/asc_makearchive
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$make" archive "$sheets"

# 1. One dialogue per file, outputs beside the inputs.
cat > dialogue.sh <<EOF
for a in archive/*/*.answers; do
  (cd "\${a%/*}" && "$import" < "\${a##*/}" > /dev/null)
done
EOF
clean="rm -rf out; find archive -name '*.PTB' -delete -o -name '*.LNB' -delete"
sh dialogue.sh
"$asc" import -q -j 1 -r -o out archive > /dev/null
for f in archive/*/*.PTB archive/*/*.LNB; do
  cmp -s "$f" "out/$f" || { echo "batch.sh: out/$f differs from the dialogue's $f" >&2; exit 1; }
done
echo "outputs: asc import and the dialogue agree on every file"
# rounds NAME HYPERFINE_ARGS...: ROUNDS rounds of one hyperfine call; each
# round's medians (ms) in NAME.rounds, one line a round, in command order.
rounds() {
  name=$1; shift
  : > "$name.rounds"
  r=0
  while [ "$r" -lt "$rounds" ]; do
    r=$((r + 1))
    hyperfine -N --runs "$runs" --export-csv "$name.csv" "$@" > "$name.log" 2>&1 || { cat "$name.log" >&2; exit 1; }
    awk -F, 'NR > 1 { printf "%s%.1f", sep, $4 * 1000; sep = " " } END { print "" }' "$name.csv" >> "$name.rounds"
  done
}
# column N: the median of column N over the rounds.
column() { awk -v c="$2" '{ print $c }' "$1.rounds" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# ratios NAME A B: the median, lowest and highest over the rounds of column A / column B.
ratios() {
  awk -v a="$2" -v b="$3" '{ printf "%.2f\n", $a / $b }' "$1.rounds" | sort -n |
    awk '{ v[NR] = $1 } END { printf "%s (%s to %s)", v[int((NR + 1) / 2)], v[1], v[NR] }'
}
rounds dialogue --prepare "sh -c \"$clean; sync\"" \
  -n "ascimport once per file" "sh dialogue.sh" \
  -n "asc import -j 1" "$asc import -q -j 1 -r -o out archive"

# 2. Scaling.
rounds scaling --prepare "sh -c 'rm -rf out; sync'" \
  -L jobs 1,2,4,8,16 -n "asc import -j {jobs}" "$asc import -q -j {jobs} -r -o out archive"

# 3. Memory, median of three runs each.
peak() { # archive
  for i in 1 2 3; do
    rm -rf out
    /usr/bin/time -f %M "$asc" import -q -j 8 -r -o out "$1" 2>&1 > /dev/null | tail -n 1
  done | sort -n | sed -n 2p
}
small=$(peak archive)
rm -rf out archive
"$make" big $((sheets * 10))
large=$(peak big)
echo "$rounds rounds of $runs run(s) each, medians in ms, $sheets sheets"
echo "ascimport once per file: $(column dialogue 1) ms; asc import -j 1: $(column dialogue 2) ms;" \
     "ratio $(ratios dialogue 1 2)"
k=0
for jobs in 1 2 4 8 16; do
  k=$((k + 1))
  echo "asc import -j $jobs: $(column scaling $k) ms; -j 1 / -j $jobs $(ratios scaling 1 $k)"
done
echo "peak resident memory, asc import -j 8: $sheets sheets $small KiB, $((sheets * 10)) sheets $large KiB" \
     "($(awk "BEGIN { printf \"%.3f\", $large / $small }") x)"
