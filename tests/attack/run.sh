#!/bin/sh
# Runs the attack, malformed-HTTP, load and fault suites against an agent binary
# (default build/vantrel). Like the HTTP suite it runs in a network namespace of its
# own (port 8080 is fixed); it also gets a mount namespace, so the fault suite can
# mount a small file system that vanishes with it.
# Usage: tests/attack/run.sh [BINARY] [test files...]
# VANTREL_FILE_LIMIT_S bounds each test file (default 300 s: the load and fault files
# are long), so a hang ends the file with a message instead of stalling the run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
# The browser cases drive Debian's chromium through playwright-core.
command -v ip >/dev/null || "$here/../../scripts/ensure-packages.sh" iproute2
[ -x /usr/bin/chromium ] || "$here/../../scripts/ensure-packages.sh" chromium
[ -d "$here/../../node_modules/playwright-core" ] || "$here/../../scripts/ensure-npm.sh"
# Absolute, so a relative binary still names it once the tests change folders.
VANTREL_BIN=$(realpath "${1:-$here/../../build/vantrel}")
export VANTREL_BIN
[ $# -gt 0 ] && shift
files=${*:-$here/*.test.mjs}
limit=$(( ${VANTREL_FILE_LIMIT_S:-300} * 1000 ))
# shellcheck disable=SC2086
exec unshare --mount --net sh -c "ip link set lo up && VANTREL_PRIVATE_MOUNTS=1 node --test --test-concurrency=1 --test-timeout=$limit $files"
