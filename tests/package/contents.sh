#!/bin/sh
# What the release files hold: each one's file list, the version inside and in the
# metadata, the desktop entry, the .deb's fields and computed dependencies; and that a
# package built without an identity project says so at start (console and page settings).
# Usage: tests/package/contents.sh DIST_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dist=$(cd "$1" && pwd)
version=$(head -n 1 "$here/../../VERSION")
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The listing of a package, one path a line, against the one expected.
same_list() {
  label=$1 expected=$2 actual=$3
  [ "$expected" = "$actual" ] || fail "$label holds
$actual
wanted
$expected"
  echo "ok - $label holds what it should"
}

# --- file names
ls "$dist" | sort > "$work/names"
same_list dist/ "vantrel-$version-linux-x86_64.tar.gz
vantrel-$version-windows-x86_64.zip
vantrel_${version}_amd64.deb" "$(cat "$work/names")"

# --- the zip
w=vantrel-$version-windows-x86_64
same_list "the zip" "$w/
$w/LEEME.txt
$w/README.txt
$w/VERSION
$w/install.cmd
$w/uninstall.cmd
$w/vantrel-bridge.exe
$w/vantrel.exe" "$(unzip -Z1 "$dist/$w.zip" | sort)"
unzip -q "$dist/$w.zip" -d "$work/zip"
[ "$(tr -d '\r' < "$work/zip/$w/VERSION")" = "$version" ] || fail "the zip's VERSION is not $version"
for exe in vantrel.exe vantrel-bridge.exe; do
  # Static: the only libraries named are Windows' own.
  imports=$(x86_64-w64-mingw32-objdump -p "$work/zip/$w/$exe" | sed -n 's/^\tDLL Name: //p' | tr 'A-Z' 'a-z' | sort -u | tr '\n' ' ')
  case $imports in
    *libstdc++*|*libgcc*|*libwinpthread*|*libssl*|*libcrypto*) fail "$exe is not static: it needs $imports" ;;
  esac
done
x86_64-w64-mingw32-objdump -p "$work/zip/$w/vantrel-bridge.exe" | grep -qi 'DLL Name: winhttp.dll' ||
  fail "vantrel-bridge.exe does not use WinHTTP"
grep -q 'HKCU\\Software\\Classes\\quorven' "$work/zip/$w/install.cmd" || fail "install.cmd names another key"
echo "ok - the zip: static programs, the bridge on WinHTTP, CRLF text files"
for text in install.cmd uninstall.cmd README.txt LEEME.txt; do
  [ "$(grep -c "$(printf '\r')\$" "$work/zip/$w/$text")" = "$(wc -l < "$work/zip/$w/$text")" ] ||
    fail "$text has lines without Windows line ends"
done

# --- the .deb
deb=$dist/vantrel_${version}_amd64.deb
same_list "the .deb" "./usr/bin/vantrel
./usr/bin/vantrel-bridge
./usr/share/applications/vantrel.desktop
./usr/share/doc/vantrel/VERSION
./usr/share/doc/vantrel/copyright" "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"
[ "$(dpkg-deb -f "$deb" Package)" = vantrel ] || fail "Package: $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version: $(dpkg-deb -f "$deb" Version)"
[ "$(dpkg-deb -f "$deb" Architecture)" = amd64 ] || fail "Architecture: $(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libssl3 libstdc++6; do
  echo "$depends" | grep -q "\\b$library (>= " || fail "Depends lacks a versioned $library: $depends"
done
# Starts nothing and changes nothing at install: no maintainer scripts at all.
dpkg-deb --ctrl-tarfile "$deb" | tar -t | sort > "$work/control"
same_list "the .deb's control part" "./
./control
./md5sums" "$(cat "$work/control")"
dpkg-deb -x "$deb" "$work/deb"
[ "$(cat "$work/deb/usr/share/doc/vantrel/VERSION")" = "$version" ] || fail "the .deb's VERSION"
entry=$work/deb/usr/share/applications/vantrel.desktop
desktop-file-validate "$entry" || fail "the desktop entry is not valid"
grep -qx 'MimeType=x-scheme-handler/quorven;' "$entry" || fail "the desktop entry's MimeType: $(grep MimeType "$entry")"
grep -qx 'Exec=vantrel %u' "$entry" || fail "the desktop entry's Exec: $(grep Exec "$entry")"
echo "ok - the .deb: fields, computed Depends ($depends), no maintainer scripts, valid desktop entry"

# --- the tarball
t=vantrel-$version-linux-x86_64
same_list "the tarball" "$t/
$t/README.txt
$t/VERSION
$t/bin/
$t/bin/vantrel
$t/bin/vantrel-bridge
$t/install.sh
$t/uninstall.sh
$t/vantrel.desktop.in" "$(tar -tzf "$dist/$t.tar.gz" | sort)"
tar -C "$work" -xzf "$dist/$t.tar.gz"
[ "$(cat "$work/$t/VERSION")" = "$version" ] || fail "the tarball's VERSION"
cmp -s "$work/$t/bin/vantrel" "$work/deb/usr/bin/vantrel" || fail "the tarball's agent differs from the .deb's"

# --- without an identity project: said on the console, and the page's settings say so
unshare --net sh -c '
  ip link set lo up
  QUORVEN_NO_BROWSER=1 "$1/bin/vantrel" /tmp > "$2/agent.log" 2>&1 &
  agent=$!
  node "$3/answer.mjs" http://localhost:8080/settings.js 30 > "$2/settings.js"; status=$?
  kill $agent; wait $agent 2>/dev/null
  exit $status' sh "$work/$t" "$work" "$here" || fail "the packaged agent did not serve its settings: $(cat "$work/agent.log")"
grep -q 'signIn: "unset"' "$work/settings.js" || fail "the page's settings: $(grep signIn "$work/settings.js")"
grep -q 'built without an identity project' "$work/agent.log" || fail "no word of the missing identity project: $(cat "$work/agent.log")"
echo "ok - a package without an identity project says so on the console and to the page"
