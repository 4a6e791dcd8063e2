#!/bin/sh
# Runs the black-box HTTP suite against an agent binary (default build/vantrel).
# The agent's port is fixed, so the suite runs in a network namespace of its own:
# it never meets another agent on this machine, and runs one agent at a time.
# Usage: tests/http/run.sh [BINARY] [node --test arguments...]
# VANTREL_FILE_LIMIT_S bounds each test file (default 120 s), so a hang ends the file
# with a message instead of stalling the run. VANTREL_NAMESPACE_HOOK, when set, is run
# inside the namespace with "start" before the tests and "stop" after them.
set -eu
command -v ip >/dev/null || "$(dirname "$0")/../../scripts/ensure-packages.sh" iproute2
here=$(cd "$(dirname "$0")" && pwd)
VANTREL_BIN="${1:-$here/../../build/vantrel}"
VANTREL_BIN=$(realpath "$VANTREL_BIN")
export VANTREL_BIN
[ $# -gt 0 ] && shift
files=${*:-$here/*.test.mjs}
limit=$(( ${VANTREL_FILE_LIMIT_S:-120} * 1000 ))
hook=${VANTREL_NAMESPACE_HOOK:-true}
# shellcheck disable=SC2086
exec unshare --net sh -c "ip link set lo up && '$hook' start && {
  status=0; node --test --test-concurrency=1 --test-timeout=$limit $files || status=\$?
  '$hook' stop; exit \$status; }"
