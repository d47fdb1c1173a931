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
for d in 1 2 3; do
  for s in 1 2 3 4 5 6 7 8 9; do
    mkdir -p "archive/area$d/block$s"
    cp "$samples/SHEET1.PTA" "archive/area$d/block$s/SHEET$s.PTA"
  done
done
find archive -name '*.PTA' | parallel --will-cite --sshlogin : --workdir . -X "$asc" import -q -o out > parallel.log
"$asc" import -q -r -o single archive > /dev/null
test "$(find out -name '*.PTB' | wc -l)" -eq 27
diff -r out single
echo "the recipe converted $(find out -name '*.PTB' | wc -l) sheets as one asc import -r does"
