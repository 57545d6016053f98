#!/bin/bash
# SPDX-License-Identifier: MIT
# Makes the PNG icons of the hicolor sizes from orvela.svg:
#   icons/NxN.png for every size in SIZES.
# Needs rsvg-convert (Debian package librsvg2-bin). The PNGs hold no date or
# other metadata, so every run gives the same bytes.
# Usage: bash make-icons.sh [OUTDIR]   (default: icons/ next to this script)
set -euo pipefail
cd "$(dirname "$0")"
SIZES=(16 22 24 32 48 64 128 256)
out=${1:-icons}
mkdir -p "$out"
for n in "${SIZES[@]}"; do
    rsvg-convert -w "$n" -h "$n" -f png -o "$out/${n}x$n.png" orvela.svg
done
