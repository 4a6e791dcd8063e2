#!/bin/sh
# quorven:// links on Linux, end to end: install the .deb, and separately the tarball as
# a normal user; `xdg-open 'quorven://open?path=FOLDER'` must start the agent serving
# that folder's tree; uninstalling must leave no registration.
#
# The .deb is installed for real (dpkg -i, with its dependency check and the desktop
# database trigger) but into throw-away layers: in a mount namespace of its own, /usr
# and /var get an overlay whose upper layer is a tmpfs, so this machine's own /usr and
# dpkg database are never written. Everything runs in a network namespace of its own
# (the agent's port is fixed), with QUORVEN_NO_BROWSER=1.
# Usage: tests/package/linux-link.sh DIST_DIR
set -eu
here=$(cd "$(dirname "$0")" && pwd)
dist=$(cd "$1" && pwd)
version=$(head -n 1 "$here/../../VERSION")
deb=$dist/vantrel_${version}_amd64.deb
tarball=$dist/vantrel-$version-linux-x86_64.tar.gz
[ -f "$deb" ] && [ -f "$tarball" ] || { echo "no packages of $version in $dist" >&2; exit 1; }

if [ "${VANTREL_LINK_TEST_INSIDE:-}" != 1 ]; then
  VANTREL_LINK_TEST_INSIDE=1 exec timeout --kill-after=10 300 unshare --mount --net --fork sh "$0" "$dist"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }
ip link set lo up
mount --make-rprivate /
layers=$(mktemp -d)
mount -t tmpfs tmpfs "$layers"
for dir in usr var; do
  mkdir -p "$layers/$dir.upper" "$layers/$dir.work"
  mount -t overlay overlay -o "lowerdir=/$dir,upperdir=$layers/$dir.upper,workdir=$layers/$dir.work" "/$dir"
done

# A project folder, and the agent started through the link must serve its tree.
home=""
project=$(mktemp -d /tmp/vantrel-link-XXXXXX)
trap 'stop_agent; rm -rf "$project" ${home:+"$home"}' EXIT
chmod 755 "$project"
agent=""
# The agents started here: the programs named vantrel in this network namespace.
our_agents() {
  ours=$(readlink /proc/$$/ns/net)
  for dir in /proc/[0-9]*; do
    [ "$(cat "$dir/comm" 2>/dev/null)" = vantrel ] || continue
    [ "$(readlink "$dir/ns/net" 2>/dev/null)" = "$ours" ] && echo "${dir#/proc/}"
  done
  true
}
# xdg-open waits for the agent it started: ending the agent ends it.
stop_agent() {
  for pid in $(our_agents); do kill -KILL "$pid" 2>/dev/null || true; done
  [ -z "$agent" ] || wait "$agent" 2>/dev/null || true
  agent=""
}
# Opens the link as the current user with a display named (xdg-open hands scheme links
# to a handler only then; nothing connects to it) and checks the folder the studio is
# to ask about (a link's folder is not the root until the user agrees).
open_link_and_check() {
  label=$1
  DISPLAY=:0 QUORVEN_NO_BROWSER=1 xdg-open "quorven://open?path=$project" > "$layers/$label.log" 2>&1 &
  agent=$!
  start=$(node "$here/answer.mjs" http://localhost:8080/api/start-folder 60) || { cat "$layers/$label.log" >&2; fail "$label: no agent answered after xdg-open"; }
  case $start in "{\"folder\":\"$project\",\"fromLink\":true,"*) ;; *) fail "$label: the agent was started for another folder: $start" ;; esac
  stop_agent
  echo "ok - $label: xdg-open started the agent, asking for $project"
}

# --- the .deb, as root
dpkg -i "$deb" > "$layers/dpkg.log" 2>&1 || { cat "$layers/dpkg.log" >&2; fail "dpkg -i"; }
listed=$(dpkg -L vantrel | sort | tr '\n' ' ')
for path in /usr/bin/vantrel /usr/bin/vantrel-bridge /usr/share/applications/vantrel.desktop \
            /usr/share/doc/vantrel/VERSION; do
  case " $listed " in *" $path "*) ;; *) fail ".deb does not list $path: $listed" ;; esac
done
[ "$(xdg-mime query default x-scheme-handler/quorven)" = vantrel.desktop ] ||
  fail "after dpkg -i, quorven:// is handled by '$(xdg-mime query default x-scheme-handler/quorven)'"
open_link_and_check "deb"
dpkg -r vantrel > "$layers/dpkg.log" 2>&1 || { cat "$layers/dpkg.log" >&2; fail "dpkg -r"; }
[ ! -e /usr/share/applications/vantrel.desktop ] && [ ! -e /usr/bin/vantrel ] || fail "dpkg -r left files"
[ -z "$(xdg-mime query default x-scheme-handler/quorven)" ] || fail "dpkg -r left the quorven:// registration"
! grep -rqs quorven /usr/share/applications/ || fail "dpkg -r left quorven in /usr/share/applications: $(grep -rl quorven /usr/share/applications/)"
echo "ok - deb: removal leaves no registration"

# --- the tarball, as a normal user (nobody) with a home of its own
home=$(mktemp -d /tmp/vantrel-home-XXXXXX)
chown 65534:65534 "$home"
tar -C "$home" -xzf "$tarball"
chown -R 65534:65534 "$home"
as_user() {
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -i HOME="$home" PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "$@"
}
unpacked=$home/vantrel-$version-linux-x86_64
as_user sh "$unpacked/install.sh" > "$layers/install.log" 2>&1 || { cat "$layers/install.log" >&2; fail "install.sh"; }
[ -x "$home/.local/bin/vantrel" ] && [ -f "$home/.local/share/applications/vantrel.desktop" ] ||
  fail "install.sh did not put the program and the desktop entry into ~/.local"
[ "$(as_user xdg-mime query default x-scheme-handler/quorven)" = vantrel.desktop ] || fail "install.sh did not register quorven://"
as_user sh -c "$(cat <<EOF
DISPLAY=:0 QUORVEN_NO_BROWSER=1 exec xdg-open 'quorven://open?path=$project'
EOF
)" > "$layers/tar.log" 2>&1 &
agent=$!
start=$(node "$here/answer.mjs" http://localhost:8080/api/start-folder 60) || { cat "$layers/tar.log" >&2; fail "tarball: no agent answered after xdg-open"; }
case $start in "{\"folder\":\"$project\",\"fromLink\":true,"*) ;; *) fail "tarball: the agent was started for another folder: $start" ;; esac
owner=$(for pid in $(our_agents); do awk '/^Uid:/ { print $2 }' "/proc/$pid/status"; done)
stop_agent
[ "$owner" = 65534 ] || fail "tarball: the agent ran as uid '$owner', not as the user who opened the link"
echo "ok - tarball: xdg-open started the agent, asking for $project, as the user"
as_user sh "$unpacked/uninstall.sh" > "$layers/uninstall.log" 2>&1 || { cat "$layers/uninstall.log" >&2; fail "uninstall.sh"; }
[ -z "$(as_user xdg-mime query default x-scheme-handler/quorven)" ] || fail "uninstall.sh left the quorven:// registration"
left=$(cd "$home" && find .local .config -type f 2>/dev/null | xargs -r grep -l -e quorven -e vantrel 2>/dev/null || true)
[ -z "$left" ] || fail "uninstall.sh left: $left"
[ ! -e "$home/.local/bin/vantrel" ] && [ ! -e "$home/.local/bin/vantrel-bridge" ] || fail "uninstall.sh left the programs"
echo "ok - tarball: uninstall.sh leaves no registration"
