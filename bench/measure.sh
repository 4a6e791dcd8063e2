#!/bin/sh
# The measuring half of bench/run.sh; runs inside a private network namespace so
# that port 8080 is ours alone. Usage: measure.sh BUILD_DIR OUT_DIR
set -eu
build=$1
out=$2
here=$(cd "$(dirname "$0")" && pwd)
driver=$build/bench_driver
agent=$build/agent/vantrel
files=$out/files
project=$out/project
scale=${ROUNDS_SCALE:-1}
results=$out/results.txt
: >"$results"
echo "load.start $(cut -d' ' -f1 /proc/loadavg)" >>"$results"
echo "cores $(nproc)" >>"$results"
agent_pid=""
nginx_pid=""

rounds() { echo $(($1 * scale)); }
record() { echo "$*" >>"$results"; }
value() { awk -v key="$1" -v field="${2:-2}" '$1 == key { print $field; exit }' "$results"; }

wait_for() { # URL: until something answers it
  i=0
  until curl -fs -o /dev/null "$1"; do
    i=$((i + 1))
    [ $i -lt 200 ] || { echo "nothing answers $1" >&2; exit 1; }
    sleep 0.05
  done
}

start_agent() {
  QUORVEN_NO_BROWSER=1 "$agent" "$1" >/dev/null 2>>"$out/agent.log" &
  agent_pid=$!
  wait_for http://127.0.0.1:8080/.well-known/agent-card.json
}
stop_agent() {
  kill "$agent_pid" 2>/dev/null || true
  wait "$agent_pid" 2>/dev/null || true
  agent_pid=""
}
finish() {
  [ -z "$agent_pid" ] || kill "$agent_pid" 2>/dev/null || true
  [ -z "$nginx_pid" ] || kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap finish EXIT INT TERM

# Each comparison: "label agent-probe reference-probe"; the medians land in results.txt.
compare() {
  label=$1
  count=$2
  shift 2
  load_at_start=$(cut -d' ' -f1 /proc/loadavg)
  "$driver" compare "$count" "$@" | while read -r name median min runs bytes; do
    record "$label.$name $median $min $runs $bytes"
  done
  record "$label.load $load_at_start $(cut -d' ' -f1 /proc/loadavg)"
}

# Text search over a project (the 100,000-entry one unless named) beside grep with the
# same skips; one file holds the needle (grep fails on no match), so both read every
# file and find it. LABEL names the rows (the cost curve's sizes).
search_row() { # [PROJECT LABEL ROUNDS]
  where=${1:-$project}
  label=${2:-search}
  needle=$where/pkg000/vantrel-needle.js
  echo 'export const marker = "vantrel-search-needle";' >"$needle"
  start_agent "$where"
  found=$(curl -fs 'http://127.0.0.1:8080/api/fs/search?query=vantrel-search-needle')
  echo "$found" | grep -q '"path":"pkg000/vantrel-needle.js"' || { echo "the search missed the needle: $found" >&2; exit 1; }
  record "$label.files $(echo "$found" | sed 's/.*"filesSearched":\([0-9]*\).*/\1/')"
  compare "$label" "$(rounds "${3:-10}")" "agent=GET|8080|/api/fs/search?query=vantrel-search-needle" \
    "grep=RUN|grep|-rnIF|--exclude-dir=.git|--exclude-dir=node_modules|-e|vantrel-search-needle|$where"
  stop_agent
  rm -f "$needle"
}

# Saves of 10 MB and 100 MB beside cp followed by a flush of the copy (the agent
# flushes a save before it answers), then the agent's resident growth during each
# save. PREFIX names the rows ("" for this agent, "before." for BENCH_BEFORE's).
save_rows() { # PREFIX
  start_agent "$files"
  for size in 4k:50 1m:30 10m:20 100m:10; do
    name=${size%%:*}
    compare "${1}write$name" "$(rounds "${size#*:}")" "agent=POST|8080|/api/fs/write|$files/write-body-$name.json" \
      "cpsync=RUN|cp|$files/write-source-$name.txt|$files/cp-copy.txt|&&|sync|-d|$files/cp-copy.txt"
    cmp -s "$files/write-source-$name.txt" "$files/written-$name.txt" || { echo "the agent wrote other bytes" >&2; exit 1; }
  done
  stop_agent
  for name in 10m 100m; do
    line=$("$driver" memory "$agent" "$files" /api/fs/write "$files/write-body-$name.json")
    record "${1}savememory$name.growth_kb $(echo "$line" | awk '{ print $3 - $2 }')"
  done
}

# nginx beside the agent on port 8081, serving the same files.
start_nginx() {
  mkdir -p "$out/nginx/tmp"
  sed "s|@OUT@|$out|g" "$here/nginx.conf.in" >"$out/nginx/nginx.conf"
  nginx -p "$out/nginx" -c "$out/nginx/nginx.conf" -e "$out/nginx/error.log" &
  nginx_pid=$!
  wait_for http://127.0.0.1:8081/small.js
}

median_of() { echo "$@" | tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Reads of 100 MB, 1 MB and 1 GB beside nginx, from the agent already started on the
# files. PREFIX names the rows ("" for this agent, "before1." and so on for BENCH_BEFORE's).
large_read_rows() { # PREFIX
  compare "${1}read" "$(rounds 10)" "agent=GET|8080|/api/fs/read?path=big.bin" "nginx=GET|8081|/big.bin"
  compare "${1}read1m" "$(rounds 50)" "agent=GET|8080|/api/fs/read?path=1m.bin" "nginx=GET|8081|/1m.bin"
  compare "${1}read1g" "$(rounds 3)" "agent=GET|8080|/api/fs/read?path=1g.bin" "nginx=GET|8081|/1g.bin"
}

# Many 4 KB reads: wrk with 32 connections for 10 s, the agent and nginx alternating.
wrk_rate() { # URL -> requests per second; any non-2xx reply fails the run
  report=$(wrk -t2 -c32 -d10s "$1")
  if echo "$report" | grep -q 'Non-2xx'; then echo "wrk: failed replies from $1" >&2; exit 1; fi
  echo "$report" | awk '/^Requests\/sec:/ { print $2 }'
}
small_read_rows() { # PREFIX
  agent_rates=""
  nginx_rates=""
  for _ in $(seq "$(rounds 2)"); do
    agent_rates="$agent_rates $(wrk_rate 'http://127.0.0.1:8080/api/fs/read?path=small.js')"
    nginx_rates="$nginx_rates $(wrk_rate 'http://127.0.0.1:8081/small.js')"
  done
  record "${1}small.agent $(median_of $agent_rates)"
  record "${1}small.nginx $(median_of $nginx_rates)"
}

read_rows() { # PREFIX: the agent on the files, then every read row
  start_agent "$files"
  large_read_rows "$1"
  small_read_rows "$1"
  stop_agent
}

# The checkpoint journal on the 100,000-entry project: a command's before-and-after
# beside find, with 100 files changed, a 10-step run's journal on disk, a recorded save
# beside a plain one (bench/checkpoints.mjs starts its own agent, with a home of its own).
checkpoint_rows() {
  node "$here/checkpoints.mjs" "$agent" "$project" "$(rounds 5)" >>"$results" || echo "checkpoints: not measured" >&2
}

# git status of a 100,000-file repository and the terminal socket, each beside its plain form
# (bench/workspace.mjs starts its own agents; the repository is made once in bench/out/git-100k).
workspace_rows() {
  node "$here/workspace.mjs" "$agent" "$(rounds 7)" >>"$results" || echo "workspace: not measured" >&2
}

# The cost curve's rows for one project size, SIZE:ROUNDS (10k:10, 1m:3): the tree beside
# find, the code map beside ctags, the search beside grep, the checkpoint scan beside find,
# the peak memory of the tree against its reply.
find_probe() { printf '%s' "find=RUN|find|$1|-mindepth|1|(|-name|.*|-o|-name|node_modules|)|-prune|-o|-printf|%P\t%s\n"; }
curve_rows() { # SIZE:ROUNDS
  size=${1%%:*}
  count=${1#*:}
  start_agent "$out/project-$size"
  compare "tree$size" "$(rounds "$count")" "agent=GET|8080|/api/fs/tree" "$(find_probe "$out/project-$size")"
  if [ "$size" = 1m ] && command -v node >/dev/null; then
    node "$here/tree_first_byte.mjs" 1m "$(rounds 5)" >>"$results" || echo "tree first byte: not measured" >&2
  fi
  stop_agent
  sh "$here/code_map.sh" "$agent" "$out/project-$size" "codemap$size" "$(rounds "$count")" >>"$results" ||
    echo "code map $size: not measured" >&2
  search_row "$out/project-$size" "search$size" "$count"
  # git status on a repository of the same number of files (made once in bench/out/git-SIZE).
  if command -v node >/dev/null; then
    node "$here/workspace.mjs" "$agent" "$(rounds "$count")" git "$([ "$size" = 1m ] && echo 1000000 || echo 10000)" >>"$results" ||
      echo "git status $size: not measured" >&2
  fi
  if command -v node >/dev/null; then
    node "$here/checkpoints.mjs" "$agent" "$out/project-$size" "$(rounds "$count")" scan "checkpoints$size" >>"$results" ||
      echo "checkpoints $size: not measured" >&2
  fi
  line=$("$driver" memory "$agent" "$out/project-$size" /api/fs/tree)
  record "memory$size.peak_kb $(echo "$line" | awk '{ print $3 }')"
  record "memory$size.idle_kb $(echo "$line" | awk '{ print $2 }')"
  record "memory$size.reply_bytes $(echo "$line" | awk '{ print $4 }')"
}

# BENCH_ONLY=search, studio or save: those rows alone (the studio's without the large
# projects). With save, BENCH_BEFORE=BINARY measures another agent's saves in the same
# run, rounds of the two in turn; reads the same, beside nginx.
if [ -n "${BENCH_ONLY:-}" ]; then
  case $BENCH_ONLY in
    search) search_row ;;
    checkpoints) checkpoint_rows ;;
    workspace) workspace_rows ;;
    curve)
      # The 100k figures from the main rows, then the sizes CURVE_SIZES names (10k, 1m).
      start_agent "$project"
      compare tree "$(rounds 10)" "agent=GET|8080|/api/fs/tree" "$(find_probe "$project")"
      stop_agent
      sh "$here/code_map.sh" "$agent" "$project" codemap "$(rounds 5)" >>"$results" || echo "code map: not measured" >&2
      search_row
      node "$here/checkpoints.mjs" "$agent" "$project" "$(rounds 5)" scan checkpoints >>"$results" || echo "checkpoints: not measured" >&2
      node "$here/workspace.mjs" "$agent" "$(rounds 7)" git 100000 >>"$results" || echo "git status: not measured" >&2
      for size in ${CURVE_SIZES:-10k 1m}; do curve_rows "$size:$([ "$size" = 1m ] && echo 3 || echo 10)"; done
      sh "$here/curve.sh" "$results" "$out"
      ;;
    studio) "$here/studio.sh" "$agent" "$(rounds 10)" "" >>"$results" ;;
    save)
      if [ -n "${BENCH_BEFORE:-}" ]; then
        this_agent=$agent
        for turn in 1 2; do
          agent=$BENCH_BEFORE
          save_rows "before$turn."
          agent=$this_agent
          save_rows "after$turn."
        done
      else
        save_rows ""
      fi
      ;;
    reads)
      start_nginx
      if [ -n "${BENCH_BEFORE:-}" ]; then
        this_agent=$agent
        for turn in 1 2; do
          agent=$BENCH_BEFORE
          read_rows "before$turn."
          agent=$this_agent
          read_rows "after$turn."
        done
      else
        read_rows ""
      fi
      ;;
    *) echo "BENCH_ONLY: search, checkpoints, workspace, curve, studio, save or reads, not $BENCH_ONLY" >&2; exit 1 ;;
  esac
  echo "load.end $(cut -d' ' -f1 /proc/loadavg)" >>"$results"
  sh "$here/table.sh" "$results"
  exit 0
fi

start_nginx
echo "-- files: 100 MB read, echo hi (agent root $files)"
start_agent "$files"
large_read_rows ""
compare exec "$(rounds 50)" "agent=POST|8080|/api/exec/run|$files/echo-body.json" "sh=RUN|sh|-c|echo hi"
if command -v node >/dev/null; then
  node "$here/exec_stream.mjs" "$(rounds 5)" >>"$results" || echo "streamed command: not measured" >&2
fi

echo "-- many small reads: wrk, 32 connections, 10 s per run, agent and nginx alternating"
small_read_rows ""
stop_agent

echo "-- saves of 10 MB and 100 MB, and the agent's memory during them"
save_rows ""

if command -v node >/dev/null; then
  echo "-- held connections: 10,000 idle kept-alive, 1,000 heads whose body never comes"
  # The cap is raised above the 10,000 (default 1,000), and the open-file limit with it.
  (
    # 30,000 where the hard limit allows it; else the hard limit (11,000 or more is enough).
    ulimit -n 30000 2>/dev/null || ulimit -n "$(ulimit -Hn)"
    export QUORVEN_MAX_CONNECTIONS=20000
    start_agent "$files"
    node "$here/held_connections.mjs" idle 10000 "$agent_pid" >>"$results" || echo "idle connections: not measured" >&2
    node "$here/held_connections.mjs" stalled 1000 "$agent_pid" >>"$results" || echo "stalled heads: not measured" >&2
    stop_agent
  )
fi

if command -v node >/dev/null; then
  echo "-- small requests while work holds threads: 60 s command, stalled pipe, 60 blocking commands, 2,000 idle and 200 stalled clients"
  # Each program is started by the script itself, on its own port; none of ours runs now.
  node "$here/serving_under_load.mjs" "$build/agent/vantrel" agent load_agent >>"$results" || echo "agent under load: not measured" >&2
  if [ -x "$build/agent/vantrel-bridge" ]; then
    node "$here/serving_under_load.mjs" "$build/agent/vantrel-bridge" bridge load_bridge >>"$results" || echo "bridge under load: not measured" >&2
  fi
fi

echo "-- request checks: the gate and the registry's steps of one request"
sh "$here/checks.sh" "$build" >>"$results"

echo "-- tree of 100,000 entries (agent root $project)"
start_agent "$project"
shown=$(curl -fs http://127.0.0.1:8080/api/fs/tree | grep -o '"name":' | wc -l)
found=$(find "$project" -mindepth 1 \( -name '.*' -o -name node_modules \) -prune -o -printf '%P\t%s\n' | wc -l)
[ "$shown" -eq "$found" ] || { echo "the tree shows $shown entries, find $found" >&2; exit 1; }
record "tree.entries $shown"
compare tree "$(rounds 10)" "agent=GET|8080|/api/fs/tree" \
  "find=RUN|find|$project|-mindepth|1|(|-name|.*|-o|-name|node_modules|)|-prune|-o|-printf|%P\t%s\n"
stop_agent

echo "-- code map of the 100,000-entry project beside ctags -R alone"
sh "$here/code_map.sh" "$agent" "$project" codemap "$(rounds 5)" >>"$results" || echo "code map: not measured" >&2

echo "-- text search of the 100,000-entry project"
search_row

echo "-- checkpoints: a command's before-and-after, the journal's size, a recorded save"
checkpoint_rows

if command -v node >/dev/null; then
  echo "-- workspace: git status beside git alone, the terminal beside a plain pseudo-terminal"
  workspace_rows
fi

echo "-- start-up and memory (a fresh agent each time)"
"$driver" startup "$(rounds 20)" "$agent" "$files" >>"$results"
peaks=""
for _ in 1 2 3; do
  line=$("$driver" memory "$agent" "$project" /api/fs/tree)
  peaks="$peaks $(echo "$line" | awk '{ print $3 }')"
  idle_kb=$(echo "$line" | awk '{ print $2 }')
  reply_bytes=$(echo "$line" | awk '{ print $4 }')
  after_kb=$(echo "$line" | awk '{ print $5 }')
done
record "memory.idle_kb $idle_kb"
record "memory.peak_kb $(median_of $peaks)"
record "memory.reply_bytes $reply_bytes"
record "memory.after_tree_kb $after_kb"

echo "-- cost curve: trees, code maps, searches and checkpoint scans of 10k and 1M entries beside find, ctags and grep, and peak memory against the reply"
for pair in 10k:10 1m:3; do curve_rows "$pair"; done

if [ -x "$build/agent/vantrel-bridge" ] && command -v node >/dev/null; then
  echo "-- bridge: a prompt through the bridge beside the same call made directly, and long answers"
  node "$here/bridge.mjs" "$build/agent/vantrel-bridge" "$(rounds 200)" >>"$results" || echo "bridge: not measured" >&2
fi

if [ -x "$here/studio.sh" ]; then
  echo "-- studio: navigation to the editor ready with the first file shown"
  "$here/studio.sh" "$agent" "$(rounds 10)" "$project" >>"$results" || echo "studio: not measured" >&2
fi

kill "$nginx_pid" 2>/dev/null || true
wait "$nginx_pid" 2>/dev/null || true
nginx_pid=""

echo "load.end $(cut -d' ' -f1 /proc/loadavg)" >>"$results"
sh "$here/table.sh" "$results"
sh "$here/curve.sh" "$results" "$out"

echo
echo "-- micro-benchmarks (Google Benchmark)"
"$build/bench_micro" --benchmark_min_time=0.2
