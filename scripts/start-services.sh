# Sourced by ./run.sh before the agent starts. When the build carries no identity
# project (an empty apiKey in its page settings), starts the local identity
# emulator and its front in the background, so sign-in works on any machine
# without network. They end with the terminal session, like the agent.
# Reads: $here (the repository), optional VANTREL_BUILD_DIR (default build).
vantrel_build_dir=${VANTREL_BUILD_DIR:-$here/build}
if grep -q 'apiKey: ""' "$vantrel_build_dir/page-settings/settings.js" 2>/dev/null; then
  if node -e 'require("net").connect(9099, "127.0.0.1").on("connect", () => process.exit(0)).on("error", () => process.exit(1))'; then
    echo "🔑 Identity emulator already answering on http://127.0.0.1:9099"
  else
    echo "🔑 Starting the local identity emulator on http://127.0.0.1:9099 (log: $vantrel_build_dir/identity-emulator.log)"
    (
      cd "$vantrel_build_dir" &&
      exec "$here/node_modules/.bin/firebase" emulators:start --only auth --project demo-vantrel \
        --config "$here/scripts/identity-emulator.json"
    ) > "$vantrel_build_dir/identity-emulator.log" 2>&1 &
    node "$here/scripts/identity-front.mjs" 9099 9098 >> "$vantrel_build_dir/identity-emulator.log" 2>&1 &
  fi
fi
