#!/usr/bin/env bash
# PNG, WAV, Ogg and XPM seeds for the media targets, made by convert, sox and oggenc:
#   make_media_seeds.sh <output directory>
set -euo pipefail
out="$1"
mkdir -p "$out/png" "$out/wav"
# Every 8-bit colour type the loader reads, a 16-bit one and an interlaced one.
convert -size 8x6 gradient:black-white -depth 8 -type Grayscale "PNG8:$out/png/gray.png" 2>/dev/null ||
  convert -size 8x6 gradient:black-white -depth 8 -colorspace Gray "$out/png/gray.png"
convert -size 8x6 gradient:black-white -depth 8 -colorspace Gray -alpha set -channel A -evaluate set 50% "PNG32:$out/png/gray_alpha.png"
convert -size 8x6 gradient:red-blue -depth 8 "PNG24:$out/png/rgb.png"
convert -size 8x6 gradient:red-blue -depth 8 -alpha set -channel A -evaluate set 50% "PNG32:$out/png/rgba.png"
convert -size 8x6 gradient:red-blue -colors 4 "PNG8:$out/png/palette.png"
convert -size 4x4 gradient:black-white -depth 16 "PNG48:$out/png/rgb16.png"
convert -size 9x7 gradient:green-yellow -interlace PNG "PNG24:$out/png/interlaced.png"
# 8, 16, 24 and 32 bits, mono and stereo, a few milliseconds each.
for bits in 8 16 24 32; do
  for ch in 1 2; do
    sox -n -r 8000 -b "$bits" -c "$ch" -e "$([ "$bits" = 8 ] && echo unsigned || echo signed)" \
      "$out/wav/sine_${bits}bit_${ch}ch.wav" synth 0.005 sine 440
  done
done
# Ogg Vorbis streams made by oggenc from short sox tones, mono and stereo.
mkdir -p "$out/ogg"
for ch in 1 2; do
  sox -n -r 22050 -b 16 -c "$ch" "$out/ogg/tone_${ch}ch.wav" synth 0.1 sine 440
  oggenc -Q -q 0 -o "$out/ogg/tone_${ch}ch.ogg" "$out/ogg/tone_${ch}ch.wav"
  rm -f "$out/ogg/tone_${ch}ch.wav"
done
# A stream whose comment header holds false page captures every 7 bytes,
# each claiming a page of about 32 KB: every page true, the decoder's search
# from inside one meets a capture every 7 bytes.
sox -n -r 22050 -b 16 -c 1 "$out/ogg/captures.wav" synth 0.05 sine 440
oggenc -Q -q 0 -c "CAPTURES=$(python3 -c 'import sys; sys.stdout.buffer.write(b"OggS\x01##" * 600)')" \
  -o "$out/ogg/captures_tagged.ogg" "$out/ogg/captures.wav"
python3 "$(dirname "$0")/ogg_false_captures.py" "$out/ogg/captures_tagged.ogg" "$out/ogg/false_captures_in_a_tag.ogg"
rm -f "$out/ogg/captures.wav" "$out/ogg/captures_tagged.ogg"
# Chained streams, links written one after another, each of its own serial
# number: three short tones, mono and stereo; and more one-sample links than
# a stream plays (it plays 16).
links="$out/ogg/links"
mkdir -p "$links"
sox -n -r 22050 -b 16 -c 1 "$links/a.wav" synth 0.05 sine 400
sox -n -r 22050 -b 16 -c 2 "$links/b.wav" synth 0.05 sine 600
sox -n -r 22050 -b 16 -c 1 "$links/c.wav" synth 0.05 sine 800
oggenc -Q -q 0 -s 100 "$links/a.wav" "$links/b.wav" "$links/c.wav"
cat "$links/a.ogg" "$links/b.ogg" "$links/c.ogg" > "$out/ogg/chain_3_links.ogg"
rm -f "$links"/*
sox -n -r 22050 -b 16 -c 1 "$links/one.wav" synth 1s sine 440
for i in $(seq -w 1 20); do
  cp "$links/one.wav" "$links/link_$i.wav"
done
oggenc -Q -q 0 -s 200 "$links"/link_*.wav
cat "$links"/link_*.ogg > "$out/ogg/chain_20_one_sample_links.ogg"
rm -rf "$links"
# XPM bitmaps: transparent and opaque, one and two characters per pixel.
mkdir -p "$out/xpm"
printf '3 2 3 1\n. c #FF8000\n# c None\nx c #00ff00\n.#x\nx#.' > "$out/xpm/one_char.xpm"
printf '2 2 2 2 0 0\n.. c #123456\n## c #abcdef\n..##\n##..' > "$out/xpm/two_chars.xpm"
# GUI themes: a skin.cfg alone, and one naming a font file after a "--" line.
mkdir -p "$out/theme"
printf '[constant_list]\ntooltip_displacement=4\n[color_list]\nbutton_font=255,0,0\n[stylebox_list]\nbutton_normal\nmargins=1,2,3,4\n' > "$out/theme/constants.cfg"
printf '[bitmap_list]\nbutton_checked=check.png\n[font_list]\nlabel=font.cfg\n\n--\n[font]\nheight=12\nascent=9\n' > "$out/theme/font.cfg"
# The sample game's listing reader: listings as the level server writes them.
mkdir -p "$out/game_listing"
printf '3\tCastle\tann\n2\tCave\tbob\n1\tSample level\tplayer\n' > "$out/game_listing/three.txt"
printf '12\tA name with spaces\tdesigner\r\n' > "$out/game_listing/crlf.txt"
