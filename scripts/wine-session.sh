#!/bin/sh
# Ends what a test run left of Wine inside the run's network namespace. Each agent starts
# a Wine server that ends with it; when one ends, the session's system programs
# (services, devices) can be left hung without it, for good. They are ended here, with
# everything else of the run's namespace but this script and the shell that called it.
#   start: nothing to do (each agent starts its own server)
#   stop:  waits for the last server, then ends what is left
set -eu
case "${1:-}" in
  start) ;;
  stop)
    wineserver -w 2>/dev/null || true
    ours=$(readlink /proc/$$/ns/net)
    for dir in /proc/[0-9]*; do
      pid=${dir#/proc/}
      [ "$pid" = $$ ] || [ "$pid" = "$PPID" ] && continue
      [ "$(readlink "$dir/ns/net" 2>/dev/null)" = "$ours" ] && kill -KILL "$pid" 2>/dev/null
    done
    true
    ;;
  *) echo "usage: $0 start|stop" >&2; exit 2 ;;
esac
