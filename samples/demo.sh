#!/bin/sh
# Round trip of the bundled samples: the text files are imported into
# version-2 files with scripted answers, exported back into text files in a
# directory of their own, and the text that comes back is compared with the
# originals.
# With ASC_DEMO_PLOT set (a program and its first arguments, given the
# inputs, --labels and -o OUT.svg), the imported sheet and its boundary file
# are then drawn as one picture (SHEET1.svg, the picture in the README).
# With the directory of the GDAL plugin, ogrinfo then reads the version-2
# files and a GeoPackage round trip brings SHEET1.PTB back.
#   [ASC_DEMO_PLOT="asc plot"] demo.sh <ascimport> <ascexport> <work directory> [<GDAL plugin directory>]
set -eu
import=$1
export=$2
work=$3
plugins=${4:-}
plot=${ASC_DEMO_PLOT:-}
samples=$(cd "$(dirname "$0")" && pwd)

rm -rf "$work"
mkdir -p "$work/back"
cp "$samples/SHEET1.PTA" "$samples/ROADS.LNA" "$work/"
cd "$work"

echo "== ascimport < import.answers"
"$import" < "$samples/import.answers"
echo
echo "== ascexport < export.answers   (in back/)"
cp SHEET1.PTB ROADS.LNB back/
(cd back && "$export" < "$samples/export.answers")
echo

plain() { tr -d '\r\032' < "$1"; }

echo "== SHEET1.PTA as it came back"
plain back/SHEET1.PTA
echo "== ROADS.LNA as it came back"
plain back/ROADS.LNA
echo

status=0
if [ "$(plain SHEET1.PTA | head -n 1)" = "$(plain back/SHEET1.PTA | head -n 1)" ]; then
  echo "header line and corners: identical"
else
  echo "header line and corners: DIFFERENT"; status=1
fi
# Positions come back through whole metres (the importer's rounding moves a
# point west of the central meridian by up to 1.5 m) and the inverse series:
# within 0.100 seconds of arc here. Z and labels come back unchanged.
plain SHEET1.PTA > original.txt
plain back/SHEET1.PTA > returned.txt
if awk '
  function seconds(p) { return int(p / 10000000) * 3600000 + int((p % 10000000) / 100000) * 60000 + p % 100000 }
  function off(a, b) { d = seconds(a) - seconds(b); return d < 0 ? -d : d }
  NR == FNR { line[FNR] = $0; next }
  FNR > 1 {
    o = line[FNR]
    for (f = 1; f <= 11; f += 10) {
      d = off(substr(o, f, 10) + 0, substr($0, f, 10) + 0)
      if (d > worst) worst = d
      if (d > 100) bad++
    }
    if (substr(o, 21) != substr($0, 21)) bad++
    n++
  }
  END { if (FNR != length(line)) bad++; printf "%d points: largest shift %.3f seconds; ", n, worst / 1000; exit bad > 0 }
' original.txt returned.txt; then
  echo "positions within 0.100 seconds, Z values and labels identical"
else
  echo "points DIFFER"; status=1
fi
plain ROADS.LNA > original.txt
plain back/ROADS.LNA > returned.txt
if awk '
  NR == FNR { line[FNR] = $0; next }
  FNR > 1 { if (substr(line[FNR], 1, 24) != substr($0, 1, 24) || substr($0, 25, 4) != "LINE") bad++; n++ }
  END { if (FNR != length(line)) bad++; printf "%d boundary points: ", n; exit bad > 0 }
' original.txt returned.txt; then
  echo "positions identical, labels LINE and the line number"
else
  echo "boundary points DIFFER"; status=1
fi
rm -f original.txt returned.txt

if [ -n "$plot" ]; then
  echo
  echo "== the picture of the sheet: $work/SHEET1.svg"
  $plot SHEET1.PTB ROADS.LNB --labels -o SHEET1.svg || status=1
  if cmp -s SHEET1.svg "$samples/../docs/sheet1.svg"; then
    echo "the same as docs/sheet1.svg, the README's picture"
  else
    echo "differs from docs/sheet1.svg (cp \"$work/SHEET1.svg\" docs/sheet1.svg to renew it)"
  fi
fi

echo
if [ -n "$plugins" ] && command -v ogrinfo > /dev/null && command -v ogr2ogr > /dev/null; then
  export GDAL_DRIVER_PATH="$plugins"
  echo "== ogrinfo SHEET1.PTB   (the SurveySheet GDAL driver)"
  ogrinfo SHEET1.PTB
  ogrinfo -al -q SHEET1.PTB
  echo "== ogr2ogr -f GPKG sheet.gpkg SHEET1.PTB, and back into gis/SHEET1.PTB"
  rm -rf sheet.gpkg gis && mkdir gis
  ogr2ogr -f GPKG sheet.gpkg SHEET1.PTB
  ogr2ogr -f SurveySheet gis/SHEET1.PTB sheet.gpkg
  if cmp -s SHEET1.PTB gis/SHEET1.PTB; then
    echo "SHEET1.PTB through a GeoPackage: identical"
  else
    echo "SHEET1.PTB through a GeoPackage: DIFFERENT"; status=1
  fi
else
  echo "(the GDAL driver was not built, or ogrinfo is missing: its part of the demo is skipped)"
fi
exit $status
