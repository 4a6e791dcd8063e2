#!/bin/sh
# ./run.sh as a newcomer runs it: a clean clone of HEAD builds, starts the studio with
# everything it needs, a browser signs in, and Ctrl+C ends it all.
set -eu
cd "$(dirname "$0")/../.."
scripts/ensure-packages.sh chromium iproute2 ccache
scripts/ensure-npm.sh
# The clone compiles from nothing; a machine-wide compiler cache, keyed without the
# clone's folder, keeps later runs to a few minutes.
export CMAKE_CXX_COMPILER_LAUNCHER=ccache
export CCACHE_DIR="${VANTREL_CACHE:-/var/cache/vantrel}/ccache"
export CCACHE_NOHASHDIR=1
exec timeout -k 10 "${VANTREL_NEWCOMER_SECONDS:-1800}" tests/newcomer/run.sh
