#!/bin/sh
# Runs the browser suite against an agent binary (default build/vantrel), in a
# network namespace of its own: the agent's port is fixed and the studio must work
# without network. The identity emulator starts once for the whole suite, and one
# browser profile is shared so that only the first file signs in.
# Usage: tests/browser/run.sh [BINARY] [test files...]
# VANTREL_FILE_LIMIT_S bounds each test file (default 600 s), so a hang ends the file
# with a message instead of stalling the run.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
VANTREL_BIN=$(realpath "${1:-$repo/build/vantrel}")
export VANTREL_BIN
[ $# -gt 0 ] && shift
files=""
for file in ${*:-$here/*.test.mjs}; do files="$files $(realpath "$file")"; done
work=$(mktemp -d /tmp/vantrel-browser-XXXXXX)
export VANTREL_BROWSER_PROFILE="$work/profile"
export VANTREL_IDENTITY_URL=http://127.0.0.1:9099
limit=$(( ${VANTREL_FILE_LIMIT_S:-600} * 1000 ))
export VANTREL_ARTIFACTS="$(dirname "$VANTREL_BIN")/browser-artifacts"
# shellcheck disable=SC2086
exec unshare --net sh -c "
  ip link set lo up
  cd '$work'
  HOME='$work' '$repo/node_modules/.bin/firebase' emulators:start --only auth --project demo-vantrel \
    --config '$repo/scripts/identity-emulator.json' > '$work/identity-emulator.log' 2>&1 &
  emulator=\$!
  node '$repo/scripts/identity-front.mjs' 9099 9098 > '$work/identity-front.log' 2>&1 &
  front=\$!
  node -e '
    const deadline = Date.now() + 60000;
    (async function poll() {
      try { if ((await fetch(\"$VANTREL_IDENTITY_URL/\", { signal: AbortSignal.timeout(5000) })).ok) process.exit(0); } catch {}
      if (Date.now() > deadline) { console.error(\"identity emulator did not start\"); process.exit(1); }
      setTimeout(poll, 200);
    })();' || { cat '$work/identity-emulator.log'; exit 1; }
  status=0
  node --test --test-concurrency=1 --test-timeout=$limit $files || status=\$?
  kill \$emulator \$front 2>/dev/null
  wait
  rm -rf '$work'
  exit \$status
"
