#!/bin/sh
# One Wine session for a whole test run, started and ended inside the run's network
# namespace (the Wine server creates the programs' sockets, so it must live there).
#   start: a persistent Wine server and its system programs (services, devices), whose
#          output goes to a log of the run rather than to the first agent's pipes;
#   stop:  ends the server and every Wine program of the session at once.
# Without it each agent would start a server that ends with that agent: every restart
# then races a server's shutdown, and a system program left by a shutdown can hold the
# agent's error pipe open for good.
set -eu
case "${1:-}" in
  start)
    # The server keeps the user it starts with: every program's profile is this user's.
    if [ -n "${VANTREL_WINE_USER:-}" ]; then USER=$VANTREL_WINE_USER LOGNAME=$VANTREL_WINE_USER; export USER LOGNAME; fi
    # The server's own messages (it lists objects still held when it ends) go to the log too.
    wineserver -p >"${WINE_SESSION_LOG:-/dev/null}" 2>&1
    wine cmd /c exit >>"${WINE_SESSION_LOG:-/dev/null}" 2>&1
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    wineserver -w
    ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
