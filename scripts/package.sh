#!/bin/sh
# Makes the release files in dist/, named with the version in VERSION:
#   vantrel-<version>-windows-x86_64.zip   the two static Windows programs, install.cmd/uninstall.cmd
#   vantrel_<version>_amd64.deb            for Debian and Ubuntu
#   vantrel-<version>-linux-x86_64.tar.gz  for other distributions, installed per user into ~/.local
# Builds in Release (build-release/ and build-win/, or VANTREL_PACKAGE_LINUX_BUILD and
# VANTREL_PACKAGE_WINDOWS_BUILD), installing what is missing as scripts/build.sh does.
#
# Usage: scripts/package.sh [--identity-api-key=K --identity-auth-domain=D --identity-project-id=P
#          --identity-storage-bucket=B --identity-messaging-sender-id=S --identity-app-id=A]
#          [--balance-url=URL] [--orchestrator-url=URL]
# Without the identity options the studio cannot sign in, and the packaged agent says so at start.
set -eu
cd "$(dirname "$0")/.."
root=$(pwd)
version=$(head -n 1 VERSION)
linux_build=${VANTREL_PACKAGE_LINUX_BUILD:-$root/build-release}
windows_build=${VANTREL_PACKAGE_WINDOWS_BUILD:-$root/build-win}
dist=$root/dist

api_key="" auth_domain="" project_id="" storage_bucket="" sender_id="" app_id=""
balance_url="" orchestrator_url=""
for option in "$@"; do
  case $option in
    --identity-api-key=*) api_key=${option#*=} ;;
    --identity-auth-domain=*) auth_domain=${option#*=} ;;
    --identity-project-id=*) project_id=${option#*=} ;;
    --identity-storage-bucket=*) storage_bucket=${option#*=} ;;
    --identity-messaging-sender-id=*) sender_id=${option#*=} ;;
    --identity-app-id=*) app_id=${option#*=} ;;
    --balance-url=*) balance_url=${option#*=} ;;
    --orchestrator-url=*) orchestrator_url=${option#*=} ;;
    *) echo "package.sh: unknown option $option (see the usage at the top of this script)" >&2; exit 2 ;;
  esac
done
if [ -n "$api_key" ] && { [ -z "$auth_domain" ] || [ -z "$project_id" ] || [ -z "$app_id" ]; }; then
  echo "package.sh: an identity project needs --identity-auth-domain, --identity-project-id and --identity-app-id too" >&2
  exit 2
fi
if [ -z "$api_key" ]; then
  echo "⚠️  No identity project given: the packaged studio will say that sign-in is not set up."
fi

# Every setting is named each time: the build folders keep what they were last told.
set -- -DCMAKE_BUILD_TYPE=Release -DVANTREL_TESTS=OFF -DVANTREL_RELEASE_PACKAGE=ON \
  "-DVANTREL_FIREBASE_API_KEY=$api_key" "-DVANTREL_FIREBASE_AUTH_DOMAIN=$auth_domain" \
  "-DVANTREL_FIREBASE_PROJECT_ID=$project_id" "-DVANTREL_FIREBASE_STORAGE_BUCKET=$storage_bucket" \
  "-DVANTREL_FIREBASE_MESSAGING_SENDER_ID=$sender_id" "-DVANTREL_FIREBASE_APP_ID=$app_id" \
  "-DVANTREL_BALANCE_URL=$balance_url" "-DVANTREL_ORCHESTRATOR_URL=$orchestrator_url"

echo "🐧 Linux build (Release) in $linux_build"
scripts/build.sh "$linux_build" "$@"
echo "🪟 Windows build (Release) in $windows_build"
scripts/build-windows.sh "$windows_build" "$@"
sh scripts/ensure-packages.sh zip dpkg-dev binutils

rm -rf "$dist"
mkdir -p "$dist"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
umask 022

# --- Windows: a folder in a zip; install.cmd registers the link for the current user.
win_name=vantrel-$version-windows-x86_64
win=$stage/$win_name
mkdir -p "$win"
x86_64-w64-mingw32-strip -o "$win/vantrel.exe" "$windows_build/vantrel.exe"
x86_64-w64-mingw32-strip -o "$win/vantrel-bridge.exe" "$windows_build/vantrel-bridge.exe"
# Windows' own tools read these; they get Windows line ends.
for file in install.cmd uninstall.cmd README.txt LEEME.txt; do
  sed "s/@VERSION@/$version/g; s/\$/\r/" "packaging/windows/$file" > "$win/$file"
done
printf '%s\r\n' "$version" > "$win/VERSION"
(cd "$stage" && zip -q -X -r "$dist/$win_name.zip" "$win_name")

# --- Debian package: the programs, the link handler's desktop entry, the docs.
deb=$stage/deb
mkdir -p "$deb/DEBIAN" "$deb/usr/bin" "$deb/usr/share/applications" "$deb/usr/share/doc/vantrel"
strip -o "$deb/usr/bin/vantrel" "$linux_build/vantrel"
strip -o "$deb/usr/bin/vantrel-bridge" "$linux_build/vantrel-bridge"
chmod 755 "$deb/usr/bin/vantrel" "$deb/usr/bin/vantrel-bridge"
sed 's|@EXEC@|vantrel|' packaging/linux/vantrel.desktop.in > "$deb/usr/share/applications/vantrel.desktop"
echo "$version" > "$deb/usr/share/doc/vantrel/VERSION"
cp packaging/linux/copyright "$deb/usr/share/doc/vantrel/copyright"
# The libraries the programs link, with the versions their symbols need, from the
# system's own records (dpkg-shlibdeps reads a debian/control of the source).
mkdir -p "$stage/shlibs/debian"
printf 'Source: vantrel\n\nPackage: vantrel\nArchitecture: amd64\n' > "$stage/shlibs/debian/control"
depends=$(cd "$stage/shlibs" && dpkg-shlibdeps -O "$deb/usr/bin/vantrel" "$deb/usr/bin/vantrel-bridge" |
  sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package.sh: dpkg-shlibdeps named no dependencies" >&2; exit 1; }
installed_size=$(du -sk --exclude=DEBIAN "$deb" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@DEPENDS@/$depends/" -e "s/@SIZE@/$installed_size/" \
  packaging/linux/control.in > "$deb/DEBIAN/control"
(cd "$deb" && find usr -type f -exec md5sum {} + | sort -k2 > DEBIAN/md5sums)
chmod 644 "$deb/DEBIAN/control" "$deb/DEBIAN/md5sums"
dpkg-deb --root-owner-group -Zxz --build "$deb" "$dist/vantrel_${version}_amd64.deb" >/dev/null

# --- Tarball: the same programs, installed per user by install.sh.
tar_name=vantrel-$version-linux-x86_64
tarball=$stage/$tar_name
mkdir -p "$tarball/bin"
cp "$deb/usr/bin/vantrel" "$deb/usr/bin/vantrel-bridge" "$tarball/bin/"
cp packaging/linux/install.sh packaging/linux/uninstall.sh packaging/linux/vantrel.desktop.in "$tarball/"
chmod 755 "$tarball/install.sh" "$tarball/uninstall.sh"
sed "s/@VERSION@/$version/g; s/@DEPENDS@/$depends/" packaging/linux/README.txt > "$tarball/README.txt"
echo "$version" > "$tarball/VERSION"
tar -C "$stage" --owner=0 --group=0 --numeric-owner -czf "$dist/$tar_name.tar.gz" "$tar_name"

echo "📦 Release files in $dist:"
for file in "$dist"/*; do
  printf '   %s  (%s bytes)\n' "$(basename "$file")" "$(stat -c %s "$file")"
done
