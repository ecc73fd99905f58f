#!/usr/bin/env bash
# Makes the program's pictures from its one drawing, art/logo.svg: the page's logo and the five
# icon files that the compiled-in settings name (the build makes the window icon and the
# executable's icon from icons/128x128.png). Run it again after changing the drawing and commit
# the results. Needs the `art` set: bash scripts/setup.sh art.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
svg="$root/art/logo.svg"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# One RGBA PNG (8 bits a channel, not interlaced) of the drawing at size x size.
render() { rsvg-convert --width "$1" --height "$1" --keep-aspect-ratio --format png "$svg" -o "$2"; }

render 256 "$root/page/assets/logo.128x128.png"
render 32 "$root/icons/32x32.png"
render 128 "$root/icons/128x128.png"
render 256 "$root/icons/128x128@2x.png"

for size in 16 32 48 128 256; do render "$size" "$tmp/$size.png"; done
# The Windows icon: 32-bit images with alpha, stored as bitmaps, up to 128 x 128.
icotool --create --output="$root/icons/icon.ico" "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/128.png"
png2icns "$root/icons/icon.icns" "$tmp/16.png" "$tmp/32.png" "$tmp/48.png" "$tmp/128.png" "$tmp/256.png" >/dev/null
