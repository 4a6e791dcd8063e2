#!/bin/sh
# Installs the named Debian packages that are missing; quick when all are present.
set -eu
missing=""
for package in "$@"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing="$missing $package"
done
[ -z "$missing" ] && exit 0
echo "📦 Installing Debian packages (apt-get, once):$missing"
export DEBIAN_FRONTEND=noninteractive
# Another install may hold the package database (a second script, a test lane): wait for it.
apt-get -o DPkg::Lock::Timeout=900 update -qq
# shellcheck disable=SC2086
apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing >/dev/null
