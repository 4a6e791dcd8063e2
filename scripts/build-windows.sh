#!/bin/sh
# Builds the Windows executable, build-win/vantrel.exe: one static program with the
# studio carried inside, cross-compiled here with MinGW-w64.
# Usage: scripts/build-windows.sh [BUILD_DIR] [extra cmake arguments...]
#   (BUILD_DIR relative to the current folder, or absolute)
set -eu
build=${1:-build-win}
[ $# -gt 0 ] && shift
case $build in
  /*) ;;
  *) build="$(pwd)/$build" ;;
esac
cd "$(dirname "$0")/.."
scripts/ensure-packages.sh g++-mingw-w64-x86-64-posix mingw-w64 cmake make libboost1.81-dev
# The studio's outside libraries: the native build's copy when there is one, else made here.
vendor_arg=""
if [ -d build/vendor ]; then
  vendor_arg="-DVANTREL_VENDOR_DIR=$(pwd)/build/vendor"
elif [ -x scripts/vendor.sh ]; then
  command -v node >/dev/null || scripts/ensure-packages.sh nodejs
  command -v npm >/dev/null || scripts/ensure-packages.sh npm
  scripts/ensure-npm.sh
  scripts/vendor.sh "$build/vendor"
  vendor_arg="-DVANTREL_VENDOR_DIR=$build/vendor"
fi
# The development build unless told otherwise: scripts/package.sh builds the release
# package in the same folder (only the carried settings differ), so say it each time.
# shellcheck disable=SC2086
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DVANTREL_TESTS=OFF -DVANTREL_RELEASE_PACKAGE=OFF -DVANTREL_FIREBASE_API_KEY= -DVANTREL_FIREBASE_AUTH_DOMAIN= \
  -DVANTREL_FIREBASE_PROJECT_ID= -DVANTREL_FIREBASE_STORAGE_BUCKET= -DVANTREL_FIREBASE_MESSAGING_SENDER_ID= \
  -DVANTREL_FIREBASE_APP_ID= $vendor_arg "$@" >/dev/null
cmake --build "$build" -j2
