#!/bin/sh
# Sets up what the build needs and builds build/vantrel (and the unit tests).
# Usage: scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
[ $# -gt 0 ] && shift
scripts/ensure-packages.sh g++ cmake make libboost1.81-dev libgtest-dev libssl-dev
# Node may come from elsewhere than Debian (with its own npm); install Debian's only when absent.
command -v node >/dev/null || scripts/ensure-packages.sh nodejs
command -v npm >/dev/null || scripts/ensure-packages.sh npm
scripts/ensure-npm.sh
vendor_arg=""
if [ -x scripts/vendor.sh ]; then
  scripts/vendor.sh "$build/vendor"
  vendor_arg="-DVANTREL_VENDOR_DIR=$(pwd)/$build/vendor"
fi
# shellcheck disable=SC2086
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo $vendor_arg "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
