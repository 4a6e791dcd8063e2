# Sourced by ./run.sh (so it needs no executable bit): starts what the studio needs
# beside the agent and stops all of it again. Every service runs in a session of its
# own, so that stopping it also ends whatever it started, and a Ctrl+C meant for
# ./run.sh reaches the services only through stop_services.
# Reads: $here (the repository), $build (the build folder).

started_groups=""
agent_pid=""
waiter_pid=""
identity_pids=""
identity_wanted=""

# start_in_own_session LOG COMMAND...: LOG "-" keeps the output on the console.
start_in_own_session() {
  log=$1
  shift
  if [ "$log" = - ]; then
    setsid "$@" </dev/null &
  else
    setsid "$@" </dev/null >>"$log" 2>&1 &
  fi
  last_started=$!
  started_groups="$started_groups $last_started"
}

# Runs a wait as a background job: a signal to ./run.sh is then handled at once
# instead of after the wait.
wait_interruptibly() {
  "$@" &
  waiter_pid=$!
  waited=0
  wait "$waiter_pid" || waited=$?
  waiter_pid=""
  return $waited
}

port_listening() {
  node "$here/scripts/wait-answer.mjs" listening "$1"
}

# Signs in without any identity project: the local emulator, while the build's page
# settings name no project (an empty apiKey), with the offline helper-frame front.
# Its accounts are kept in the user's data folder (written as it stops, read as it
# starts), so a restart keeps the account.
start_identity_emulator() {
  grep -q 'apiKey: ""' "$build/page-settings/settings.js" || return 0
  identity_wanted=1
  identity_log="$build/identity-emulator.log"
  if port_listening 9099; then
    echo "🔑 Identity emulator already running on http://127.0.0.1:9099"
    return 0
  fi
  identity_data="${XDG_DATA_HOME:-$HOME/.local/share}/vantrel/identity-emulator"
  (umask 077 && mkdir -p "$(dirname "$identity_data")")
  echo "🔑 Starting the local identity emulator (log: $identity_log; accounts kept in $identity_data)"
  : > "$identity_log"
  start_in_own_session "$identity_log" env -C "$build" "$here/node_modules/.bin/firebase" \
    emulators:start --only auth --project demo-vantrel --config "$here/scripts/identity-emulator.json" \
    --import "$identity_data" --export-on-exit "$identity_data"
  identity_pids=$last_started
  start_in_own_session "$identity_log" node "$here/scripts/identity-front.mjs" 9099 9098
  identity_pids="$identity_pids $last_started"
}

# The emulator needs several seconds (more on a busy machine); the studio's sign-in
# fails until it answers, so the agent (which opens the browser) waits for it.
wait_for_identity_emulator() {
  [ -n "$identity_wanted" ] || return 0
  # shellcheck disable=SC2086
  if wait_interruptibly node "$here/scripts/wait-answer.mjs" http://127.0.0.1:9099/ 120 "the identity emulator" \
       $identity_pids; then
    # It answers before it has taken back the kept accounts, and says when it has: a page
    # asking meanwhile would find its account missing and be signed out.
    tenths=0
    until grep -q 'All emulators ready' "$identity_log" 2>/dev/null; do
      [ "$tenths" -lt 1200 ] || break
      sleep 0.1
      tenths=$((tenths + 1))
    done
    [ "$tenths" -ge 1200 ] || return 0
  fi
  echo "The identity emulator did not start; the end of $identity_log:" >&2
  tail -n 20 "$identity_log" >&2
  return 1
}

# The model bridge, when it is built; it says itself where it sends prompts. A
# bridge already on its port is used when it proves to be this user's own (it holds
# the key the agent shares with it); anything else there is named, and left alone.
start_bridge() {
  [ -x "$build/vantrel-bridge" ] || return 0
  found=0
  stranger=$(node "$here/scripts/wait-answer.mjs" bridge) || found=$?
  case $found in
    0)
      echo "🌉 Your model bridge is already running at http://localhost:3001"
      return 0 ;;
    3)
      echo "⚠️  Port 3001 is taken by a program that is not your model bridge ($stranger):" \
        "the studio sends it nothing. Stop it, then start ./run.sh again (or build/vantrel-bridge)." >&2
      return 0 ;;
  esac
  # Says so when the bridge ends by itself (its own last line says why); when
  # stop_services ends it, the shell around it ends too and says nothing.
  start_in_own_session - sh -c '"$1"; echo "🌉 The model bridge has ended (exit status $?); the studio has no local model until it runs again (build/vantrel-bridge)." >&2' \
    sh "$build/vantrel-bridge"
}

# The agent stays in ./run.sh's own process group, so the browser it opens is never
# part of what stop_services ends. A background job starts with Ctrl+C ignored;
# the agent gets the default back.
start_agent() {
  env --default-signal=INT,QUIT "$build/vantrel" "$@" &
  agent_pid=$!
}

# Waits for the agent to answer; fails at once when it ends (its own last line,
# such as a port already in use, has said why).
wait_for_agent() {
  wait_interruptibly node "$here/scripts/wait-answer.mjs" http://localhost:8080/ 60 "the agent" "$agent_pid"
}

# Ends the agent and every service session: politely first, then, after 10 s, for good.
stop_services() {
  trap '' INT TERM HUP
  [ -z "$waiter_pid" ] || kill -TERM "$waiter_pid" 2>/dev/null || true
  [ -z "$agent_pid" ] || kill -TERM "$agent_pid" 2>/dev/null || true
  for group in $started_groups; do
    # A session leader that has not yet left ours is ended by its own id.
    kill -TERM "-$group" 2>/dev/null || kill -TERM "$group" 2>/dev/null || true
  done
  tries=0
  while [ $tries -lt 100 ]; do
    remaining=""
    [ -n "$agent_pid" ] && kill -0 "$agent_pid" 2>/dev/null && remaining=1
    for group in $started_groups; do
      kill -0 "-$group" 2>/dev/null && remaining=1
    done
    [ -z "$remaining" ] && break
    sleep 0.1
    tries=$((tries + 1))
  done
  [ -z "$agent_pid" ] || kill -KILL "$agent_pid" 2>/dev/null || true
  for group in $started_groups; do
    kill -KILL "-$group" 2>/dev/null || true
  done
  started_groups=""
  agent_pid=""
}
