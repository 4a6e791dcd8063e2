#!/bin/sh
# Builds the libFuzzer targets (clang) in build-fuzz and runs each one in turn.
# Usage: fuzz/run.sh MINUTES        each target for MINUTES minutes
#        fuzz/run.sh --seconds N    each target for N seconds (the test lane)
# Seeds come from fuzz/corpus/<target>; what the fuzzer learns is kept in
# build-fuzz/corpus/<target>, and a crashing input is saved in build-fuzz/findings/.
set -eu
cd "$(dirname "$0")/.."
case "${1:-}" in
  --seconds) seconds=${2:?seconds}; ;;
  ''|-*) echo "usage: fuzz/run.sh MINUTES | --seconds N" >&2; exit 2 ;;
  *) seconds=$(( $1 * 60 )) ;;
esac
build=build-fuzz
scripts/ensure-packages.sh clang-14 libclang-rt-14-dev cmake make libboost1.81-dev
cmake -S fuzz -B "$build" -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null
mkdir -p "$build/findings"
failed=""
for seeds in fuzz/corpus/*/; do
  target=$(basename "$seeds")
  work="$build/corpus/$target"
  mkdir -p "$work"
  log="$build/findings/$target.log"
  if "$build/fuzz_$target" -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 \
      -artifact_prefix="$build/findings/$target-" "$work" "$seeds" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz $target: ${seconds}s, ${runs:-?} runs, nothing found"
  else
    echo "fuzz $target: FAILED, see $log"
    grep -E 'ERROR|broken|SUMMARY' "$log" | head -5
    failed="$failed $target"
  fi
done
if [ -n "$failed" ]; then
  echo "fuzz targets that failed:$failed"
  exit 1
fi
