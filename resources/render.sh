#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the pictures from their SVG sources. Needs rsvg-convert (librsvg2-bin) and ImageMagick.
# The colour depths follow the window descriptions: program icon 256 colours, window icon 16,
# banner and info picture 24-bit without alpha. The menu icons are full colour with alpha.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

rsvg-convert -w 32 -h 32 sprechkladde.svg -o "$tmp/icon.png"
convert "$tmp/icon.png" -strip -dither None -colors 256 PNG8:program.png
convert "$tmp/icon.png" -strip -dither None -colors 16 PNG8:window.png

rsvg-convert -w 498 -h 78 -b white banner.svg -o "$tmp/banner.png"
convert "$tmp/banner.png" -strip -alpha off PNG24:banner.png

rsvg-convert -w 150 -h 264 -b white info.svg -o "$tmp/info.png"
convert "$tmp/info.png" -strip -alpha off PNG24:info.png

# Twice the pixels for screens scaled by 2: Qt takes name@2x.png by itself and draws it at the
# same size in the window's own units, so the pictures stay sharp.
rsvg-convert -w 64 -h 64 sprechkladde.svg -o "$tmp/icon2.png"
convert "$tmp/icon2.png" -strip -dither None -colors 256 PNG8:program@2x.png
convert "$tmp/icon2.png" -strip -dither None -colors 16 PNG8:window@2x.png
rsvg-convert -w 996 -h 156 -b white banner.svg -o "$tmp/banner2.png"
convert "$tmp/banner2.png" -strip -alpha off PNG24:banner@2x.png
rsvg-convert -w 300 -h 528 -b white info.svg -o "$tmp/info2.png"
convert "$tmp/info2.png" -strip -alpha off PNG24:info@2x.png

for n in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w $n -h $n sprechkladde.svg -o ../packaging/icons/sprechkladde-$n.png
done
