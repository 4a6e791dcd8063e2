#!/bin/sh
# End-to-end studio suite in Debian's chromium, against build/vantrel with its
# carried libraries and the local identity emulator.
set -eu
cd "$(dirname "$0")/../.."
# The emoji font only makes the saved screenshots show the page's pictographs.
scripts/ensure-packages.sh chromium iproute2 fonts-noto-color-emoji
scripts/ensure-npm.sh
exec tests/browser/run.sh "$(pwd)/build/vantrel"
