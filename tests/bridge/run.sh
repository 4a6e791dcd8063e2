#!/bin/sh
# Runs the bridge's black-box suite against a bridge binary (default
# build/vantrel-bridge). Its port (3001) and the stand-in model server's (11434)
# are fixed, so the suite runs in a network namespace of its own, a file at a time.
# Usage: tests/bridge/run.sh [BINARY] [test files...]
set -eu
command -v ip >/dev/null || "$(dirname "$0")/../../scripts/ensure-packages.sh" iproute2
here=$(cd "$(dirname "$0")" && pwd)
VANTREL_BRIDGE_BIN=$(realpath "${1:-$here/../../build/vantrel-bridge}")
export VANTREL_BRIDGE_BIN
[ $# -gt 0 ] && shift
# The smoke test needs the machine's network to reach a real model server: the lane runs it outside.
files=${*:-$(ls "$here"/*.test.mjs | grep -v /smoke.test.mjs)}
# shellcheck disable=SC2086
exec unshare --net sh -c "ip link set lo up && node --test --test-concurrency=1 --test-timeout=120000 $(echo $files)"
