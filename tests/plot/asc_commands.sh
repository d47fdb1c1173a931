#!/bin/sh
# asc plot and asc report from the command line: wrong inputs fail with a
# message and write nothing; the report lists exactly the problems asc check
# finds, and every file given.
#   asc_commands.sh <asc> <source directory> <scratch directory>
set -eu
asc=$1
src=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
status=0
fail() { echo "FAIL: $*"; status=1; }
sheet=$src/samples/SHEET1.PTA
roads=$src/samples/ROADS.LNA

# exit status, a message on standard error, and no output
expect_refusal() { # expected status, then the arguments
  want=$1
  shift
  rm -f "$work/out.svg"
  set +e
  "$asc" "$@" 2> "$work/err" > /dev/null
  got=$?
  set -e
  [ "$got" -eq "$want" ] || fail "asc $*: status $got, expected $want"
  [ -s "$work/err" ] || fail "asc $*: no message"
  [ ! -e "$work/out.svg" ] || fail "asc $*: wrote an output"
}
expect_refusal 1 plot "$roads" -o "$work/out.svg"                 # boundary file as the sheet
expect_refusal 1 plot "$sheet" "$sheet" -o "$work/out.svg"        # sheet as a boundary file
expect_refusal 1 plot "$work/MISSING.PTB" -o "$work/out.svg"
expect_refusal 1 plot "$src/samples/demo.sh" -o "$work/out.svg"
expect_refusal 2 plot "$sheet"                                    # no -o
expect_refusal 2 report -o "$work/out.svg"                        # no PATH
expect_refusal 2 plot "$sheet" -o "$work/no/such/dir/out.svg"    # found before the work
[ ! -e "$work/no" ] || fail "asc plot made a directory"

# The output's extension picks the format, in any case; without one (a
# device, a FIFO) SVG unless --png asks for PNG.
for name in out.jpg out.svg.bak out.; do
  expect_refusal 2 plot "$sheet" -o "$work/$name"
  [ ! -e "$work/$name" ] || fail "asc plot -o $name wrote it"
done
expect_refusal 2 plot "$sheet" --png -o "$work/out.svg"
for case in "out.png PNG" "OUT.PNG PNG" "both.png --png PNG" "out.SVG SVG" "plain SVG" "raw --png PNG"; do
  set -- $case
  name=$1
  format=$(eval echo \${$#})
  [ $# -eq 3 ] && flag=$2 || flag=
  "$asc" plot "$sheet" $flag -o "$work/$name" 2> "$work/err" || fail "asc plot -o $name $flag: $(cat "$work/err")"
  case $format in
    PNG) head -c 8 "$work/$name" | od -An -tx1 | grep -q '89 50 4e 47 0d 0a 1a 0a' || fail "$name is not PNG" ;;
    SVG) head -c 4 "$work/$name" | grep -q '<svg' || fail "$name is not SVG" ;;
  esac
done

# A damaged sheet is drawn as far as it loads; its damage goes to standard
# error, and the run fails as check does.
got=0
"$asc" plot "$src/tests/ascexport/golden/damaged_point_files/before/CUT.PTB" -o "$work/cut.svg" 2> "$work/err" ||
  got=$?
[ "$got" -eq 1 ] || fail "asc plot of a damaged file exits $got, not 1"
grep -q "record 4 (points): the file ends before this record" "$work/err" || fail "damage not on standard error"
grep -q "<polygon" "$work/cut.svg" || fail "the damaged file's frame is not drawn"
# A sheet cut inside its last line is clean: drawn, its warning said.
head -c -3 "$src/samples/SHEET1.PTA" > "$work/CUTLAST.PTA"
"$asc" plot "$work/CUTLAST.PTA" -o "$work/cutlast.svg" 2> "$work/err" || fail "asc plot of a file with a warning failed"
grep -q "CUTLAST.PTA: warning: line 10: the file ends inside this line; it may be cut" "$work/err" ||
  fail "the warning is not on standard error: $(cat "$work/err")"

# The report: a row for every file, its problems those of asc check; the
# page is written with damaged files among them, and the run fails as check
# does.
"$asc" report "$src/samples" -o "$work/clean.html" 2> /dev/null || fail "asc report of clean files"
damaged=$src/tests/ascexport/golden/damaged_point_files/before
got=0
"$asc" report "$damaged" "$src/samples" "$src/tests/ascexport/golden/damaged_boundary_files/before" \
  -o "$work/report.html" 2> "$work/report.err" > "$work/report.out" || got=$?
[ "$got" -eq 1 ] || fail "asc report of damaged files exits $got, not 1"
files=$(ls "$damaged" "$src/samples" "$src/tests/ascexport/golden/damaged_boundary_files/before" |
  grep -ciE '\.(pta|ptb|lna|lnb)$')
set +e
"$asc" check "$damaged"/* "$src/samples"/*.PTA "$src/samples"/*.LNA \
  "$src/tests/ascexport/golden/damaged_boundary_files/before"/* > "$work/check.txt"
set -e
# The page's data block: the count of files and of clean ones, then one line
# a problem (FILE: message).
/usr/bin/python3 - "$work/report.html" > "$work/report.txt" << 'EOF'
import json, re, sys
page = open(sys.argv[1], encoding="utf-8").read()
block = re.search(r'<script type="application/json" id="data">(.*?)</script>', page, re.S).group(1)
files = json.loads(block)["files"]
print("files", len(files), "clean", sum(f[2] == "clean" for f in files))
for f in files:
    for problem in f[9]:
        print("%s: %s" % (f[0], problem))
EOF
read -r _ rows _ clean < "$work/report.txt"
[ "$rows" -eq "$files" ] || fail "report: $rows rows for $files files"
problems=0
while IFS= read -r line; do
  file=${line%%:*}
  message=${line#*: }  # FILE:WHERE: message
  problems=$((problems + 1))
  grep -qxF "$file: $message" "$work/report.txt" || fail "report lacks: $line"
done < "$work/check.txt"
items=$(($(wc -l < "$work/report.txt") - 1))
[ "$items" -eq "$problems" ] || fail "report: $items problems, asc check $problems"
[ "$problems" -gt 5 ] || fail "too few problems to compare ($problems)"
[ "$clean" -eq "$((files - $(cut -d: -f1 "$work/check.txt" | sort -u | wc -l)))" ] ||
  fail "report: $clean clean files"
# Its summary line counts as the page does.
grep -qx "$files files, $clean clean, $((files - clean)) damaged, 0 unreadable; $work/report.html written" \
  "$work/report.out" || fail "report summary: $(tail -1 "$work/report.out")"
exit $status
