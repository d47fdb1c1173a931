#!/bin/sh
# The batch benchmarks of asc on a generated archive of full-size sheets
# (500 points each, an 8000-point boundary file beside every tenth):
#   1. asc import -j 1 against ascimport run once per file with piped answers
#      (the same outputs, checked byte for byte);
#   2. asc import -j N for N = 1, 2, 4, 8, 16;
#   3. peak resident memory of asc import -j 8 on SHEETS and on 10 x SHEETS.
# Every run writes into an empty output tree.
#   benchmarks/batch.sh [BUILD_DIR [SHEETS [RUNS]]]   (default build/bench 2000 5)
set -eu
build=$(cd "${1:-build/bench}" && pwd)
sheets=${2:-2000}
runs=${3:-5}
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
hyperfine -N --style basic --runs "$runs" --prepare "sh -c \"$clean\"" --export-markdown dialogue.md \
  -n "ascimport once per file" "sh dialogue.sh" \
  -n "asc import -j 1" "$asc import -q -j 1 -r -o out archive"

# 2. Scaling.
hyperfine -N --style basic --runs "$runs" --prepare "rm -rf out" --export-markdown scaling.md \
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
echo
cat dialogue.md
echo
cat scaling.md
echo
echo "peak resident memory, asc import -j 8: $sheets sheets $small KiB, $((sheets * 10)) sheets $large KiB" \
     "($(awk "BEGIN { printf \"%.3f\", $large / $small }") x)"
