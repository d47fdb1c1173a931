#!/bin/sh
# Runs every fuzzing harness for a bounded time, starting from seeds made of
# the golden runs and the bundled samples. A crash, a hang or a sanitizer
# report fails the run; its input is kept under <build>/fuzz-artifacts.
#   run.sh <fuzz build directory> [seconds per harness]
set -eu
build=$(cd "$1" && pwd)
seconds=${2:-60}
src=$(cd "$(dirname "$0")/../.." && pwd)
corpus=$build/fuzz-corpus
artifacts=$build/fuzz-artifacts
mkdir -p "$corpus" "$artifacts"

# A whole-run seed: the answers, then each file after a "#FILE <name>" line.
run_seed() { # case directory, seed file
  cp "$1/answers" "$2"
  first=1
  for f in "$1"/before/*; do
    [ -f "$f" ] || continue
    if [ $first -eq 1 ]; then printf '#FILE %s\n' "$(basename "$f")" >> "$2"; first=0
    else printf '\n#FILE %s\n' "$(basename "$f")" >> "$2"; fi
    cat "$f" >> "$2"
  done
}

# One selector byte in front of a file.
byte_seed() { # selector (octal), file, seed file
  printf "\\$1" > "$3"
  cat "$2" >> "$3"
}

harnesses="transfer records import_run export_run wholefiles asc plan fields plot"
[ -x "$build/tests/fuzz/fuzz_gdal" ] && harnesses="$harnesses gdal"  # built when GDAL is there
for h in $harnesses; do mkdir -p "$corpus/$h" "$artifacts/$h"; done
n=0
for dir in "$src"/tests/ascimport/golden/*/; do
  [ -f "$dir/answers" ] || continue
  n=$((n + 1))
  run_seed "$dir" "$corpus/import_run/golden-$n"
  for f in "$dir"/before/*.PTA "$dir"/before/*.LNA; do
    [ -f "$f" ] || continue
    n=$((n + 1))
    byte_seed 000 "$f" "$corpus/transfer/file-$n"      # header and data line formats
    byte_seed 004 "$f" "$corpus/transfer/file-$n-b"
    byte_seed 010 "$f" "$corpus/transfer/file-$n-c"
  done
  byte_seed 001 "$dir/answers" "$corpus/transfer/answers-$n"
  byte_seed 011 "$dir/answers" "$corpus/transfer/answers-$n-b"
done
for dir in "$src"/tests/ascexport/golden/*/; do
  [ -f "$dir/answers" ] || continue
  n=$((n + 1))
  run_seed "$dir" "$corpus/export_run/golden-$n"
  for f in "$dir"/before/*.PTB; do [ -f "$f" ] && n=$((n + 1)) && byte_seed 001 "$f" "$corpus/records/ptb-$n"; done
  for f in "$dir"/before/*.LNB; do [ -f "$f" ] && n=$((n + 1)) && byte_seed 002 "$f" "$corpus/records/lnb-$n"; done
  for f in "$dir"/before/*.PTB "$dir"/before/*.LNB; do [ -f "$f" ] && n=$((n + 1)) && byte_seed 000 "$f" "$corpus/records/raw-$n"; done
  for f in "$dir"/before/*.PTB; do [ -f "$f" ] && n=$((n + 1)) && byte_seed 003 "$f" "$corpus/records/stores-$n"; done
done
# Whole files: selector 0 .PTB, 1 .LNB, 2 .PTA, 3 .LNA.
for f in "$src"/tests/ascimport/golden/*/after/*.PTB "$src"/tests/ascexport/golden/*/before/*.PTB; do
  [ -f "$f" ] && n=$((n + 1)) && byte_seed 000 "$f" "$corpus/wholefiles/ptb-$n"
done
for f in "$src"/tests/ascimport/golden/*/after/*.LNB "$src"/tests/ascexport/golden/*/before/*.LNB; do
  [ -f "$f" ] && n=$((n + 1)) && byte_seed 001 "$f" "$corpus/wholefiles/lnb-$n"
done
for f in "$src"/tests/ascimport/golden/*/before/*.PTA "$src"/samples/*.PTA; do
  [ -f "$f" ] && n=$((n + 1)) && byte_seed 002 "$f" "$corpus/wholefiles/pta-$n"
done
for f in "$src"/tests/ascimport/golden/*/before/*.LNA "$src"/samples/*.LNA; do
  [ -f "$f" ] && n=$((n + 1)) && byte_seed 003 "$f" "$corpus/wholefiles/lna-$n"
done
# asc takes the same selectors for the same kinds.
cp "$corpus/wholefiles/"* "$corpus/asc/"
# The GDAL driver: a kind selector (0 .PTB, 1 .LNB, 2 .PTA, 3 .LNA; +16 writes
# the layers back, +32 edits the file in update mode, +96 in a transaction
# rolled back) in front of every golden
# input and sample.
for f in "$src"/tests/ascexport/golden/*/before/* "$src"/tests/ascimport/golden/*/before/* "$src"/samples/*.P?A \
         "$src"/samples/*.L?A; do
  [ -f "$f" ] || continue
  case $(printf '%s' "$f" | tr '[:lower:]' '[:upper:]') in
    *.PTB) k=0 ;; *.LNB) k=1 ;; *.PTA) k=2 ;; *.LNA) k=3 ;; *) continue ;;
  esac
  n=$((n + 1))
  byte_seed "00$k" "$f" "$corpus/gdal/file-$n"
  byte_seed "02$k" "$f" "$corpus/gdal/file-$n-w"
  byte_seed "04$k" "$f" "$corpus/gdal/file-$n-u"
  byte_seed "14$k" "$f" "$corpus/gdal/file-$n-t"
done
# The pictures take the same selectors.
cp "$corpus"/wholefiles/* "$corpus/plot/"
printf '\002(2I10,1X,F10.4,1X,A8)\n 970312345 300405500   623.5000 WELL1\n' > "$corpus/transfer/format-read"
printf '\003(I5,2(I3,I2),F10.4)\n12345678' > "$corpus/transfer/format-write"
# Writes that revert to a new record or leave the last one open.
printf '\003(I5)\n12345678' > "$corpus/transfer/format-write-reverts"
printf '\003(I3,I7,F6.2,A5,F6.2\\)\n-0000000' > "$corpus/transfer/format-write-open"

# Whole files, bit 0x80: raw positions for the projection loops, here the
# bytes of a version-2 point file.
for f in "$src"/tests/ascimport/golden/*/after/*.PTB; do
  [ -f "$f" ] && n=$((n + 1)) && byte_seed 200 "$f" "$corpus/wholefiles/positions-$n"
done

# The planned path against the walk: data lines read (even selectors) and
# values written (odd selectors) with each literal format.
for f in "$src"/tests/ascimport/golden/*/before/*.PTA "$src"/tests/ascimport/golden/*/before/*.LNA; do
  [ -f "$f" ] || continue
  n=$((n + 1)); byte_seed 002 "$f" "$corpus/plan/pta-$n"
  n=$((n + 1)); byte_seed 006 "$f" "$corpus/plan/lna-$n"
  n=$((n + 1)); byte_seed 000 "$f" "$corpus/plan/header-$n"
  n=$((n + 1)); byte_seed 076 "$f" "$corpus/plan/survey-$n"   # point lines of survey Z values from its bytes
  n=$((n + 1)); byte_seed 074 "$f" "$corpus/plan/boundary-$n" # a whole boundary file drawn from its bytes
done
for f in "$src"/tests/ascimport/golden/*/before/*.PTA "$src"/samples/*.PTA; do
  [ -f "$f" ] || continue
  n=$((n + 1)); byte_seed 072 "$f" "$corpus/plan/points-$n"     # the whole point file as it is
done
# Two usual lines of one label, the same with a CR and a byte after it, one more.
printf '\074\030\004\000\006\001\000\006\310\130\004\000\006\001\000\006\310\005\034\040\130\004\000\006\001\000\006\310\000' \
  > "$corpus/plan/boundary-runs"
printf '\003 970312345 300405500   623.5000 WELL1' > "$corpus/plan/write-points"
printf '\007 97  0   101 30  0   313B001' > "$corpus/plan/write-lines"

# Single fields against the reference conversions: texts read (even
# selectors, the decimals in selector / 2) and values written (odd).
for field in ' 5384.5961' '-9163.7019' ' 970036000' '  -12' '00-5.25' '1.5E3' '16#FF' '2147483648' '4\t5'; do
  n=$((n + 1)); printf "\010$field" > "$corpus/fields/text-$n"
done
printf '\001\000\000\000\000\012\004\133\070\347\105\012\004' > "$corpus/fields/values"

status=0
for h in $harnesses; do
  echo "== fuzz_$h for ${seconds}s"
  if ! "$build/tests/fuzz/fuzz_$h" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$h/" "$corpus/$h" 2> "$build/fuzz-$h.log"; then
    status=1
    tail -n 40 "$build/fuzz-$h.log"
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$build/fuzz-$h.log" || true
done
exit $status
