#!/bin/sh
# Draws the highlight recorder's pictures (our own artwork) into this folder:
# 117 student and 118 teacher placeholders (a simple mascot face on a tinted
# card), 121 the 1200 x 600 clip background. The PNG files are committed; run
# this again only to change them. Needs ImageMagick 6.
set -eu
cd "$(dirname "$0")"

# mascot <file> <card colour>: round face, two eyes and a smile, 320 x 240.
mascot() {
  convert -size 320x240 "xc:$2" \
    -fill '#f6d7a7' -stroke '#5a4632' -strokewidth 3 -draw 'circle 160,120 160,40' \
    -fill '#3a2f25' -stroke none -draw 'circle 130,105 130,117' -draw 'circle 190,105 190,117' \
    -fill none -stroke '#3a2f25' -strokewidth 5 -draw 'arc 120,120 200,170 20,160' \
    -strip "PNG24:$1"
}
mascot recorder-117.png '#4f7cac'
mascot recorder-118.png '#6a9f58'

# The background: a dark gradient with a lighter band behind the panes.
convert -size 1200x600 gradient:'#1f2a38-#33475e' \
  -fill '#ffffff18' -draw 'roundrectangle 30,30 1170,570 24,24' \
  -strip PNG24:recorder-121.png
