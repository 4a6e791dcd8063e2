#!/bin/sh
# Benchmarks: builds a Release agent, makes the test data under bench/out/, then
# measures the agent beside its references (find, nginx, cp, sh) in one private
# network namespace and prints one table, followed by the micro-benchmarks.
# Usage: bench/run.sh            (environment: ROUNDS_SCALE=2 doubles every round count;
#        BENCH_ONLY=search, checkpoints, workspace, curve, studio, save or reads measures those rows alone, see bench/README.md)
set -eu
cd "$(dirname "$0")/.."
repo=$(pwd)
out=$repo/bench/out
build=$repo/build-bench

scripts/ensure-packages.sh g++ cmake make libboost1.81-dev libbenchmark-dev nginx wrk curl iproute2 util-linux gnuplot-nox universal-ctags

echo "== building the Release agent, the driver and the micro-benchmarks in build-bench/"
# The studio's outside libraries are carried as in a normal build, for the studio figure.
vendor_arg=""
if [ -x scripts/vendor.sh ]; then
  command -v npm >/dev/null || scripts/ensure-packages.sh nodejs npm
  scripts/ensure-npm.sh
  scripts/vendor.sh "$build/vendor"
  vendor_arg="-DVANTREL_VENDOR_DIR=$build/vendor"
fi
# shellcheck disable=SC2086
cmake -S bench -B "$build" -DCMAKE_BUILD_TYPE=Release $vendor_arg >/dev/null
targets=""
[ -n "${BENCH_ONLY:-}" ] && targets="--target vantrel bench_driver"
# shellcheck disable=SC2086
cmake --build "$build" -j2 $targets 2>&1 | grep -E 'warning:|error:' || true
[ -x "$build/agent/vantrel" ] && [ -x "$build/bench_driver" ] || { echo "build failed" >&2; exit 1; }

echo "== test data in bench/out/ (kept between runs)"
mkdir -p "$out/files"
# The cost curve's projects: 10k, 100k (also the main tree figure) and 1M entries.
# BENCH_ONLY=search measures the text search row alone: the 100k project is all it needs.
pairs="project:100000 project-10k:10000 project-1m:1000000"
[ "${BENCH_ONLY:-}" = search ] && pairs=project:100000
[ "${BENCH_ONLY:-}" = checkpoints ] && pairs=project:100000
# BENCH_ONLY=studio measures the signed-in visit and the first visits: no project is needed.
[ "${BENCH_ONLY:-}" = studio ] && pairs=""
[ "${BENCH_ONLY:-}" = save ] && pairs=""
[ "${BENCH_ONLY:-}" = reads ] && pairs=""
[ "${BENCH_ONLY:-}" = workspace ] && pairs=""
# BENCH_ONLY=curve: the 100k project and the sizes CURVE_SIZES names (10k 1m unless told).
if [ "${BENCH_ONLY:-}" = curve ]; then
  pairs=project:100000
  for size in ${CURVE_SIZES:-10k 1m}; do pairs="$pairs project-$size:$([ "$size" = 1m ] && echo 1000000 || echo 10000)"; done
fi
for pair in $pairs; do
  name=${pair%%:*}
  if [ ! -f "$out/$name.done" ]; then
    rm -rf "${out:?}/$name"
    "$build/bench_driver" gen-tree "$out/$name" "${pair#*:}"
    touch "$out/$name.done"
  fi
done
files=$out/files
make_read_files() {
  [ -f "$files/big.bin" ] || head -c 104857600 /dev/urandom >"$files/big.bin"
  [ -f "$files/1m.bin" ] || head -c 1048576 /dev/urandom >"$files/1m.bin"
  [ -f "$files/1g.bin" ] || head -c 1073741824 /dev/urandom >"$files/1g.bin"
  # 4 KB of source text, so both servers label it text.
  [ -f "$files/small.js" ] || yes 'const answer = 42; // small file for many reads' | head -c 4096 >"$files/small.js"
}
# BENCH_ONLY=reads: the reads beside nginx alone; BENCH_BEFORE=BINARY adds another agent's beside them.
if [ "${BENCH_ONLY:-}" = reads ]; then
  make_read_files
  BENCH_BEFORE=${BENCH_BEFORE:-} unshare --net sh -c "ip link set lo up && '$repo/bench/measure.sh' '$build' '$out'"
  exit 0
fi
# BENCH_ONLY=save needs the save bodies made below.
if [ -n "${BENCH_ONLY:-}" ] && [ "$BENCH_ONLY" != save ]; then
  unshare --net sh -c "ip link set lo up && '$repo/bench/measure.sh' '$build' '$out'"
  exit 0
fi
# The saves: 4 KB, 1 MB, 10 MB and 100 MB of base64 text, valid in a JSON string without escapes,
# the same bytes cp copies.
for pair in 4k:3072 1m:786432 10m:7864320 100m:78643200; do
  name=${pair%%:*}
  if [ ! -f "$files/write-body-$name.json" ]; then
    head -c "${pair#*:}" /dev/urandom | base64 -w 0 >"$files/write-source-$name.txt"
    { printf '{"path":"written-%s.txt","content":"' "$name"; cat "$files/write-source-$name.txt"; printf '"}'; } >"$files/write-body-$name.json.part"
    mv "$files/write-body-$name.json.part" "$files/write-body-$name.json"
  fi
done
# BENCH_ONLY=save: those rows alone; BENCH_BEFORE=BINARY adds another agent's saves beside them.
if [ "${BENCH_ONLY:-}" = save ]; then
  BENCH_BEFORE=${BENCH_BEFORE:-} unshare --net sh -c "ip link set lo up && '$repo/bench/measure.sh' '$build' '$out'"
  exit 0
fi
make_read_files
printf '{"command":"echo hi"}' >"$files/echo-body.json"

echo "== measuring (agent and nginx inside one private network namespace)"
start=$(date +%s)
unshare --net sh -c "ip link set lo up && '$repo/bench/measure.sh' '$build' '$out'"
echo "== bench/run.sh measured in $(( $(date +%s) - start )) s"
