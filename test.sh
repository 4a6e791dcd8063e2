#!/bin/sh
# Sets up, builds and runs every test lane (tests/lanes/*.sh, in name order).
set -eu
cd "$(dirname "$0")"
started=$(date +%s)
scripts/build.sh build
failed=""
for lane in tests/lanes/*.sh; do
  name=$(basename "$lane" .sh)
  echo "=== lane $name"
  lane_start=$(date +%s)
  if sh "$lane"; then
    echo "=== lane $name passed ($(( $(date +%s) - lane_start ))s)"
  else
    echo "=== lane $name FAILED ($(( $(date +%s) - lane_start ))s)"
    failed="$failed $name"
  fi
done
echo "=== all lanes done in $(( $(date +%s) - started ))s"
if [ -n "$failed" ]; then
  echo "FAILED lanes:$failed"
  exit 1
fi
echo "ALL PASSED"
