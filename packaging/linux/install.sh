#!/bin/sh
# Installs vantrel for the current user (no root): the programs into ~/.local/bin, a
# desktop entry into ~/.local/share/applications, and quorven:// links handed to it
# (xdg-mime, in ~/.config/mimeapps.list). uninstall.sh takes all of it back.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=$HOME/.local/bin
apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
# The desktop entry names the program by its full path, which must need no quoting there.
case $bin in
  *[\"\`\$\\%\ ]*) echo "install.sh: $bin holds a character a desktop entry cannot name simply; not installed" >&2; exit 1 ;;
esac
command -v xdg-mime >/dev/null || { echo "install.sh: xdg-mime is missing (install xdg-utils), not installed" >&2; exit 1; }
mkdir -p "$bin" "$apps"
cp "$here/bin/vantrel" "$here/bin/vantrel-bridge" "$bin/"
chmod 755 "$bin/vantrel" "$bin/vantrel-bridge"
sed "s|@EXEC@|$bin/vantrel|" "$here/vantrel.desktop.in" > "$apps/vantrel.desktop"
chmod 644 "$apps/vantrel.desktop"
if command -v update-desktop-database >/dev/null; then update-desktop-database "$apps" 2>/dev/null || true; fi
xdg-mime default vantrel.desktop x-scheme-handler/quorven
echo "Installed $bin/vantrel and $bin/vantrel-bridge; quorven:// links open $bin/vantrel."
case ":$PATH:" in
  *":$bin:"*) ;;
  *) echo "To start them by name, add $bin to PATH." ;;
esac
