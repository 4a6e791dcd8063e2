#!/bin/sh
# The Windows zip under Wine: install.cmd writes the quorven:// keys for the current
# user, the link opened through the system's URL handler (`start`) starts vantrel.exe
# on the linked folder, both programs answer their first request, and uninstall.cmd
# takes the keys away. Runs in a network namespace of its own with a Wine prefix of
# its own (WINEPREFIX, made once), whose Wine server lives and ends in that namespace.
#
# What Wine cannot show as Windows does: Windows reads a link's handler from
# HKEY_CLASSES_ROOT, the merged view of HKCU\Software\Classes (where install.cmd writes,
# no administrator needed) and HKLM\Software\Classes. Wine 8's HKEY_CLASSES_ROOT is
# HKLM\Software\Classes alone, so `start quorven://...` finds nothing after install.cmd.
# The test checks exactly that, then copies the user's key as written into the
# prefix's HKLM\Software\Classes and opens the link through `start` from there.
# Usage: tests/package/windows.sh DIST_DIR   (WINEPREFIX must name the prefix to use)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dist=$(cd "$1" && pwd)
version=$(head -n 1 "$here/../../VERSION")
zip=$dist/vantrel-$version-windows-x86_64.zip
[ -f "$zip" ] || { echo "no $zip" >&2; exit 1; }
: "${WINEPREFIX:?set WINEPREFIX}"
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" LANG=C.UTF-8

if [ "${VANTREL_WINDOWS_PACKAGE_INSIDE:-}" != 1 ]; then
  # A server of this prefix outside the namespace would serve the programs' sockets there.
  wineserver -w
  VANTREL_WINDOWS_PACKAGE_INSIDE=1 exec timeout --kill-after=10 600 unshare --net sh "$0" "$dist"
fi

# printf, not echo: sh's echo reads "\c" and "\v" in Windows paths as escapes.
say() { printf '%s\n' "$*"; }
fail() { say "FAIL: $*" >&2; exit 1; }
ip link set lo up
[ -f "$WINEPREFIX/system.reg" ] || { echo "making the Wine prefix $WINEPREFIX (once)"; wine wineboot --init >/dev/null 2>&1; }
work=$(mktemp -d)
folder_name=vantrel-link-$$
project=$WINEPREFIX/drive_c/$folder_name
finish() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work" "$project"
}
trap finish EXIT
unzip -q "$zip" -d "$work"
unpacked=$work/vantrel-$version-windows-x86_64
exe_windows="Z:$(echo "$unpacked/vantrel.exe" | tr / '\\')"
mkdir -p "$project"
marker=link-marker-$$.txt
echo here > "$project/$marker"
key='HKCU\Software\Classes\quorven'

# A copy left in HKLM by a run that ended early would name that run's vantrel.exe.
wine reg delete 'HKLM\Software\Classes\quorven' /f > /dev/null 2>&1 || true

# --- install.cmd: the keys, as reg query shows them
(cd "$unpacked" && wine cmd /c install.cmd /quiet) > "$work/install.log" 2>&1 || { cat "$work/install.log" >&2; fail "install.cmd"; }
wine reg query "$key" /s > "$work/keys.txt" 2>&1 || fail "reg query $key after install.cmd: $(cat "$work/keys.txt")"
tr -d '\r' < "$work/keys.txt" > "$work/keys"
grep -q '^ *URL Protocol *REG_SZ *$' "$work/keys" || fail "no empty 'URL Protocol' value: $(cat "$work/keys")"
grep -q '^ *(Default) *REG_SZ *URL:quorven$' "$work/keys" || fail "no 'URL:quorven' default value: $(cat "$work/keys")"
command_line=$(sed -n '/shell\\open\\command$/,/^$/s/^ *(Default) *REG_SZ *//p' "$work/keys")
[ "$command_line" = "\"$exe_windows\" \"%1\"" ] || fail "shell\\open\\command is <$command_line>, wanted <\"$exe_windows\" \"%1\">"
say "ok - install.cmd: $key with URL Protocol and shell\\open\\command = $command_line"

# --- the link through the system's URL handler
if wine reg query 'HKCR\quorven' > /dev/null 2>&1; then
  say "note: this Wine merges HKCU\\Software\\Classes into HKEY_CLASSES_ROOT"
else
  say "note: Wine's HKEY_CLASSES_ROOT lacks the user's classes; the key is copied to HKLM\\Software\\Classes for 'start'"
  wine reg copy "$key" 'HKLM\Software\Classes\quorven' /s /f > /dev/null 2>&1 || fail "reg copy into HKLM\\Software\\Classes"
fi
# The folder percent-encoded, as a link carries it: a bare backslash is not valid in a URI.
link="quorven://open?path=C%3A%5C$folder_name"
QUORVEN_NO_BROWSER=1 wine start "$link" > "$work/start.log" 2>&1 || { cat "$work/start.log" >&2; fail "wine start quorven://"; }
# A link's folder is not the root until the user agrees in the studio: the agent names it.
start=$(node "$here/answer.mjs" http://localhost:8080/api/start-folder 90) || fail "no agent answered after wine start $link"
case $start in
  "{\"folder\":\"C:\\\\$folder_name\",\"fromLink\":true,"*) ;;
  *) fail "the agent started by the link asks for another folder: $start" ;;
esac
wineserver -k; wineserver -w
say "ok - start $link started vantrel.exe, asking for C:\\$folder_name"

# --- both programs answer their first request
(QUORVEN_NO_BROWSER=1 wine "$unpacked/vantrel.exe" "C:\\$folder_name" > "$work/agent.log" 2>&1 &)
tree=$(node "$here/answer.mjs" http://localhost:8080/api/fs/tree 90) || fail "vantrel.exe did not answer: $(cat "$work/agent.log")"
echo "$tree" | grep -q "$marker" || fail "vantrel.exe started on C:\\$folder_name serves another tree: $tree"
grep -q 'built without an identity project' "$work/agent.log" ||
  fail "a package without an identity project does not say so at start: $(cat "$work/agent.log")"
(wine "$unpacked/vantrel-bridge.exe" > "$work/bridge.log" 2>&1 &)
node "$here/answer.mjs" http://localhost:3001/health 90 any > /dev/null ||
  fail "vantrel-bridge.exe did not answer: $(cat "$work/bridge.log")"
wineserver -k; wineserver -w
echo "ok - vantrel.exe and vantrel-bridge.exe answer their first request"

# --- uninstall.cmd
wine reg delete 'HKLM\Software\Classes\quorven' /f > /dev/null 2>&1 || true
(cd "$unpacked" && wine cmd /c uninstall.cmd /quiet) > "$work/uninstall.log" 2>&1 || { cat "$work/uninstall.log" >&2; fail "uninstall.cmd"; }
if wine reg query "$key" > /dev/null 2>&1; then fail "uninstall.cmd left $key"; fi
echo "ok - uninstall.cmd removes $key"
