#!/bin/sh
# Sets up, builds and runs every test lane (tests/lanes/*.sh, in name order).
set -eu
cd "$(dirname "$0")"
started=$(date +%s)
scripts/build.sh build
# Each lane's limit in seconds, about three times its time on a fresh machine with its
# installs and builds: a hung lane is ended (it and everything it started) and reported,
# and the run goes on with the next lane.
lane_limit() {
  case "$1" in
    10-unit) echo 600 ;;
    20-http) echo 900 ;;
    30-sanitize) echo 2700 ;;
    35-attack) echo 1200 ;;
    40-browser) echo 1800 ;;
    # Above the lane's own limit (VANTREL_NEWCOMER_SECONDS), which says what it waited for.
    45-newcomer) echo 1900 ;;
    50-windows) echo 2700 ;;
    55-package) echo 1500 ;;
    60-fuzz) echo 1800 ;;
    *) echo 1800 ;;
  esac
}
failed=""
for lane in tests/lanes/*.sh; do
  name=$(basename "$lane" .sh)
  limit=$(lane_limit "$name")
  echo "=== lane $name"
  lane_start=$(date +%s)
  status=0
  timeout --kill-after=30 "$limit" sh "$lane" || status=$?
  took=$(( $(date +%s) - lane_start ))
  if [ $status -eq 0 ]; then
    echo "=== lane $name passed (${took}s)"
  elif [ $status -eq 124 ] || [ $status -eq 137 ]; then
    echo "=== lane $name STOPPED: still running at its limit of ${limit}s (${took}s)"
    failed="$failed $name"
  else
    echo "=== lane $name FAILED (${took}s)"
    failed="$failed $name"
  fi
done
echo "=== all lanes done in $(( $(date +%s) - started ))s"
if [ -n "$failed" ]; then
  echo "FAILED lanes:$failed"
  exit 1
fi
echo "ALL PASSED"
