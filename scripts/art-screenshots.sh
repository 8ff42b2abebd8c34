#!/usr/bin/env bash
# Pictures of the art where it used to be weak, composed by tools/sceneshot exactly as the game
# draws them, for docs/art.md:
#   scripts/art-screenshots.sh [BUILD_DIR] [OUT_DIR] [SUFFIX]
# writes OUT_DIR/burnt SUFFIX.png (burnt trees beside burnt huts on map 5), start-hint SUFFIX.png
# (the host's waiting room, its ASCII hint), observer-map13 SUFFIX.png (the observer banners on
# map 13's brick) and banners-every-map SUFFIX.png (the observer panel on the floor of each of
# the 15 maps). Defaults: build/release, docs/images, no suffix.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
out=${2:-docs/images}
suffix=${3:-}
shot=$build/tools/sceneshot/sceneshot
[ -x "$shot" ] || { echo "art-screenshots.sh: build sceneshot first ($shot is missing)" >&2; exit 1; }
command -v convert >/dev/null || { echo "art-screenshots.sh: ImageMagick's convert is missing" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"

"$shot" --map 5 --player 0,224,544,2 --out "$work/burnt.png" >/dev/null
"$shot" --waiting-room --host --slot 0,0,1,Ayu --slot 1,4,1,Kaz --out "$work/hint.png" >/dev/null
"$shot" --map 13 --player 0,512,192,2,0,0 --player 1,600,260,3 --observer 1 --name 1,Kaz \
  --out "$work/observer.png" >/dev/null
convert "$work/burnt.png" -crop 384x192+0+176 +repage -scale 200% "$out/burnt$suffix.png"
convert "$work/hint.png" -crop 640x80+0+400 +repage -scale 200% "$out/start-hint$suffix.png"
convert "$work/observer.png" -crop 320x80+16+392 +repage -scale 200% "$out/observer-map13$suffix.png"

# The observer panel on every map: slot 0 blown up in the middle of the map, the banners over
# whatever floor lies there.
rows=()
for map in $(seq 0 14); do
  "$shot" --map "$map" --player 0,496,496,2,0,0 --player 1,560,560,3 --observer 1 --name 1,Kaz \
    --out "$work/map$map.png" >/dev/null
  convert "$work/map$map.png" -crop 640x96+0+384 +repage "$work/strip$map.png"
done
for first in 0 3 6 9 12; do
  convert "$work/strip$first.png" "$work/strip$((first + 1)).png" "$work/strip$((first + 2)).png" \
    +append "$work/row$first.png"
  rows+=("$work/row$first.png")
done
convert "${rows[@]}" -append "$out/banners-every-map$suffix.png"
echo "art-screenshots.sh: wrote burnt, start-hint, observer-map13 and banners-every-map$suffix into $out"
