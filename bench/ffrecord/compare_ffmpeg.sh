#!/usr/bin/env bash
# The library against Linux ffmpeg doing the same work on the same raw input:
# libx264 at the library's preset, tune, profile, bit rate and picture group,
# AAC at 16 kbit/s, into MP4. Runs ffrecord-bench under wine (which also
# compares the library with bare FFmpeg calls), then ffmpeg, alternating the
# order, and compares speed, sizes and the video bytes.
#   bench/ffrecord/compare_ffmpeg.sh BUILD_DIR [rounds]
set -euo pipefail
build=${1:?usage: compare_ffmpeg.sh BUILD_DIR [rounds]}
rounds=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
wine_run="$here/../../tools/wine/wine-run"
work=$(mktemp -d /tmp/zarn-ffrecord-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export WINEDEBUG=-all

run_bench() { "$wine_run" "$build/bin/ffrecord-bench.exe" "$1" --keep "Z:$work" | tr -d '\r'; }
run_ffmpeg() {
  local start end
  start=$(date +%s.%N)
  ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 1200x600 -r 15 -i "$work/pictures.yuv" \
    -f s16le -ar 16000 -ac 1 -i "$work/tone.pcm" \
    -c:v libx264 -preset veryfast -tune stillimage -profile:v baseline -b:v 540000 -g 12 \
    -c:a aac -b:a 16000 -map 0:v -map 1:a "$work/ffmpeg.mp4"
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}

best_ffmpeg=999999
for r in $(seq 1 "$rounds"); do
  if (( r % 2 == 1 )); then
    out=$(run_bench 2); t=$(run_ffmpeg)
  else
    t=$(run_ffmpeg); out=$(run_bench 2)
  fi
  echo "$out" | grep '^time library / bare' | sed "s/^/round $r: /"
  fps=$(echo "$out" | sed -n 's/^library fps: //p')
  echo "round $r: library $fps fps, Linux ffmpeg $(echo "300 / $t" | bc -l | xargs printf '%.1f') fps"
  [ "$(echo "$t < $best_ffmpeg" | bc -l)" = 1 ] && best_ffmpeg=$t
  best_lib_fps=$(printf '%s\n' "${best_lib_fps:-0}" "$fps" | sort -g | tail -1)
done
echo "$out" | grep -E '^(library|bare FFmpeg|same video|time library)'

video_md5() { ffmpeg -v error -i "$1" -map 0:v -c copy -f h264 - | md5sum | cut -d' ' -f1; }
video_bytes() { ffmpeg -v error -i "$1" -map 0:v -c copy -f h264 - | wc -c; }
ffmpeg_fps=$(echo "300 / $best_ffmpeg" | bc -l)
printf 'Linux ffmpeg: %7.1f fps  file %d bytes, video %d bytes (Annex B)\n' "$ffmpeg_fps" \
  "$(stat -c %s "$work/ffmpeg.mp4")" "$(video_bytes "$work/ffmpeg.mp4")"
printf 'library:      %7.1f fps  file %d bytes, video %d bytes (Annex B)\n' "$best_lib_fps" \
  "$(stat -c %s "$work/library.mp4")" "$(video_bytes "$work/library.mp4")"
if [ "$(video_md5 "$work/ffmpeg.mp4")" = "$(video_md5 "$work/library.mp4")" ]; then
  echo "same video bytes as Linux ffmpeg: yes"
else
  echo "same video bytes as Linux ffmpeg: NO"
  for f in library ffmpeg; do
    printf '%s x264 settings: ' "$f"
    strings "$work/$f.mp4" | grep -m1 -o 'x264 - core [0-9]* r[0-9]* [0-9a-f]*' || echo '?'
  done
fi
printf 'time library / Linux ffmpeg: %.3f\n' "$(echo "$ffmpeg_fps / $best_lib_fps" | bc -l)"
