#!/bin/sh
# Checks the manual pages: mandoc's lint at every level, and groff with all
# warnings enabled (through tbl, as man runs the pages that ask for it). Any
# message fails the check.
#   man/lint.sh [page...]   (default: every page in man/)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
[ $# -gt 0 ] || set -- "$here"/*.[1-9]
status=0
for page in "$@"; do
  lint=$(mandoc -T lint -W all "$page" 2>&1) || true
  warnings=$(groff -t -ww -man -z "$page" 2>&1) || true
  if [ -n "$lint$warnings" ]; then
    [ -z "$lint" ] || printf '%s\n' "$lint"
    [ -z "$warnings" ] || printf '%s\n' "$warnings"
    status=1
  else
    echo "$(basename "$page"): clean"
  fi
done
exit $status
