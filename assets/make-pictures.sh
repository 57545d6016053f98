#!/bin/bash
# SPDX-License-Identifier: MIT
# Regenerates the two pictures of the orvela screen:
#   orvela2.jpg  640x480 panel background
#   orvela1.png  178x100 sprite sheet of 89x25 cells:
#     (0,0) button released   (89,0) button pressed
#     (0,25) lamp off         (89,25) lamp lit amber (fix class 2)
#     (0,75) lamp lit green (fix class 3)
#     row y 50..74 and cell (89,75) are unused (cyan).
# Pure cyan (0,255,255) is the colour key: cyan pixels of the sheet are not
# drawn, so the background shows through; the background itself never
# contains that colour.
# Needs ImageMagick 6 (`convert`, Debian package imagemagick).
# Usage: bash make-pictures.sh   (writes next to this script)
set -euo pipefail
cd "$(dirname "$0")"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Same bytes on every run: no timestamps or other metadata in the files.
STRIP=(-strip +set date:create +set date:modify)

PANEL='#dde2e6'     # panel colour behind all text drawn on the background
HEADER='#c3ced8'    # title band
LINE='#8e9aa6'      # thin rules and frames
KEY='#00ffff'       # colour key (transparent)

# ---------------------------------------------------------------- background
# Light panel, a title band at the top, one thin frame round the data area
# (labels, value boxes, lamp) split by a rule above the raw sentence lines.
convert -size 640x480 "xc:$PANEL" \
    -fill "$HEADER" -draw 'rectangle 0,0 639,27' \
    -fill "$LINE" -draw 'rectangle 0,28 639,28' \
    -fill '#eef1f3' -draw 'rectangle 0,29 639,29' \
    -fill none -stroke "$LINE" -strokewidth 1 \
    -draw 'roundrectangle 8.5,146.5 631.5,419.5 6,6' \
    -stroke '#f1f3f5' -draw 'roundrectangle 9.5,147.5 630.5,418.5 5,5' \
    -stroke "$LINE" -draw 'line 16,347.5 623,347.5' \
    -stroke '#f1f3f5' -draw 'line 16,348.5 623,348.5' \
    -stroke none -fill "$HEADER" -draw 'rectangle 0,472 639,479' \
    -fill "$LINE" -draw 'rectangle 0,471 639,471' \
    "${STRIP[@]}" -sampling-factor 1x1 -quality 92 "$tmp/bg.jpg"
mv "$tmp/bg.jpg" orvela2.jpg

# ------------------------------------------------------------------- buttons
# A rounded key drawn smoothly on the panel colour; outside a hard-edged mask
# of the same shape everything is cyan, so the corners let the panel through
# without a cyan fringe.
button() { # out, top colour, bottom colour, border, inner highlight
    convert -size 89x25 "xc:$PANEL" \
        \( -size 87x23 "gradient:$2-$3" \) -geometry +1+1 -composite \
        "$tmp/grad.png"
    convert -size 89x25 xc:black -fill white \
        -draw 'roundrectangle 0.5,0.5 88.5,24.5 5,5' "$tmp/shape.png"
    convert "$tmp/grad.png" "$tmp/shape.png" \
        -alpha off -compose CopyOpacity -composite \
        -background "$PANEL" -alpha remove -alpha off \
        -fill none -stroke "$5" -draw 'roundrectangle 1.5,1.5 87.5,23.5 4,4' \
        -stroke "$4" -draw 'roundrectangle 0.5,0.5 88.5,24.5 5,5' \
        "$tmp/body.png"
    convert -size 89x25 xc:black +antialias -fill white \
        -draw 'roundrectangle 0,0 88,24 5,5' "$tmp/mask.png"
    convert -size 89x25 "xc:$KEY" "$tmp/body.png" "$tmp/mask.png" \
        -composite -alpha off "$1"
}
button "$tmp/b0.png" '#fbfcfd' '#c9d1d9' '#5f6b77' '#ffffff'
button "$tmp/b1.png" '#aeb8c2' '#d3d9df' '#4a5560' '#9aa5b0'

# --------------------------------------------------------------------- lamps
# A round bulb in the left 25 px (centre 12,12), the rest cyan so the caption
# drawn from x+28 sits straight on the panel.
lamp() { # out, highlight colour, body colour, rim colour
    convert -size 17x17 "radial-gradient:$2-$3" \
        -background "$3" -extent 25x25-2-2 "$tmp/glass.png"
    convert -size 89x25 "xc:$PANEL" \
        -fill '#c2c9d0' -draw 'circle 12,12.6 12,2.2' \
        -tile "$tmp/glass.png" -draw 'circle 12,12 12,3.2' +tile \
        -fill none -stroke "$4" -strokewidth 1.2 -draw 'circle 12,12 12,3' \
        "$tmp/body.png"
    convert -size 89x25 xc:black +antialias -fill white \
        -draw 'circle 12,12 12,1' "$tmp/mask.png"
    convert -size 89x25 "xc:$KEY" "$tmp/body.png" "$tmp/mask.png" \
        -composite -alpha off "$1"
}
lamp "$tmp/l0.png" '#7d848b' '#464b51' '#2e3237'
lamp "$tmp/l2.png" '#ffe68a' '#f2a400' '#8f6200'
lamp "$tmp/l3.png" '#8ff09c' '#14b032' '#0c6620'

# --------------------------------------------------------------------- sheet
convert -size 178x100 "xc:$KEY" \
    "$tmp/b0.png" -geometry +0+0 -composite \
    "$tmp/b1.png" -geometry +89+0 -composite \
    "$tmp/l0.png" -geometry +0+25 -composite \
    "$tmp/l2.png" -geometry +89+25 -composite \
    "$tmp/l3.png" -geometry +0+75 -composite \
    -alpha off "${STRIP[@]}" -define png:exclude-chunks=date,time \
    "PNG24:$tmp/sheet.png"
mv "$tmp/sheet.png" orvela1.png
