#!/bin/sh
# What the request checks cost (host, sender and token checks, the head deadline, the
# connection registry): the agent, given a token that every request sends, alternates
# with build-bench's vantrel_unchecked, which leaves the checks out, on the 4 KB reads
# (wrk) and the 10 MB write (beside cp). Runs inside measure.sh's network namespace
# and prints "checks.<figure> value" lines.
# Usage: checks.sh BUILD_DIR OUT_DIR ROUNDS
set -eu
build=$1
out=$2
rounds=$3
files=$out/files
token=bench-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
pid=""

wait_for() { # URL LABEL: until the agent answers, at most 10 s
  i=0
  until curl -fs -o /dev/null -H "X-Vantrel-Token: $token" "$1"; do
    i=$((i + 1))
    [ $i -lt 200 ] || { echo "checks: no answer from $2" >&2; exit 1; }
    sleep 0.05
  done
}
finish() { [ -z "$pid" ] || { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; } || true; }
trap finish EXIT INT TERM

median_of() { echo "$@" | tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# One round of one agent: requests per second of the small reads, then the write's
# median over cp's (the ratio, so load that shifts between rounds falls on both).
measure() { # BINARY
  QUORVEN_NO_BROWSER=1 QUORVEN_TOKEN=$token "$1" "$files" >/dev/null 2>>"$out/agent.log" &
  pid=$!
  wait_for "http://127.0.0.1:8080/api/fs/read?path=small.js" "$1"
  report=$(wrk -t2 -c32 -d5s -H "X-Vantrel-Token: $token" 'http://127.0.0.1:8080/api/fs/read?path=small.js')
  if echo "$report" | grep -q 'Non-2xx'; then echo "checks: failed replies from $1" >&2; exit 1; fi
  rate=$(echo "$report" | awk '/^Requests\/sec:/ { print $2 }')
  ratio=$(VANTREL_BENCH_TOKEN=$token "$build/bench_driver" compare 10 \
    "agent=POST|8080|/api/fs/write|$files/write-body.json" "cp=RUN|cp|$files/write-source.txt|$files/cp-copy.txt" |
    awk '{ m[$1] = $2 } END { printf "%.4f", m["agent"] / m["cp"] }')
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=""
  echo "$rate $ratio"
}

on_rates="" off_rates="" on_writes="" off_writes=""
for _ in $(seq "$rounds"); do
  on=$(measure "$build/agent/vantrel") || exit 1
  off=$(measure "$build/vantrel_unchecked") || exit 1
  on_rates="$on_rates ${on% *}" on_writes="$on_writes ${on#* }"
  off_rates="$off_rates ${off% *}" off_writes="$off_writes ${off#* }"
done
echo "checks.small_on $(median_of $on_rates)"
echo "checks.small_off $(median_of $off_rates)"
echo "checks.write_on $(median_of $on_writes)"
echo "checks.write_off $(median_of $off_writes)"
