#!/bin/sh
# What the request checks cost: the gate's steps for a studio request that passes
# them (host, sender and token) and the connection registry's steps of a kept-alive
# request beside 500 other connections, timed by the micro-benchmarks on the same
# code the agent runs. Prints "checks.<figure> value" lines (nanoseconds).
# Usage: checks.sh BUILD_DIR
set -eu
build=$1
"$build/bench_micro" --benchmark_filter='gateOfAStudioRequest|registryStepsOfARequest/500' \
  --benchmark_min_time=0.2 --benchmark_format=csv 2>/dev/null |
  awk -F, '/^"gateOfAStudioRequest"/ { print "checks.gate_ns " $4 }
           /^"registryStepsOfARequest\/500"/ { print "checks.registry_ns " $4 }'
