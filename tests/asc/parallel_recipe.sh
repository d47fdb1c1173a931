#!/bin/sh
# The recipe for archives beyond one machine, run on this one: GNU parallel
# with the local login (:) in place of hosts gives the same output tree as
# one asc import -r.
#   parallel_recipe.sh ASC SAMPLES_DIR
set -eu
asc=$1
samples=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Sheets and boundary files, one of each with a lower-case extension.
for d in 1 2 3; do
  for s in 1 2 3 4 5 6 7 8 9; do
    mkdir -p "archive/area$d/block$s"
    cp "$samples/SHEET1.PTA" "archive/area$d/block$s/SHEET$s.PTA"
  done
  cp "$samples/ROADS.LNA" "archive/area$d/ROADS.LNA"
done
cp "$samples/SHEET1.PTA" archive/area1/lower.pta
cp "$samples/ROADS.LNA" archive/area1/lower.lna
find archive -iname '*.PTA' -o -iname '*.LNA' |
  parallel --will-cite --sshlogin : --workdir . -X "$asc" import -q -o out > parallel.log
"$asc" import -q -r -o single archive > /dev/null
test "$(find out -name '*.PTB' | wc -l)" -eq 28
test "$(find out -name '*.LNB' | wc -l)" -eq 4
diff -r out single
echo "the recipe converted $(find out -type f | wc -l) files as one asc import -r does"
