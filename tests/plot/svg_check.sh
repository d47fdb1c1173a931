#!/bin/sh
# Every sample and golden input gives a well-formed picture (xmllint), and
# the same bytes on a second run: a point file alone, a boundary file alone,
# each plain, with labels and as a thumbnail; the samples together as PNG.
# asc plot writes the same bytes as the library for every point file.
#   svg_check.sh <plot_tool> <asc> <source directory> <scratch directory>
set -eu
tool=$1
asc=$2
src=$3
work=$4
rm -rf "$work"
mkdir -p "$work"
status=0
n=0
check() { # output name, then the plot_tool arguments
  out=$work/$1
  shift
  "$tool" svg "$@" -o "$out.a" 2>/dev/null || { echo "FAIL: plot_tool svg $*"; status=1; return; }
  "$tool" svg "$@" -o "$out.b" 2>/dev/null || { echo "FAIL: plot_tool svg $* (second run)"; status=1; return; }
  cmp -s "$out.a" "$out.b" || { echo "FAIL: two runs differ: $*"; status=1; }
  xmllint --noout "$out.a" || { echo "FAIL: not well-formed: $*"; status=1; }
  n=$((n + 1))
}
for f in "$src"/samples/*.PTA "$src"/samples/*.LNA \
         "$src"/tests/ascimport/golden/*/before/* "$src"/tests/ascexport/golden/*/before/*; do
  [ -f "$f" ] || continue
  case $f in
    *.[Pp][Tt][AaBb]) first=$f; rest= ;;
    *.[Ll][Nn][AaBb]) first=-; rest=$f ;;
    *) continue ;;
  esac
  name=$(echo "$f" | sed "s|^$src/||; s|/|_|g")
  check "$name.svg" "$first" $rest
  check "$name.labels.svg" "$first" $rest --labels
  if [ "$first" != - ]; then
    # A damaged sheet is drawn all the same, with status 1.
    "$asc" plot "$first" --labels -o "$work/$name.asc.svg" 2>/dev/null || [ $? -eq 1 ] ||
      { echo "FAIL: asc plot $first"; status=1; }
    cmp -s "$work/$name.asc.svg" "$work/$name.labels.svg.a" || { echo "FAIL: asc plot $first differs"; status=1; }
  fi
  check "$name.thumbnail.svg" "$first" $rest --thumbnail
done
check sample.svg "$src/samples/SHEET1.PTA" "$src/samples/ROADS.LNA" --labels
"$asc" plot "$src/samples/SHEET1.PTA" "$src/samples/ROADS.LNA" --png -o "$work/sample.png"
head -c 8 "$work/sample.png" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' || { echo "FAIL: not a PNG"; status=1; }
echo "$n pictures checked"
exit $status
