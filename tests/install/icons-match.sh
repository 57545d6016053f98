#!/bin/bash
# SPDX-License-Identifier: MIT
# The committed PNG icons are exactly what dist/make-icons.sh makes from the
# SVG now, and each has the size its name says.
set -euo pipefail
dist=$(cd "$(dirname "$0")/../../dist" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
bash "$dist/make-icons.sh" "$tmp"
diff <(cd "$dist/icons" && ls) <(cd "$tmp" && ls)
for f in "$tmp"/*.png; do
    n=$(basename "$f" .png)
    cmp "$f" "$dist/icons/$n.png"
    [ "$(identify -format '%wx%h' "$f")" = "$n" ] || { echo "$n.png is $(identify -format '%wx%h' "$f")"; exit 1; }
done
echo "$(ls "$tmp" | wc -l) icons match"
