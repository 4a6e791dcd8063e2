#!/bin/sh
# Installs the npm packages of package-lock.json with `npm ci`, only when the lock
# file changed since the last install. A finished install is also kept in a
# machine-wide cache keyed by the lock file, so a fresh clone on this machine
# copies it instead of installing (and compiling native modules) again.
set -eu
cd "$(dirname "$0")/.."
[ -f package-lock.json ] || exit 0
stamp=node_modules/.vantrel-lock-stamp
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then exit 0; fi
cache_root=${VANTREL_CACHE:-/var/cache/vantrel}
cached="$cache_root/node_modules-$want"
if [ -f "$cached/.vantrel-lock-stamp" ]; then
  echo "📦 Copying the npm packages from this machine's cache ($cache_root)"
  rm -rf node_modules
  cp -a --reflink=auto "$cached" node_modules
  exit 0
fi
echo "📦 Installing the npm packages (npm ci, once): the studio's libraries, the identity emulator, the browser driver"
npm ci --no-audit --no-fund --loglevel=error
echo "$want" > "$stamp"
if mkdir -p "$cache_root" 2>/dev/null; then
  rm -rf "$cached.partial"
  cp -a --reflink=auto node_modules "$cached.partial" && mv "$cached.partial" "$cached" || rm -rf "$cached.partial"
fi
