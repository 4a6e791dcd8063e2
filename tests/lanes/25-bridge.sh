#!/bin/sh
# The bridge against a stand-in OpenAI-compatible model server.
set -eu
cd "$(dirname "$0")/../.."
scripts/ensure-packages.sh iproute2 openssl
exec tests/bridge/run.sh "$(pwd)/build/vantrel-bridge"
