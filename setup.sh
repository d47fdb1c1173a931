#!/bin/sh
# Installs the Debian packages listed in ci/packages that this machine lacks,
# then runs one of the CMake workflows:
#   sh setup.sh demo       build, and run the main job on the bundled samples
#   sh setup.sh test       build, and pass the tests
# (also: sanitize, clang, or packages to install and stop)
set -eu
cd "$(dirname "$0")"
workflow=${1:-test}
missing=""
for p in $(grep -v '^#' ci/packages); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "installing:$missing"
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $missing
fi
[ "$workflow" = packages ] && exit 0
exec cmake --workflow --preset "$workflow"
