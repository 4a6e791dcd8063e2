#!/bin/sh
# C++ unit tests of the native build, after the check that the folders include only
# the layers beneath them.
set -eu
cd "$(dirname "$0")/../.."
sh scripts/check-layers.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
