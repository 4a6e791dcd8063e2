#!/bin/sh
# Attacks, malformed HTTP, load and faults against the real binary.
set -eu
cd "$(dirname "$0")/../.."
exec tests/attack/run.sh "$(pwd)/build/vantrel"
