#!/bin/sh
# Makes the small logo the page shows (28 to 80 CSS pixels; 160 covers screens of
# two device pixels each) from the carried 2048-pixel picture, whose decoding alone
# is tens of milliseconds of the page's start. The result is committed; run this
# again when the picture changes.
# Usage: scripts/small-logo.sh
set -eu
cd "$(dirname "$0")/.."
sh scripts/ensure-packages.sh imagemagick
# Debian's own program, by its full name: another "convert" may come first on PATH.
/usr/bin/convert public/assets/kerro-vespra.jpg -strip -resize 160x160 -quality 85 -sampling-factor 4:2:0 \
  -interlace none public/assets/kerro-vespra-160.jpg
