#!/bin/sh
# The studio's pure modules (paths, prompt, tool registry, orchestrator client,
# chat text, the sidebar's windowing and tree reading) under node's test runner,
# without a browser.
set -eu
cd "$(dirname "$0")/../.."
scripts/ensure-npm.sh
exec timeout 120 node --test --test-timeout=20000 tests/studio/
