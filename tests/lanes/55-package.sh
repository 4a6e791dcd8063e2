#!/bin/sh
# The release files: scripts/package.sh makes them (the Windows build is the Windows
# lane's build-win, told to build for a package), then their contents, the quorven://
# link on Linux (.deb and tarball) and under Wine (zip) are checked.
set -eu
cd "$(dirname "$0")/../.."
root=$(pwd)
scripts/ensure-packages.sh wine wine64 xdg-utils desktop-file-utils zip unzip dpkg-dev iproute2
started=$(date +%s)
scripts/package.sh
echo "packages made in $(( $(date +%s) - started ))s"
tests/package/contents.sh dist
tests/package/linux-link.sh dist
# A prefix of its own: install.cmd writes to its registry.
WINEPREFIX="$root/build-win/package-prefix" tests/package/windows.sh dist
