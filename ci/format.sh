#!/bin/sh
# Every C++ file the tree tracks is in the house style of .clang-format; a
# file that has drifted is named, and `clang-format -i FILE` mends it.
#   ci/format.sh [TREE]
set -eu
cd "${1:-$(dirname "$0")/..}"
drifted=""
for file in $(git ls-files '*.cc' '*.h'); do
  clang-format --dry-run -Werror "$file" > /dev/null 2>&1 || drifted="$drifted $file"
done
if [ -n "$drifted" ]; then
  echo "not in the house style (clang-format -i):$drifted" >&2
  exit 1
fi
echo "every C++ file is in the house style"
