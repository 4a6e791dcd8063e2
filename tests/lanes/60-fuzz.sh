#!/bin/sh
# A short libFuzzer run of every target (fuzz/run.sh MINUTES runs them long).
set -eu
cd "$(dirname "$0")/../.."
exec fuzz/run.sh --seconds "${VANTREL_FUZZ_SECONDS:-10}"
