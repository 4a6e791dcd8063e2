#!/bin/sh
# Sets up and builds what is missing, then runs the studio on FOLDER: the agent, the
# local identity emulator (while the build names no identity project) and the model
# bridge when it is built. Stays in the foreground; Ctrl+C ends everything it started.
# While the studio already runs, ./run.sh FOLDER opens FOLDER in it instead.
# Usage: ./run.sh [FOLDER]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build="$here/build"
sh "$here/scripts/build.sh" "$build"
. "$here/scripts/start-services.sh"

# Taken, by another ./run.sh or anything else: nothing is started beside it.
taken=0
node "$here/scripts/wait-answer.mjs" agent || taken=$?
case $taken in
  0)
    # A folder on this command line is opened there; nothing more is started either way.
    [ $# -eq 0 ] || exec node "$here/scripts/open-in-running.mjs" "$1"
    echo "✅ The studio is already running at http://localhost:8080/ (another ./run.sh, or the agent started by hand); nothing more was started." >&2
    exit 1 ;;
  3)
    echo "❌ Port 8080 is taken by another program, so the studio cannot start; stop it and run ./run.sh again." >&2
    exit 1 ;;
esac

trap 'stop_services; exit 130' INT
trap 'stop_services; exit 143' TERM
trap 'stop_services; exit 129' HUP

start_identity_emulator
start_bridge
wait_for_identity_emulator || { stop_services; exit 1; }
if [ $# -gt 0 ]; then start_agent "$1"; else start_agent; fi
if ! wait_for_agent; then
  # Ended by itself (its last line said why) or never answered.
  agent=$agent_pid
  stop_services
  status=0
  wait "$agent" || status=$?
  exit $(( status ? status : 1 ))
fi
if [ -n "${VANTREL_TOKEN:-}${QUORVEN_TOKEN:-}" ]; then
  # The address carries the secret: the agent has printed it above, and only there.
  echo "✅ The studio is ready at the 🔑 address above (Ctrl+C stops it)"
else
  echo "✅ The studio is ready at http://localhost:8080/ (Ctrl+C stops it)"
fi
status=0
wait "$agent_pid" || status=$?
stop_services
exit $status
