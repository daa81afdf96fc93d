#!/usr/bin/env bash
# Draws the product logo (src/assets/corvelant-logo.png): a blue rounded tile with a play
# triangle between two sound-wave arcs. 560 by 562 pixels, 8-bit RGBA. The output carries no
# time stamps, so running this again gives the same bytes.
set -euo pipefail
cd "$(dirname "$0")/.."
out=src/assets/corvelant-logo.png
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

w=560 h=562
convert -size ${w}x${h} gradient:'#5b7cfa-#3046c9' "$tmp/fill.png"
convert -size ${w}x${h} xc:black -fill white -draw "roundrectangle 8,8 551,553 120,120" "$tmp/mask.png"
convert "$tmp/fill.png" "$tmp/mask.png" -alpha off -compose CopyOpacity -composite "$tmp/tile.png"

# Sound waves: two rings around the play mark, kept only inside a left and a right wedge.
convert -size ${w}x${h} xc:none -fill none \
  -stroke '#ffffffd8' -strokewidth 28 -draw "circle 290,281 410,281" \
  -stroke '#ffffff80' -strokewidth 24 -draw "circle 290,281 475,281" \
  "$tmp/rings.png"
convert -size ${w}x${h} xc:none -fill white \
  -draw "polygon 290,281 0,38 0,524" -draw "polygon 290,281 580,38 580,524" \
  "$tmp/wedges.png"
convert "$tmp/rings.png" "$tmp/wedges.png" -compose DstIn -composite "$tmp/waves.png"

convert "$tmp/tile.png" "$tmp/waves.png" -compose Over -composite \
  -fill white -draw "polygon 250,201 250,361 370,281" \
  -define png:color-type=6 -define png:bit-depth=8 \
  -define png:exclude-chunks=date,time -strip \
  "PNG32:$out"
identify "$out"
