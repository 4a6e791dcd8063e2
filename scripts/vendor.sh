#!/bin/sh
# Copies the studio's outside libraries from node_modules into the folder given as
# $1, which the build carries inside the binary and serves under /vendor/.
# Skips the copy when neither the lock file nor this script changed since the last one.
# Usage: scripts/vendor.sh OUT_DIR    (relative to the current folder, or absolute)
set -eu
out=${1:?usage: scripts/vendor.sh OUT_DIR}
case $out in
  /*) ;;
  *) out="$(pwd)/$out" ;;
esac
cd "$(dirname "$0")/.."
modules=node_modules
stamp="$out.stamp"
want=$(cat package-lock.json scripts/vendor.sh | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -d "$out" ]; then exit 0; fi

echo "📚 Copying the studio's libraries (editor, sign-in, Markdown, sanitiser, font, terminal) into $out"
rm -f "$stamp"
rm -rf "$out"
mkdir -p "$out/monaco-editor/min" "$out/firebase" "$out/marked" "$out/dompurify" "$out/inter/files" "$out/xterm"

# Editor: the whole AMD tree (loader, main bundle, languages, workers); no source maps.
cp -R "$modules/monaco-editor/min/vs" "$out/monaco-editor/min/vs"

# Identity: the two browser bundles; auth imports app by its published address,
# which the page's import map sends to this copy.
cp "$modules/firebase/firebase-app.js" "$modules/firebase/firebase-auth.js" "$out/firebase/"

cp "$modules/marked/marked.min.js" "$out/marked/"
cp "$modules/dompurify/dist/purify.min.js" "$out/dompurify/"

# Terminal emulator: its ES module (imported when a terminal first opens) and its styles.
cp "$modules/@xterm/xterm/lib/xterm.mjs" "$modules/@xterm/xterm/css/xterm.css" "$out/xterm/"

# Inter, upright weights 400 to 900, in one style sheet (font-display: swap).
: > "$out/inter/inter.css"
for weight in 400 500 600 700 800 900; do
  cat "$modules/@fontsource/inter/$weight.css" >> "$out/inter/inter.css"
  cp "$modules/@fontsource/inter/files/"inter-*-"$weight"-normal.woff2 \
     "$modules/@fontsource/inter/files/"inter-*-"$weight"-normal.woff "$out/inter/files/"
done

echo "$want" > "$stamp"
