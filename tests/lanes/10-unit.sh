#!/bin/sh
# C++ unit tests of the native build.
set -eu
cd "$(dirname "$0")/../.."
ctest --test-dir build --output-on-failure -j"$(nproc)"
