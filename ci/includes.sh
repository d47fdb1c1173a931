#!/bin/sh
# The include graph of the product folders, module by module (a header and
# its source are one module): lists the includes of common/ and fails when
# modules include each other in a cycle, or when any folder includes one
# above it (programs -> formats/ -> common/ and geometry/).
#   ci/includes.sh [TREE]
set -eu
cd "${1:-$(dirname "$0")/..}"

folders="common geometry formats formats/lines ascimport ascexport asc gdal plot"
edges=$(mktemp)
trap 'rm -f "$edges"' EXIT INT TERM
for folder in $folders; do
  for file in "$folder"/*.h "$folder"/*.cc; do
    [ -e "$file" ] || continue
    module=${file%.*}
    sed -n 's/^#include "\([a-z]*\/[a-z_/]*\)\.h".*/\1/p' "$file" | while read -r included; do
      [ "$included" = "$module" ] || echo "$module $included"
    done
    echo "$module $module"  # every module is a node, even one that includes nothing
  done
done | sort -u > "$edges"

echo "includes of common/ (module: what it includes):"
awk '$1 ~ /^common\// && $1 != $2 { sub(/^common\//, "", $2); deps[$1] = deps[$1] " " $2 }
     $1 ~ /^common\// { seen[$1] = 1 }
     END { for (m in seen) print "  " substr(m, 8) ":" deps[m] }' "$edges" | sort

status=0
if ! tsort "$edges" > /dev/null 2> "$edges.err"; then
  echo "include cycle:" >&2
  cat "$edges.err" >&2
  status=1
fi
rm -f "$edges.err"

# Layers point down: a folder may include only itself and the folders below
# it; the pictures (plot/) are for asc/ alone.
below() {
  case $1 in
    common) echo "common" ;;
    geometry) echo "geometry" ;;
    formats) echo "formats common geometry" ;;
    plot) echo "plot formats common geometry" ;;
    asc) echo "asc plot formats common geometry" ;;
    *) echo "$1 formats common geometry" ;;
  esac
}
while read -r from to; do
  allowed=$(below "${from%%/*}")
  case " $allowed " in
    *" ${to%%/*} "*) ;;
    *) echo "layer: $from includes $to" >&2; status=1 ;;
  esac
done < "$edges"
[ "$status" -eq 0 ] && echo "no include cycle; every include points down"
exit "$status"
