#!/bin/sh
# The bridge against a stand-in OpenAI-compatible model server.
set -eu
cd "$(dirname "$0")/../.."
scripts/ensure-packages.sh iproute2 openssl
tests/bridge/run.sh "$(pwd)/build/vantrel-bridge"
# Against a real model server only when VANTREL_SMOKE_LLM_URL names one (skipped otherwise);
# on this machine's network, so the bridge's port 3001 must be free here.
VANTREL_BRIDGE_BIN="$(pwd)/build/vantrel-bridge" exec node --test --test-timeout=700000 tests/bridge/smoke.test.mjs
