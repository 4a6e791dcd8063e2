#!/bin/sh
# Takes back what install.sh did: the programs, the desktop entry and the quorven://
# registration. Other entries of mimeapps.list stay as they are.
set -eu
bin=$HOME/.local/bin
apps=${XDG_DATA_HOME:-$HOME/.local/share}/applications
rm -f "$bin/vantrel" "$bin/vantrel-bridge" "$apps/vantrel.desktop"
for list in "${XDG_CONFIG_HOME:-$HOME/.config}/mimeapps.list" "$apps/mimeapps.list"; do
  [ -f "$list" ] || continue
  grep -q '^x-scheme-handler/quorven=' "$list" || continue
  sed -i '/^x-scheme-handler\/quorven=/d' "$list"
done
if [ -f "$apps/mimeinfo.cache" ] && command -v update-desktop-database >/dev/null; then
  update-desktop-database "$apps" 2>/dev/null || true
fi
echo "Removed vantrel and its quorven:// registration."
