#!/bin/sh
# Sets up what the build needs and builds BUILD_DIR/vantrel (and the unit tests).
# BUILD_DIR may be relative (to the current folder) or absolute, spaces allowed.
# Usage: scripts/build.sh [BUILD_DIR] [extra cmake arguments...]
set -eu
build=${1:-build}
[ $# -gt 0 ] && shift
case $build in
  /*) ;;
  *) build="$(pwd)/$build" ;;
esac
cd "$(dirname "$0")/.."
first_time=""
if [ ! -f "$build/CMakeCache.txt" ]; then
  first_time=1
  echo "⏳ First build in $build: installing what is missing and compiling takes a few minutes; later runs start in seconds."
fi
# universal-ctags: the symbols of the code map (the agent runs the one on PATH; the map lists files without it)
sh scripts/ensure-packages.sh g++ cmake make libboost1.81-dev libgtest-dev libssl-dev universal-ctags
# Node may come from elsewhere than Debian (with its own npm); install Debian's only when absent.
command -v node >/dev/null || sh scripts/ensure-packages.sh nodejs
command -v npm >/dev/null || sh scripts/ensure-packages.sh npm
sh scripts/ensure-npm.sh
# The studio's outside libraries, which the agent carries; CMake refuses a folder without them.
sh scripts/vendor.sh "$build/vendor"
[ -z "$first_time" ] || echo "⚙️  Configuring the build (cmake)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DVANTREL_VENDOR_DIR=$build/vendor" "$@" >/dev/null
[ -z "$first_time" ] || echo "🔨 Compiling the agent and its unit tests"
# Make names every target even when nothing changed; only what is compiled is shown.
exec 3>&1
status=$( { { s=0; cmake --build "$build" -j"$(nproc)" 2>&1 || s=$?; echo $s >&4; } |
            { grep --line-buffered -v -e '] Built target ' -e '^Consolidate compiler generated dependencies' >&3 || true; }; } 4>&1 )
exit "$status"
