#!/usr/bin/env bash
# Draws the game's textures with ImageMagick into OUT/textures.
# Every random step has a fixed seed and no date, time or text chunk is
# written, so two runs give byte-identical files.
set -euo pipefail
OUT="$1"
mkdir -p "$OUT/textures"
PNG_OPTS=(-define png:exclude-chunks=date,time,tEXt,zTXt,iTXt -strip)

# noisy_tile NAME "rgb(r,g,b)" SEED: a 64x64 face texture of one dominant
# colour with a little noise and a darker border, so blocks show their edges.
noisy_tile() {
  convert -size 64x64 "xc:$2" -seed "$3" -attenuate 0.35 +noise Uniform \
    -fill none -stroke 'rgba(0,0,0,0.45)' -strokewidth 3 -draw 'rectangle 1,1 62,62' \
    "${PNG_OPTS[@]}" "PNG24:$OUT/textures/$1.png"
}

# The three floor themes: red brick, green moss, blue slate. Their hues are
# far apart from each other and from the clear colour (80, 80, 100).
# The atlas below repeats these colours, so they are listed once.
theme_colours=('rgb(200,48,36)' 'rgb(52,176,60)' 'rgb(40,96,210)')
noisy_tile theme_brick "${theme_colours[0]}" 101
noisy_tile theme_moss "${theme_colours[1]}" 102
noisy_tile theme_slate "${theme_colours[2]}" 103
# Items: a crate and a lantern, both yellow, the items' shared hue.
noisy_tile item_crate 'rgb(214,178,30)' 201
noisy_tile item_lantern 'rgb(240,220,40)' 202
# The character: white with a violet band.
convert -size 64x64 xc:'rgb(235,235,235)' -seed 301 -attenuate 0.2 +noise Uniform \
  -fill 'rgb(140,60,200)' -draw 'rectangle 0,24 63,40' \
  "${PNG_OPTS[@]}" "PNG24:$OUT/textures/character.png"

# The editor's grid: one cell, clear inside with a light border, repeated
# once per cell over the active floor.
convert -size 32x32 xc:'rgba(0,0,0,0)' -fill none -stroke 'rgba(255,255,255,0.8)' -strokewidth 1 \
  -draw 'rectangle 0,0 31,31' "${PNG_OPTS[@]}" "PNG32:$OUT/textures/grid.png"

# The low-detail atlas: 16x16 tiles of 16 pixels. Tile t is theme t's colour
# for the three themes (tiles 0, 1, 2); the rest are grey.
draw=()
for t in 0 1 2; do
  x=$((t * 16)); draw+=(-fill "${theme_colours[$t]}" -draw "rectangle $x,0 $((x + 15)),15")
done
convert -size 256x256 xc:'rgb(128,128,128)' "${draw[@]}" "${PNG_OPTS[@]}" "PNG24:$OUT/textures/floor_lod.png"
