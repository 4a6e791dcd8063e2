#!/bin/sh
# Black-box HTTP suite against the real binary.
set -eu
cd "$(dirname "$0")/../.."
exec tests/http/run.sh "$(pwd)/build/vantrel"
