#!/bin/sh
# Runs the newcomer test (./run.sh from a clean clone of HEAD, signed in through the
# browser) in network and process namespaces of its own: the ports are fixed, nothing
# may need the network, and whatever is left when it ends is ended with it.
# Usage: tests/newcomer/run.sh
set -eu
here=$(cd "$(dirname "$0")" && pwd)
exec unshare --net --pid --fork --kill-child --mount-proc sh -c "
  ip link set lo up
  export VANTREL_OWN_PID_NAMESPACE=1
  exec node --test --test-concurrency=1 --test-timeout=1500000 '$here'/*.test.mjs
"
