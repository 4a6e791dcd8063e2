#!/bin/sh
# Sets up, builds and starts the agent on the given project folder.
# Usage: ./run.sh [FOLDER]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/build.sh" build
if [ -x "$here/scripts/start-services.sh" ]; then
  . "$here/scripts/start-services.sh"
fi
if [ $# -gt 0 ]; then
  exec "$here/build/vantrel" "$1"
fi
exec "$here/build/vantrel"
