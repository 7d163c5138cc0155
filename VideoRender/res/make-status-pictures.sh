#!/bin/sh
# Draws the video view's status pictures (our own artwork) into this folder.
# The PNG files are committed; run this again only to change them.
# Needs ImageMagick 6 and a font with Chinese glyphs (Droid Sans Fallback).
set -eu
cd "$(dirname "$0")"
font=${ZARN_CJK_FONT:-/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf}
bg='#2f343b'
fg='#e8eaed'
warn='#f0a020'
bad='#e04040'

# camera <x> <y> <scale>: body, lens and viewfinder of a photo camera.
camera() {
  x=$1 y=$2 s=$3
  w=$((60 * s / 10)) h=$((40 * s / 10)) r=$((12 * s / 10))
  echo "fill $fg stroke none roundrectangle $x,$y $((x + w)),$((y + h)) 6,6"
  echo "fill $fg roundrectangle $((x + w / 3)),$((y - h / 5)) $((x + 2 * w / 3)),$((y + 2)) 3,3"
  echo "fill $bg circle $((x + w / 2)),$((y + h / 2)) $((x + w / 2 + r)),$((y + h / 2))"
  echo "fill $fg circle $((x + w / 2)),$((y + h / 2)) $((x + w / 2 + r / 2)),$((y + h / 2))"
}
# slash over the camera: it failed.
broken() {
  x=$1 y=$2 s=$3
  w=$((60 * s / 10)) h=$((40 * s / 10))
  echo "stroke $bad stroke-width $((3 * s / 10 + 2)) fill none line $((x - 6)),$((y + h + 6)) $((x + w + 6)),$((y - 12))"
}
# webcam on its stand.
webcam() {
  x=$1 y=$2
  echo "fill $fg stroke none circle $x,$y $((x + 26)),$y"
  echo "fill $bg circle $x,$y $((x + 12)),$y"
  echo "fill $fg circle $x,$y $((x + 5)),$y"
  echo "fill $fg rectangle $((x - 4)),$((y + 26)) $((x + 4)),$((y + 38))"
  echo "fill $fg roundrectangle $((x - 22)),$((y + 38)) $((x + 22)),$((y + 44)) 3,3"
}

latin=${ZARN_LATIN_FONT:-/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# line <name> <size> <text> [<text> ...]: one line of text; pieces alternate
# between the Chinese and the Latin font (the Chinese one has no Latin letters).
line() {
  name=$1 size=$2
  shift 2
  i=0 parts=''
  for piece in "$@"; do
    f=$font
    [ $((i % 2)) -eq 1 ] && f=$latin
    convert -background "$bg" -fill "$fg" -font "$f" -pointsize "$size" "label:$piece" "$tmp/$name-$i.png"
    parts="$parts $tmp/$name-$i.png"
    i=$((i + 1))
  done
  # shellcheck disable=SC2086
  convert $parts -background "$bg" -gravity center +append "$tmp/$name.png"
}

# picture <id> <w> <h> <draw commands> [<line name> <y> ...]
picture() {
  id=$1 w=$2 h=$3 draw=$4
  shift 4
  set -- -size "${w}x${h}" "xc:$bg" -draw "$draw" "$@"
  convert "$@" -depth 8 -type TrueColor -strip "PNG24:status-$id.png"
}
at() {  # composite arguments for line <name> at <y>
  echo "$tmp/$1.png -gravity north -geometry +0+$2 -composite"
}

line failed 15 '摄像头开启失败'
line ask_it 12 '请联系' 'IT' '检查你的摄像头设置哦～'
line ask 12 '请检查你的摄像头设置哦～'
line connecting 15 '正在连接视频' '···'
line remote1 13 '对方摄像头可能没有安装'
line remote2 13 '或开启失败'
line left 15 '对方已断开连接'

# Small pane (100x75): broken camera, waiting camera.
picture 107 100 75 "$(camera 20 20 10) $(broken 20 20 10)"
picture 112 100 75 "$(camera 20 20 10)"
# Large pane (250x188).
# shellcheck disable=SC2046
picture 108 250 188 "$(camera 95 40 10) $(broken 95 40 10)" $(at failed 110) $(at ask_it 138)
# shellcheck disable=SC2046
picture 109 250 188 "$(camera 95 40 10) $(broken 95 40 10)" $(at failed 110) $(at ask 138)
# shellcheck disable=SC2046
picture 111 250 188 "$(camera 95 45 10)" $(at connecting 120)
# shellcheck disable=SC2046
picture 113 250 188 "$(webcam 125 55) $(broken 95 45 10)" $(at remote1 112) $(at remote2 134)
picture 114 250 188 "$(webcam 125 70)"
cp status-114.png status-115.png
# The warning sign is drawn, as the Chinese font has none.
# shellcheck disable=SC2046
picture 116 250 188 "$(webcam 125 50) fill $warn polygon 52,142 64,120 76,142 fill $bg rectangle 63,127 65,136 rectangle 63,138 65,140" \
  $(at left 122 | sed 's/+0+122/+12+122/')
