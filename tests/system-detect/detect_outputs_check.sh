#!/usr/bin/env bash
# What zarn-system-detect wrote, checked with the tools a user has: the zipped
# tree with unzip/zipinfo (extracted byte for byte), the snapshot decoded by
# ffmpeg and compared with the window's picture, the chosen devices with sqlite3.
set -euo pipefail
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DETECT_OUT_DIR="Z:$out" "$ZARN_WINE_RUN" "$ZARN_BIN/detect_output_driver.exe" || fail "driver"

zip="$out/temp/upload/run.zip"
[ -f "$zip" ] || fail "no archive"
# The tree is deleted after zipping, except the file still held open by its writer.
left=$(cd "$out/temp/upload/run" && find . -mindepth 1)
[ "$left" = "./current.log" ] || fail "left after zipping: $left"
unzip -tq "$zip" || fail "unzip -t"
names=$(zipinfo -1 "$zip" | LC_ALL=C sort)
expected_names=$(printf '%s\n' "a/" "a/b/" "a/b/deep.txt" "a/data.bin" "a/zero.txt" "current.log" "empty/" \
  "top.log" "日志/" "日志/café 文件.log" | LC_ALL=C sort)
[ "$names" = "$expected_names" ] || fail "entries: $names"
# Listings are read whole before they are searched: "grep -q" leaves at the first
# match, and under pipefail the lister's broken pipe would fail the check.
listing=$(zipinfo "$zip")
grep -q 'defN' <<<"$listing" || fail "entries are not deflated"
mkdir "$out/x"
(cd "$out/x" && unzip -q "$zip")
diff -r "$out/reference/run" "$out/x" || fail "extracted tree differs"

snap_name=$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["snap"])' "$out/expected.json")
snap="$out/temp/zarn-system-detect/toolshelper/$snap_name"
[ -f "$snap" ] || fail "no snapshot $snap_name"
snap_stream=$(ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 "$snap")
[ "$snap_stream" = "mjpeg,120,80" ] || fail "snapshot: $snap_stream"
ffmpeg -v error -i "$snap" -f rawvideo -pix_fmt rgb24 "$out/snap.rgb"
ffmpeg -v error -y -i "$snap" "${ZARN_DETECT_SNAP_PNG:-$out/snap.png}"
python3 - "$out/snap.rgb" <<'PY' || fail "the snapshot does not show the window's picture"
import sys
data = open(sys.argv[1], "rb").read()
w, h, ox, oy = 120, 80, 10, 20
total = 0
for y in range(h):
    for x in range(w):
        px, py = x + ox, y + oy
        exp = ((px + 2 * py + 17) & 255, (py * 5) & 255, (px * 4) & 255)
        i = (y * w + x) * 3
        total += sum(abs(data[i + k] - exp[k]) for k in range(3))
mean = total / (w * h * 3)
print("mean difference per channel", round(mean, 2))
sys.exit(0 if mean < 12 else 1)
PY

db="$out/temp/dbFile/localstore.db"
rows=$(sqlite3 -separator '|' "$db" "select guid, type, name, typeof(updatetime) from ValidDevice order by guid")
expected_rows="{M-1}|mic|Mic|integer
{S-1}|speaker|Speaker \"Quote\" 'One' 扬声器|integer"
[ "$rows" = "$expected_rows" ] || fail "ValidDevice: $rows"
echo "detect outputs checked"
