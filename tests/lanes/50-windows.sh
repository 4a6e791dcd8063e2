#!/bin/sh
# The Windows executable under Wine: cross-builds build-win/vantrel.exe and runs the
# black-box HTTP suite against it, switched to the Windows expectations.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
scripts/ensure-packages.sh wine wine64
scripts/build-windows.sh build-win

export WINEPREFIX="$root/build-win/wine-prefix"
export WINEDEBUG=-all
# No Mono or Gecko installers on the first start: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8
# One run at a time per prefix: every agent of a run must share the run's Wine server,
# and that server lives in the run's own network namespace.
exec 9>"$root/build-win/windows-lane.lock"
flock 9
# A server left from anything else would create the agent's sockets outside the
# namespace; wait for it to go before starting.
wineserver -w
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "making the Wine prefix (once per build folder)"
  unshare --net sh -c 'ip link set lo up && wine wineboot --init && wineserver -w'
fi

export VANTREL_COMMAND_PREFIX=wine
export VANTREL_PLATFORM=windows
VANTREL_EXTRA_ENV=$(node -e 'const e = process.env; console.log(JSON.stringify({
  WINEPREFIX: e.WINEPREFIX, WINEDEBUG: e.WINEDEBUG, WINEDLLOVERRIDES: e.WINEDLLOVERRIDES, LANG: e.LANG }))')
export VANTREL_EXTRA_ENV
# Under Wine a file takes several times as long as natively, more on a busy machine.
export VANTREL_FILE_LIMIT_S=300
export VANTREL_NAMESPACE_HOOK="$root/scripts/wine-session.sh"
status=0
tests/http/run.sh "$root/build-win/vantrel.exe" "$@" || status=$?
wineserver -w
# The bridge's HTTPS leg (WinHTTP) against a local stand-in; its test authority goes into
# this prefix's root store. Run by hand with a test file named, the lane runs only the agent's.
if [ $# -eq 0 ]; then
  tests/bridge/run.sh "$root/build-win/vantrel-bridge.exe" "$root/tests/bridge/tls.test.mjs" || status=$?
  wineserver -w
fi
exit $status
