#!/bin/sh
# The code map beside ctags alone, on one project, inside the bench's network namespace:
# the first build (a fresh agent's first GET /api/code/map) beside `ctags -R` with the
# same skips and output, alternating, then with the map built a refresh after one file
# changed and a prompt's map with nothing changed, both beside `find` reading every
# entry's size and change time (the same check, on one thread). Prints results lines:
#   LABEL.agent LABEL.ctags LABEL_refresh.agent LABEL_prompt.agent LABEL_prompt.find (medians, ms)
# Usage: code_map.sh AGENT PROJECT LABEL ROUNDS
set -eu
agent=$1
project=$2
label=$3
rounds=$4
map=http://127.0.0.1:8080/api/code/map?tokens=3000
near='&near=pkg003%2Fmod002%2Fpart001%2Ffile_001.js'
now_ms() { echo $(($(date +%s%N) / 1000000)); }
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
timed_get() { curl -fs -o "$1" -w '%{time_total}' --max-time 600 "$2" | awk '{ printf "%.2f", $1 * 1000 }'; }
pid=""
finish() { [ -z "$pid" ] || kill "$pid" 2>/dev/null || true; }
trap finish EXIT INT TERM
start() {
  QUORVEN_NO_BROWSER=1 "$agent" "$project" >/dev/null 2>&1 &
  pid=$!
  i=0
  until curl -fs -o /dev/null http://127.0.0.1:8080/.well-known/agent-card.json; do
    i=$((i + 1)); [ $i -lt 400 ] || { echo "code_map.sh: the agent did not start" >&2; exit 1; }
    sleep 0.05
  done
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }
reply=$(mktemp)
changed=$project/pkg005/mod005/part005/file_000.js
cp "$changed" "$reply.kept"
first="" reference="" refresh="" prompt="" walk=""
for round in $(seq 1 "$rounds"); do
  start
  first="$first $(timed_get "$reply" "$map$near")"
  grep -q '"symbols":true' "$reply" || { echo "code_map.sh: no ctags on PATH" >&2; exit 1; }
  for _ in 1 2 3; do
    echo "export function changed_$round() {}" >>"$changed"
    refresh="$refresh $(timed_get "$reply" "$map$near")"
    grep -q '"reindexed":1,' "$reply" || { echo "code_map.sh: a refresh read $(grep -o '"reindexed":[0-9]*' "$reply")" >&2; exit 1; }
    prompt="$prompt $(timed_get "$reply" "$map$near")"
    start_ms=$(now_ms)
    find "$project" -mindepth 1 \( -name '.*' -o -name node_modules \) -prune -o -printf '%s %C@\n' >/dev/null
    walk="$walk $(($(now_ms) - start_ms))"
  done
  stop
  cp "$reply.kept" "$changed"
  start_ms=$(now_ms)
  (cd "$project" && ctags --options=NONE --quiet --links=no -R --exclude=node_modules --exclude='.?*' \
    --output-format=json --fields=NFK --extras= -f /dev/null . 2>/dev/null)
  reference="$reference $(($(now_ms) - start_ms))"
done
rm -f "$reply" "$reply.kept"
echo "$label.agent $(echo "$first" | median)"
echo "$label.ctags $(echo "$reference" | median)"
echo "${label}_refresh.agent $(echo "$refresh" | median)"
echo "${label}_prompt.agent $(echo "$prompt" | median)"
echo "${label}_prompt.find $(echo "$walk" | median)"
