#!/bin/sh
# The studio figures, when the browser pieces are on this machine (Debian's chromium,
# playwright-core and the identity emulator from npm): the signed-in visit (studio.*),
# the first visit cold and warm (visit.*) and the studio opening the large project
# (large.*), the chat's @ list beside Ctrl+P on it (mentions.*), and an assistant step's first token
# (assistant.*). Runs inside measure.sh's network namespace, after every other agent has stopped.
# Usage: studio.sh AGENT_BINARY RUNS PROJECT   (prints "name median min runs" lines;
#        an empty PROJECT leaves the large projects out)
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
if [ ! -x /usr/bin/chromium ] || [ ! -d "$repo/node_modules/playwright-core" ] || [ ! -f "$repo/tests/browser/harness.mjs" ]; then
  echo "studio: chromium, playwright-core or the browser harness is missing; not measured" >&2
  exit 1
fi
work=$(mktemp -d /tmp/vantrel-bench-studio-XXXXXX)
trap 'rm -rf "$work"' EXIT
VANTREL_BIN=$1 VANTREL_BROWSER_PROFILE="$work/profile" VANTREL_ARTIFACTS="$work/artifacts" HOME="$work" \
  node "$repo/bench/studio.mjs" "$2" | grep '^studio\.'
VANTREL_BIN=$1 HOME="$work" node "$repo/bench/studio-visit.mjs" "$(( ($2 + 1) / 2 ))" | grep '^visit\.'
# The same on two cores: the browser, the agent and the bench all held to cores 0 and 1.
VANTREL_BIN=$1 HOME="$work" taskset -c 0,1 node "$repo/bench/studio-visit.mjs" "$(( ($2 + 1) / 2 ))" visit2c | grep '^visit2c\.'
# An assistant step's Enter to first token, through the bridge beside the stand-in asked directly.
VANTREL_BIN=$1 HOME="$work" node "$repo/bench/assistant-step.mjs" "$(( $2 * 2 ))" | grep '^assistant\.'
# The cost curve's smaller and larger projects sit beside PROJECT (bench/run.sh makes them).
[ -n "$3" ] || exit 0
VANTREL_BIN=$1 HOME="$work" node "$repo/bench/studio-large.mjs" "$3" 3 10k="$3-10k" 1m="$3-1m" | grep '^large'
VANTREL_BIN=$1 HOME="$work" node "$repo/bench/studio-mentions.mjs" "$3" 5 | grep '^mentions\.'
