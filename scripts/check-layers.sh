#!/bin/sh
# Fails when a program folder includes a header of a folder it does not stand on.
# The folders are layers, each its own library linked only to those beneath it
# (CMakeLists.txt); a header-only include that runs up would still build, so this
# reads every `#include "folder/…"` line instead. Usage: scripts/check-layers.sh
set -eu
cd "$(dirname "$0")/.."

# What each folder may include besides itself: every folder beneath it.
beneath() {
    case $1 in
        platform) echo "" ;;
        http) echo "platform" ;;
        pairing | context) echo "http platform" ;;
        fs | exec | card) echo "context pairing http platform" ;;
        server) echo "fs exec card context pairing http platform" ;;
        bridge) echo "pairing http platform" ;;
    esac
}

folders="platform http pairing context fs exec card server bridge"
status=0
for folder in $folders; do
    allowed=" $folder $(beneath "$folder") "
    for file in "$folder"/*.cpp "$folder"/*.hpp; do
        [ -f "$file" ] || continue
        # file:line:target-folder for each quoted include that names a folder.
        found=$(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' "$file" |
            sed -E 's/^([0-9]+):[^"]*"([^"/]+)\/.*/\1 \2/') || true
        [ -n "$found" ] || continue
        while read -r line target; do
            case " $folders " in *" $target "*) ;; *) continue ;; esac
            case $allowed in
                *" $target "*) ;;
                *)
                    echo "$file:$line: $folder/ includes $target/, which is not beneath it (allowed:$allowed)" >&2
                    status=1
                    ;;
            esac
        done <<EOF
$found
EOF
    done
done
[ $status -eq 0 ] && echo "layers: every include runs down"
exit $status
